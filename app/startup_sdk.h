// The camera SDK's part of the program's start and end, apart from Qt.
#pragma once

namespace startup {

// Creates the SDK facade with the stored SDK code and key, hands it the
// camera-type and lens caches of the data folder and the server region, and
// creates the cloud player with the data folder as its download folder.
void InitSdk();

// Ends the cloud player and the facade, so that none of their threads runs on
// while the process ends.
void ReleaseSdk();

} // namespace startup
