// The settings work of the program's start, apart from any window: the first
// start mark, the installer's language, the server region and the placeholder
// pictures of the device list.
#pragma once

namespace startup {

// The five server regions.
bool IsRegionCode(const char* code);
// The region used when neither the settings nor the country table give one.
inline constexpr const char* kDefaultRegion = "sh";

// "FIRST" becomes 0 unless it already is, and a language the installer left
// in "setup.dat" is taken over. Runs only once the data folder exists.
void PrepareSettings();

// The server region into `region` (capacity at least settings::kCodeCapacity):
// the stored "LOCA" when it is one of the five regions; otherwise the country
// table's region of `country` (the user's two-letter country code, empty when
// unknown), or the default region, and both "LOCA" and "COUNTRY" are written.
// True when the region was derived and written.
bool ResolveRegion(const char* country, char* region, int capacity);

// Copies the placeholder pictures "ADefault_0" and "ADefault_1" from the
// program's "Res/" into the images folder where they are missing; the count
// of pictures in place afterwards.
int InstallPlaceholderPictures();

} // namespace startup
