// The program's data folder for a whole test binary: start-up runs once per
// process, so the first call makes a temporary home, points APPDATA at it and
// starts up there; every call gives "<home>/OstrelS", or an empty text when
// start-up failed. Test binaries run beside copies of themselves (two suites
// on one machine), so start-up does not count running copies.
#pragma once

#include <string>

#include "Depend/qn_folders.h"
#include "support/scoped_env.h"
#include "support/temp_folder.h"

namespace testing_support {

inline const std::string& StartedDataFolder()
{
    static TempFolder home;
    static ScopedEnv appData("APPDATA", home.Path().c_str());
    static const std::string data = depend::StartWithoutCopyCheck() == 1 ? home.Path() + "/OstrelS" : std::string();
    return data;
}

} // namespace testing_support
