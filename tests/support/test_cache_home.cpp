// Every test binary, and every program a test starts, keeps its caches under
// the build tree: Qt's compiled QML (a folder for each program name, and the
// program copies each have a name of their own), Qt's and Mesa's compiled
// shaders. Left to the defaults they went to the user's ~/.cache and stayed
// there after the tests. The shader caches are shared by the tests of a build
// and so stay warm from one test to the next.
#include <cstdlib>

namespace {

const bool cacheHomeSet = [] { return ::setenv("XDG_CACHE_HOME", OSTRELS_TEST_CACHE_HOME, 1) == 0; }();

} // namespace
