// A window's picture as the X server holds it, read through a connection of
// the test's own: the window alone, where nothing lies over it (a box, a
// notice), with no process or file per look. xwd reads a window whose area
// holds windows of other visuals region by region through those windows,
// and is refused with BadMatch where one of them cannot give its part, as a
// notice over a dialog of the program's met it; it does see what such a
// window draws over the one it reads, which this does not.
#pragma once

#include <cstdint>
#include <string>

#include "support/x_connection.h"
#include "support/x_test_support.h"

namespace testing_support {

// The window's picture as the server holds it. Inferiors of another depth
// read as undefined, as the server keeps them. False, with the reason in
// `why`, when the window is gone or not viewable, its depth is not 24 or 32
// bits, or the connection is lost.
bool LookAtWindow(XConnection& connection, uint32_t window, ddshow_test::Bgr24Image& image, std::string& why);

} // namespace testing_support
