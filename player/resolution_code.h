// The camera-type code of a source picture size, which the panorama context
// takes at its creation.
#pragma once

// Resolution code of a size that is not in the table.
inline constexpr int kResolutionUnknown = 0x10020;

int GetResolutionCode(int width, int height);
