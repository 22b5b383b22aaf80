#include "platform/files.h"
#include "platform/ini.h"
#include "platform/registry.h"
#include "platform/store_replacements.h"

#include "support/temp_folder.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

TEST(Files, ReplaceAtomicallyKeepsTheModeOfAnExistingFile)
{
    testing_support::TempFolder dir;
    std::string path = dir.Path() + "/a.ini";
    namespace fs = std::filesystem;
    auto mode = [&] { return fs::status(path).permissions() & fs::perms::all; };
    ASSERT_TRUE(platform::ReplaceFileAtomically(path, "one", 0600));
    EXPECT_EQ(mode(), fs::perms::owner_read | fs::perms::owner_write);
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    ASSERT_TRUE(platform::ReplaceFileAtomically(path, "two", 0600));
    EXPECT_EQ(mode(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(platform::ReadWholeFile(path).value_or(""), "two");
    EXPECT_FALSE(platform::ReplaceFileAtomically(dir.Path() + "/missing/x", "y"));
}

// Runs `body` in a child whose calling thread meets `onFlush` at every flush
// to the disk (fsync, fdatasync) from `filteredFrom` on: `SECCOMP_RET_ERRNO |
// EIO` fails it, `SECCOMP_RET_KILL_PROCESS` ends the child. Threads started
// before the filter keep flushing. The child's exit code is the number of
// failed checks; -1 when it did not exit (a flush that killed it).
int FailedChecksInAChild(uint32_t onFlush, const std::function<void()>& filteredFrom, const std::function<int()>& body)
{
    const pid_t child = ::fork();
    if (child == 0) {
        filteredFrom();
        sock_filter filter[] = {
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_fsync, 2, 0),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_fdatasync, 1, 0),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
            BPF_STMT(BPF_RET | BPF_K, onFlush),
        };
        sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
        if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
            ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0)
            ::_exit(100);
        ::_exit(body());
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

constexpr int64_t kSettledMs = testing_support::kEventBoundMs;

// The settings stores as the program writes them, with what a check expects
// of them.
struct SettingsStores {
    explicit SettingsStores(const std::string& folder)
        : ini(folder + "/Config.ini"), registry(folder + "/registry.ini"), store(registry)
    {}
    int Write(const std::string& value) const
    {
        int failures = platform::WriteIniValue(ini, "USER", "NAME", value) ? 0 : 1;
        failures += store.Set("Soft\\Key", "value", value) ? 0 : 1;
        return failures;
    }
    // What this process reads of them.
    int Read(const std::string& value) const
    {
        return (platform::ReadIniValue(ini, "USER", "NAME") == value ? 0 : 1) +
               (store.Get("Soft\\Key", "value") == value ? 0 : 1);
    }
    // What the disk holds, once every replacement settled.
    int OnTheDisk(const std::string& value) const
    {
        if (!platform::AwaitReplacements(kSettledMs)) return 1;
        // The file's bytes, past what this process reads of them.
        const auto holds = [&](const std::string& path, const char* section, const char* key) {
            return platform::FindIniValue(platform::ReadWholeFile(path).value_or(""), section, key) == value ? 0 : 1;
        };
        return holds(ini, "USER", "NAME") + holds(registry, "Soft\\Key", "value");
    }
    std::string ini, registry;
    platform::RegistryStore store;
};

// A replaced file is on the disk before its rename, so that a power cut
// leaves the old or the new one: with every flush failing, no replacement
// reaches the file, the settings stores' included, while the process that
// wrote the settings reads what it chose, and the failure is told.
TEST(Files, AReplacementIsOnTheDiskBeforeItsRename)
{
    testing_support::TempFolder dir;
    const std::string durable = dir.Path() + "/record.bin";
    const SettingsStores stores(dir.Path());
    ASSERT_TRUE(platform::ReplaceFileAtomically(durable, "old"));
    ASSERT_EQ(stores.Write("old"), 0);
    ASSERT_EQ(stores.OnTheDisk("old"), 0);
    const int failed = FailedChecksInAChild(
        SECCOMP_RET_ERRNO | EIO, [] {},
        [&] {
            std::vector<std::string> told;
            std::mutex tellings;
            platform::SetReplacementFailureSink([&](const std::string& what) {
                std::lock_guard hold(tellings);
                told.push_back(what);
            });
            int failures = platform::ReplaceFileAtomically(durable, "new") ? 1 : 0;
            failures += platform::ReadWholeFile(durable) == "old" ? 0 : 1;
            failures += stores.Write("new");
            failures += stores.Read("new");
            failures += stores.OnTheDisk("old");
            std::lock_guard hold(tellings);
            failures += told.size() == 2 ? 0 : 1;
            return failures;
        });
    EXPECT_EQ(failed, 0) << "the child's exit 100 means its filter was refused";
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
        EXPECT_EQ(entry.path().string().find(".tmp."), std::string::npos) << "left behind: " << entry.path();
}

// A window's thread writes the settings and the registry: it never waits
// for a flush, which on a busy disk takes seconds; their thread does, and
// the content handed over reaches the disk, the latest of several writes.
TEST(Files, TheSettingsStoresFlushOffTheWritersThread)
{
    testing_support::TempFolder dir;
    const SettingsStores stores(dir.Path());
    const int failed = FailedChecksInAChild(
        SECCOMP_RET_KILL_PROCESS,
        // Their thread starts before this thread's flushes end the child.
        [&] { stores.Write("first"); },
        [&] {
            int failures = 0;
            for (const char* value : {"second", "third", "last"}) failures += stores.Write(value);
            failures += stores.Read("last");
            failures += stores.OnTheDisk("last");
            return failures;
        });
    EXPECT_EQ(failed, 0) << "-1: the writer's thread flushed; 100: the filter was refused";
    EXPECT_EQ(platform::ReadIniValue(stores.ini, "USER", "NAME"), "last");
}

TEST(Files, ConcurrentAppendsNeverTear)
{
    testing_support::TempFolder dir;
    std::string path = dir.Path() + "/log.txt";
    const int kThreads = 8, kLines = 200;
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t) {
        writers.emplace_back([&, t] {
            std::string line(1000, static_cast<char>('a' + t));
            line.back() = '\n';
            for (int i = 0; i < kLines; ++i) ASSERT_TRUE(platform::AppendToFile(path, line));
        });
    }
    for (auto& w : writers) w.join();
    std::string content = platform::ReadWholeFile(path).value_or("");
    ASSERT_EQ(content.size(), static_cast<std::size_t>(kThreads * kLines * 1000));
    for (std::size_t at = 0; at < content.size(); at += 1000) {
        std::string_view line(content.data() + at, 1000);
        ASSERT_EQ(line.find_first_not_of(line[0]), 999u) << "torn line at byte " << at;
    }
}

