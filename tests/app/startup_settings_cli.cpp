// Driver of the start's settings work in a process of its own, so that a test
// can place it in a program folder of its choice: "<driver> COUNTRY" prints
// the region and leaves the settings files as the program's start would.
#include <cstdio>

#include "Depend/qn_folders.h"
#include "app/settings_files.h"
#include "app/startup_settings.h"

int main(int argc, char** argv)
{
    if (argc != 2 || QNDefineInit() != 1) return 2;
    startup::PrepareSettings();
    char region[settings::kCodeCapacity] = {};
    startup::ResolveRegion(argv[1], region, sizeof region);
    std::printf("region=%s\n", region);
    return 0;
}
