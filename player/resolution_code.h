// The camera-type code of a source picture size, which the panorama context
// takes at its creation.
#pragma once

// Resolution code of a size that is not in the table.
inline constexpr int kResolutionUnknown = 0x10020;

int GetResolutionCode(int width, int height);
// The resolution code to unwrap a picture of that size with: its own, or,
// for a size the table does not list, the code of a reference frame of the
// same shape (the projection engine scales its reference frame to the
// picture axis by axis, so a frame of another shape would squash the
// circle); kResolutionUnknown when no frame has that shape.
int GetUnwrapResolutionCode(int width, int height);
