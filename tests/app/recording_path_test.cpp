// The recording's file name and path at their edges: the device text made
// safe, a free name for a second recording of the same second, the 199-byte
// cut that keeps the date, the number and ".mp4", and the kept lengths.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "app/recording_path.h"

namespace {

using recording::MakeRecordingPath;
using recording::PathProblem;

constexpr char kStamp[] = "20261211_145900";

bool NoneTaken(const std::string&) { return false; }

TEST(RecordingPath, NamesTheFileAfterTheDeviceAndTheStartTime)
{
    struct Case {
        std::string folder, device, path;
    };
    for (const Case& c : {
             Case{"/rec", "IPC_7F3A", "/rec/IPC_7F3A_20261211_145900.mp4"},
             Case{"/rec/", "IPC", "/rec/IPC_20261211_145900.mp4"},
             Case{"/", "IPC", "/IPC_20261211_145900.mp4"},
             Case{"/rec", "a/b\\c\001d", "/rec/a_b_c_d_20261211_145900.mp4"},
             Case{"/rec", "..", "/rec/20261211_145900.mp4"},
             Case{"/rec", "", "/rec/20261211_145900.mp4"},
             Case{"/rec", "Cam\xC3\xA9ra", "/rec/Cam\xC3\xA9ra_20261211_145900.mp4"},
         }) {
        const auto made = MakeRecordingPath(c.folder, c.device, kStamp, NoneTaken);
        EXPECT_EQ(made.problem, PathProblem::None) << c.device;
        EXPECT_EQ(made.path, c.path) << c.device;
    }
}

TEST(RecordingPath, ASecondRecordingOfTheSameSecondGetsTheNextFreeNumber)
{
    std::set<std::string> taken;
    const auto exists = [&](const std::string& path) { return taken.count(path) != 0; };
    const char* expected[] = {"/rec/IPC_20261211_145900.mp4", "/rec/IPC_20261211_145900_1.mp4",
                              "/rec/IPC_20261211_145900_2.mp4", "/rec/IPC_20261211_145900_3.mp4"};
    for (const char* path : expected) {
        const auto made = MakeRecordingPath("/rec", "IPC", kStamp, exists);
        EXPECT_EQ(made.path, path);
        taken.insert(made.path);
    }
    // A gap left by a deleted recording is taken again.
    taken.erase("/rec/IPC_20261211_145900_1.mp4");
    EXPECT_EQ(MakeRecordingPath("/rec", "IPC", kStamp, exists).path, "/rec/IPC_20261211_145900_1.mp4");

    // Snapshots: the same rule with their own extension, which the cut keeps.
    taken = {"/cap/IPC_20261211_145900.jpg"};
    EXPECT_EQ(MakeRecordingPath("/cap", "IPC", kStamp, exists, ".jpg").path, "/cap/IPC_20261211_145900_1.jpg");
    const std::string folder = "/" + std::string(161, 'f'); // room for 16 bytes of device text and "_"
    EXPECT_EQ(MakeRecordingPath(folder, std::string(14, 'd') + "前", kStamp, exists, ".jpg").path,
              folder + "/" + std::string(14, 'd') + "_" + kStamp + ".jpg");
}

TEST(RecordingPath, ALongPathIsCutInTheDeviceTextAndKeepsItsEnd)
{
    const std::string tail = std::string("_") + kStamp + ".mp4"; // 20 bytes
    struct Case {
        std::size_t folderBytes;
        std::string device;
        std::string expectedName; // empty: refused
    };
    const std::string longDevice(300, 'd');
    const std::string wide = "\xE6\x91\x84\xE5\x83\x8F\xE6\x9C\xBA"; // three 3-byte characters
    for (const Case& c : {
             // Everything fits exactly: 2 + 1 + 176 + 20 = 199.
             Case{2, std::string(176, 'd'), std::string(176, 'd') + tail},
             Case{2, std::string(177, 'd'), std::string(176, 'd') + tail},
             Case{100, longDevice, std::string(199 - 100 - 1 - 20, 'd') + tail},
             // Room for two bytes of a three-byte character: the character goes whole.
             Case{199 - 1 - 20 - 5, wide, "\xE6\x91\x84" + tail},
             // Room for the stamp only: no device text, no dangling "_".
             Case{199 - 1 - 19, longDevice, std::string(kStamp) + ".mp4"},
             Case{199 - 1 - 20, longDevice, std::string(kStamp) + ".mp4"},
             // Not even the stamp fits after the folder.
             Case{199 - 1 - 18, longDevice, ""},
             Case{250, "IPC", ""},
         }) {
        const std::string folder = "/" + std::string(c.folderBytes - 1, 'f');
        const auto made = MakeRecordingPath(folder, c.device, kStamp, NoneTaken);
        SCOPED_TRACE(std::to_string(c.folderBytes) + " " + std::to_string(c.device.size()));
        if (c.expectedName.empty()) {
            EXPECT_EQ(made.problem, PathProblem::FolderTooLong);
            EXPECT_EQ(made.path, "");
            continue;
        }
        EXPECT_EQ(made.problem, PathProblem::None);
        EXPECT_EQ(made.path, folder + "/" + c.expectedName);
        EXPECT_LE(made.path.size(), recording::kMaxPathBytes);
    }
}

TEST(RecordingPath, TheNumberOfALongPathTakesItsRoomFromTheDeviceText)
{
    const std::string folder = "/" + std::string(99, 'f');
    const std::string first = MakeRecordingPath(folder, std::string(300, 'd'), kStamp, NoneTaken).path;
    ASSERT_EQ(first.size(), recording::kMaxPathBytes);
    const auto second = MakeRecordingPath(folder, std::string(300, 'd'), kStamp,
                                          [&](const std::string& path) { return path == first; });
    EXPECT_EQ(second.path, folder + "/" + std::string(199 - 100 - 1 - 22, 'd') + "_" + kStamp + "_1.mp4");
}

TEST(RecordingPath, KeepsRecordingsFrom501MillisecondsWithoutAnUpperBound)
{
    struct Case {
        int64_t ms;
        bool kept;
    };
    for (const Case& c : {Case{0, false}, Case{500, false}, Case{501, true}, Case{7199999, true}, Case{7200000, true},
                          Case{int64_t{30} * 24 * 3600 * 1000, true}}) {
        EXPECT_EQ(recording::KeepsRecording(c.ms), c.kept) << c.ms;
    }
}

} // namespace
