#pragma once
// The test prelude and the Qt headers most of the program's Qt code includes,
// precompiled once for every Qt test (each links qt_test_support).
#include "test_prelude.h"

#include "cmake/qt_prelude.h"
