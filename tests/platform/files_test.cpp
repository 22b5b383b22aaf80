#include "platform/files.h"
#include "platform/ini.h"
#include "platform/registry.h"

#include "support/temp_folder.h"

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

// Runs `body` in a child whose flushes to the disk (fsync, fdatasync) fail at
// once, so a write that waits for the disk shows as a failed write. The
// child's exit code is the number of failed checks.
int FailedChecksWithoutDiskFlushes(const std::function<int()>& body)
{
    const pid_t child = ::fork();
    if (child == 0) {
        sock_filter filter[] = {
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_fsync, 2, 0),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_fdatasync, 1, 0),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EIO),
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

// A window's thread writes the settings and the registry; they must not wait
// on a busy disk, where a flush can take seconds. Every other replacement has
// its content on the disk before the rename, and a flush that fails leaves the
// old file as it was.
TEST(Files, OnlyTheSettingsStoresLeaveTheFlushToTheFileSystem)
{
    testing_support::TempFolder dir;
    const std::string durable = dir.Path() + "/record.bin", ini = dir.Path() + "/Config.ini";
    ASSERT_TRUE(platform::ReplaceFileAtomically(durable, "old"));
    const int failed = FailedChecksWithoutDiskFlushes([&] {
        int failures = 0;
        failures += platform::ReplaceFileAtomically(durable, "new") ? 1 : 0;
        failures += platform::ReadWholeFile(durable) == "old" ? 0 : 1;
        failures +=
            platform::ReplaceFileAtomically(durable, "newer", 0644, platform::DiskWait::LeaveToTheFileSystem) ? 0 : 1;
        failures += platform::WriteIniValue(ini, "USER", "NAME", "someone") ? 0 : 1;
        failures += platform::RegistryStore(dir.Path() + "/registry.ini").Set("Soft\\Key", "value", "kept") ? 0 : 1;
        return failures;
    });
    EXPECT_EQ(failed, 0) << "the child's exit 100 means its filter was refused";
    EXPECT_EQ(platform::ReadWholeFile(durable), "newer");
    EXPECT_EQ(platform::ReadIniValue(ini, "USER", "NAME"), "someone");
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
        EXPECT_EQ(entry.path().string().find(".tmp."), std::string::npos) << "left behind: " << entry.path();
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