TEST(Files, ReadingAMissingFileGivesNothing)
{
    EXPECT_FALSE(platform::ReadWholeFile("/nonexistent/ostrels").has_value());
    EXPECT_FALSE(platform::AppendToFile("/nonexistent/ostrels", "x"));
}

// Only regular files are opened; a FIFO without a writer is refused at once
// rather than waited on. Each refusal says why.
TEST(Files, OnlyRegularFilesOpenForReadingAndARefusalSaysWhy)
{
    testing_support::TempFolder dir;
    const std::string file = dir.Path() + "/data.bin", fifo = dir.Path() + "/fifo", loop = dir.Path() + "/loop";
    ASSERT_TRUE(platform::WriteWholeFile(file, "abc"));
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::filesystem::create_symlink(loop, loop);
    std::string refusal = "left from before";
    platform::FileHandle opened = platform::OpenRegularFile(file, &refusal);
    ASSERT_TRUE(opened);
    EXPECT_EQ(refusal, "");
    char bytes[4] = {};
    EXPECT_EQ(std::fread(bytes, 1, sizeof bytes, opened.get()), 3u);
    EXPECT_STREQ(bytes, "abc");
    const struct {
        std::string path;
        const char* refusal;
    } refused[] = {
        {fifo, "a FIFO, not a regular file"},
        {dir.Path(), "a folder, not a regular file"},
        {"/dev/zero", "a device, not a regular file"},
        {dir.Path() + "/missing", "missing"},
        {file + "/inside", "missing"},
        {loop, "unreadable (Too many levels of symbolic links)"},
    };
    for (const auto& entry : refused) {
        EXPECT_FALSE(platform::OpenRegularFile(entry.path, &refusal)) << entry.path;
        EXPECT_EQ(refusal, entry.refusal) << entry.path;
        EXPECT_FALSE(platform::OpenRegularFile(entry.path)) << entry.path;
    }
}

} // namespace
