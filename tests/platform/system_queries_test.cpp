// The process, disk, host and system queries agree with the standard tools.
#include "platform/disks.h"
#include "platform/hosts.h"
#include "platform/processes.h"
#include "platform/system_info.h"

#include "support/run_command.h"
#include "support/scoped_env.h"
#include "support/temp_folder.h"
#include "platform/clock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <sstream>
#include "support/wait_until.h"

namespace {

using testing_support::Chomp;
using testing_support::RunCommand;

TEST(SystemQueries, ProcessCountFindsThisProcessByItsFileName)
{
    // At least 1 and not exactly 1, because another copy of the test program may be running.
    EXPECT_GE(platform::CountProcessesNamed("platform_test"), 1);
    EXPECT_EQ(platform::CountProcessesNamed("Platform_Test"), 0); // case matters
}

TEST(SystemQueries, ProcessCountAgreesWithPgrep)
{
    testing_support::TempFolder dir;
    // The process id makes the name unique, and it stays short because Linux keeps only 15
    // characters of a command name, which is what pgrep -x compares.
    const std::string name = "osq" + std::to_string(platform::CurrentProcessId());
    const std::string copy = dir.Path() + "/" + name;
    ASSERT_EQ(RunCommand("cp \"$(command -v sleep)\" '" + copy + "'").exitCode, 0);
    for (int copies = 1; copies <= 3; ++copies) {
        // Each round adds one more sleeping copy to those already running. Its output is
        // redirected so that it does not hold the shell's output open, and its process id is noted
        // for the kill at the end.
        ASSERT_EQ(RunCommand("'" + copy + "' 30 >/dev/null 2>&1 & echo $! >> '" + dir.Path() + "/pids'").exitCode, 0);
        int pgrep = -1;
        // A process just started still carries the shell's name until it executes the copy, so
        // pgrep may need a few tries to reach the expected count.
        testing_support::WaitUntil([&] {
            pgrep = std::stoi(Chomp(RunCommand("pgrep -xc " + name).output));
            return pgrep == copies;
        });
        EXPECT_EQ(pgrep, copies);
        EXPECT_EQ(platform::CountProcessesNamed(name), pgrep);
        // The second argument caps the count: with three copies running, the answer is 2.
        EXPECT_EQ(platform::CountProcessesNamed(name, 2), std::min(pgrep, 2));
    }
    RunCommand("kill $(cat '" + dir.Path() + "/pids')");
}

TEST(SystemQueries, DiskOfAPathAgreesWithDf)
{
    auto disks = platform::ListMountedDisks(20);
    ASSERT_FALSE(disks.empty());
    for (const auto& d : disks) EXPECT_GT(d.totalBytes, 0u) << d.mountPoint;
    std::string path = "/tmp";
    // The file does not exist; the disk is found from the text of the path alone.
    int index = platform::FindDiskForPath(disks, path + "/somefile");
    ASSERT_GE(index, 0);
    std::string target = Chomp(RunCommand("df --output=target " + path + " | tail -1").output);
    EXPECT_EQ(disks[static_cast<std::size_t>(index)].mountPoint, target);
    long long dfAvailMB = std::stoll(Chomp(RunCommand("df -m --output=avail " + path + " | tail -1").output));
    // Shifting by 20 bits turns bytes into units of 1048576 bytes, the same unit that df -m
    // prints.
    long long ours = static_cast<long long>(disks[static_cast<std::size_t>(index)].freeBytes >> 20);
    EXPECT_NEAR(static_cast<double>(ours), static_cast<double>(dfAvailMB), 64.0); // other tests write meanwhile
}

TEST(SystemQueries, LongestMountPrefixWinsOnComponentBoundaries)
{
    std::vector<platform::MountedDisk> disks(3);
    disks[0].mountPoint = "/";
    disks[1].mountPoint = "/home";
    disks[2].mountPoint = "/home/u/media";
    EXPECT_EQ(platform::FindDiskForPath(disks, "/home/u/media/a.mp4"), 2);
    // "/home/u/media" is a prefix of this text but ends in the middle of a component, so the
    // shorter "/home" wins.
    EXPECT_EQ(platform::FindDiskForPath(disks, "/home/u/mediafiles"), 1);
    // Backslashes count as separators, so this is the mount point "/home" itself.
    EXPECT_EQ(platform::FindDiskForPath(disks, "\\home"), 1);
    EXPECT_EQ(platform::FindDiskForPath(disks, "/homer"), 0);
    // A relative path lies under no mount point, not even "/".
    EXPECT_EQ(platform::FindDiskForPath(disks, "relative/path"), -1);
}

TEST(SystemQueries, HostLookUpAgreesWithGetent)
{
    auto ours = platform::ResolveIPv4("localhost", 10);
    // Callers connect to each address in turn, so one that the hosts file
    // lists twice (Debian's 127.0.0.1 and ::1 lines both name localhost) is
    // tried once; getent keeps the duplicate.
    std::istringstream getent(
        RunCommand("getent ahostsv4 localhost | awk '$2==\"STREAM\" && !seen[$1]++ {print $1}'").output);
    std::vector<std::string> theirs;
    for (std::string line; std::getline(getent, line);) theirs.push_back(line);
    // Comparing the vectors checks the order of the addresses as well as the set.
    EXPECT_EQ(ours, theirs);
    // The .invalid domain is reserved and never resolves, so this does not depend on the network.
    EXPECT_TRUE(platform::ResolveIPv4("no-such-host.invalid", 10).empty());
    EXPECT_FALSE(platform::LocalHostName().empty());
}

TEST(SystemQueries, TheSystemsHostLookupGivesBothFamiliesAsGetentDoes)
{
    const std::shared_ptr<const platform::HostLookup> lookup = platform::HostLookup::System();
    std::istringstream getent(
        RunCommand("getent ahosts localhost | awk '$2==\"STREAM\" && !seen[$1]++ {print $1}'").output);
    std::vector<std::string> theirs;
    for (std::string line; std::getline(getent, line);) theirs.push_back(line);
    EXPECT_EQ(lookup->Addresses("localhost"), theirs);
    EXPECT_TRUE(lookup->Addresses("no-such-host.invalid").empty());
    // An empty name must give no addresses, as some resolvers would take it for the local host.
    EXPECT_TRUE(lookup->Addresses("").empty());
}

TEST(SystemQueries, AdaptersIncludeLoopback)
{
    bool loopback = false;
    for (const auto& a : platform::ListAdapterAddresses())
        loopback |= a.adapter == "lo" && a.address == "127.0.0.1" && a.mask == "255.0.0.0";
    EXPECT_TRUE(loopback);
    std::string ip = RunCommand("ip -4 -o addr show").output;
    for (const auto& a : platform::ListAdapterAddresses())
        EXPECT_NE(ip.find(a.address + "/"), std::string::npos) << a.address;
}

TEST(SystemQueries, ProcessorsMemoryAndSystemAgreeWithTheTools)
{
    // With --all, nproc counts the installed processors and not just those this process may run
    // on.
    EXPECT_EQ(platform::QueryProcessor().count, std::stoi(Chomp(RunCommand("nproc --all").output)));
    // Column 2 of the "Mem:" line is the total, so despite its name freeMB holds all the physical
    // memory.
    long long freeMB = std::stoll(Chomp(RunCommand("free -m | awk '/Mem:/{print $2}'").output));
    // Both sides are rounded to whole units, so they may differ by one.
    EXPECT_NEAR(static_cast<double>(platform::QueryMemory().physicalBytes >> 20), static_cast<double>(freeMB), 1.0);
    platform::OsVersion os = platform::QueryOsVersion();
    EXPECT_EQ(os.release, Chomp(RunCommand("uname -r").output));
    EXPECT_EQ(os.machine, Chomp(RunCommand("uname -m").output));
    EXPECT_EQ(platform::Is64BitSystem(), os.machine == "x86_64" || os.machine == "aarch64");
}

TEST(SystemQueries, CountryCodeComesFromTheLocale)
{
    testing_support::ScopedEnv lcAll("LC_ALL", "de_DE.UTF-8");
    // LANG is removed so that the country can come only from LC_ALL.
    testing_support::ScopedEnv lang("LANG", nullptr);
    EXPECT_EQ(platform::LocaleCountryCode(), "DE"); // generated or not, the name says it
    std::string theirs = Chomp(RunCommand("LC_ALL=de_DE.UTF-8 locale country_ab2 2>/dev/null").output);
    // Where the locale is not generated the tool has no country to print, and there is nothing to
    // compare.
    if (!theirs.empty()) { // the generated locale's own answer
        EXPECT_EQ(platform::LocaleCountryCode(), theirs);
    }
    lcAll.Set("C");
    lang.Set("pt_BR.UTF-8");
    // LC_ALL set to "C" hides LANG completely, so the BR in LANG must not be used as a fallback.
    EXPECT_EQ(platform::LocaleCountryCode(), "");   // LC_ALL wins and names no country
    lcAll.Unset();
    // With LC_ALL gone, LANG decides: "pt_BR.UTF-8" gives BR.
    EXPECT_EQ(platform::LocaleCountryCode(), "BR");
}

} // namespace
