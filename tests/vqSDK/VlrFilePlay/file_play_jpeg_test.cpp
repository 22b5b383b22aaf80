// Protected JPEG snapshots (made by the test encryptor behind the fixture
// tool's lens blocks) shown, checked and turned plain by the file play module.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "file_play_fixture.h"
#include "streams/frame_decrypt.h"
#include "streams/jpeg_tail.h"
#include "support/installed_tools.h"
#include "support/media_fixtures.h"
#include "support/run_command.h"
#include "support/stream_encryptor.h"
#include "support/temp_folder.h"
#include "vqSDK/VlrFilePlay/protected_jpeg.h"

namespace {

using fileplay_test::FilePlayPlatform;
using fileplay_test::Received;
using mp4_test::Bytes;

// Proves that a protected JPEG is shown, checked and turned plain with the right password and
// refused without it. The suite draws one plain picture with ffmpeg; Protected then gives a copy a
// lens block and encrypts it, and the tests send commands to the module. Answers come back in
// three places: the return value of SendCtrl, the FILEPLAY_CHECK_RESULT it fills, and the
// callbacks kept in Received. The parameterised tests run once for each lens block version, and a
// plain test covers damaged and missing files.
const char kPassword[] = "snapshot 99";
// Goes both into the protection record and into the encryption, so that the record describes what
// was really done to the bytes.
constexpr uint32_t kCryptInfo = streams::crypt_info::Make(700, 0);

class FilePlayJpegTest : public ::testing::TestWithParam<uint32_t> {
protected:
    static void SetUpTestSuite()
    {
        folder_ = new testing_support::TempFolder;
        // The outcome is just kept here; SetUp asserts it for each test, after the check for the
        // tools, so a missing ffmpeg is named first.
        made_ = mp4_test::Ffmpeg("-f lavfi -i testsrc=size=320x240 -frames:v 1 " + folder_->Path() + "/plain.jpg");
    }
    static void TearDownTestSuite()
    {
        delete folder_;
        folder_ = nullptr;
    }
    void SetUp() override
    {
        ASSERT_TRUE(testing_support::Installed({"ffmpeg", "python3"}));
        ASSERT_TRUE(made_);
        // Attached before the pack is set, so that a message about a refused pack would be kept
        // too.
        received_.Attach(play_);
        ASSERT_EQ(play_.SetSourcePack(platform_.Pack()), 1);
    }
    std::string File(const std::string& name) const { return folder_->Path() + "/" + name; }

    // The picture behind a lens block of `version`, encrypted with the
    // password as a custom code.
    std::string Protected(const std::string& name, uint32_t version)
    {
        const std::string path = File(name);
        EXPECT_EQ(testing_support::RunCommand("python3 " OSTRELS_SOURCE_DIR "/tools/streamfix/stream_fixture.py "
                                              "append-tail " + File("plain.jpg") + " " + path + " " +
                                              std::to_string(version))
                      .exitCode,
                  0);
        Bytes bytes = mp4_test::ReadFileBytes(path);
        streams::JpegTail tail;
        EXPECT_TRUE(streams::FindJpegTail(bytes.data(), bytes.size(), &tail));
        EXPECT_NE(tail.block, nullptr);
        // An EXPECT does not stop the function, and an ASSERT cannot be used in one that returns a
        // value, so this return keeps the code below from going on without a lens block.
        if (tail.block == nullptr) return path;
        const testing_support::StreamEncryptor camera(kPassword, 2);
        // Integer division rounds the length down to a multiple of 8: a picture that ends at 1003
        // gives 1003 / 8 * 8 = 1000.
        const uint32_t length = static_cast<uint32_t>(tail.pictureEnd / 8 * 8);
        EXPECT_TRUE(fileplay::WriteJpegProtection(bytes.data() + tail.pictureEnd, version, camera.Low(0),
                                                  camera.High(), kCryptInfo, 2, length));
        // Version 1 encrypts the rounded length and version 2 is given everything up to the
        // picture's end: with an end at 1003 that is 1000 bytes, the last 3 left plain, against
        // 1003. The protection record starts at the picture's end, so neither touches it.
        camera.EncryptRecord(bytes.data(), version == 1 ? length : tail.pictureEnd, kCryptInfo);
        mp4_test::WriteFileBytes(path, bytes);
        return path;
    }

    static inline testing_support::TempFolder* folder_ = nullptr;
    static inline bool made_ = false;
    // Members are destroyed in reverse order, so play_ goes first, while the platform and the
    // receiver it was given still exist.
    FilePlayPlatform platform_;
    Received received_;
    VLR_FILEPLAY play_;
};

TEST_P(FilePlayJpegTest, ShowsThePictureOnlyWithTheRightPassword)
{
    const std::string path = Protected("shown.jpg", GetParam());
    // Guards the test itself: if the encryption had changed nothing, showing the picture later
    // would prove nothing.
    EXPECT_NE(mp4_test::VideoFrameMd5s(path), mp4_test::VideoFrameMd5s(File("plain.jpg")));

    EXPECT_EQ(play_.SendCtrl("start_jpg", path.c_str(), nullptr), 0);
    // Setting a wrong password still returns 1. It is found wrong when a picture is tried against
    // it, in the next start_jpg.
    EXPECT_EQ(play_.SendCtrl("security_custom", "wrong", nullptr), 1);
    EXPECT_EQ(play_.SendCtrl("start_jpg", path.c_str(), nullptr), 0);
    {
        // The scope frees the lock before the next command. The callbacks take the same lock and
        // report before SendCtrl returns, so holding it across a command would hang.
        std::lock_guard<std::mutex> hold(received_.lock);
        EXPECT_TRUE(received_.picture.empty());
        // Before any password there is no key table, which asks for the default one.
        EXPECT_EQ(received_.events, (std::vector<int32_t>{PLAY_STATE_NEED_DEFAULT, PLAY_STATE_CUSTOM_WRONG}));
        EXPECT_EQ(received_.eventValues, (std::vector<int64_t>{2, 2})) << "the key type";
    }

    EXPECT_EQ(play_.SendCtrl("security_custom", kPassword, nullptr), 1);
    EXPECT_EQ(play_.SendCtrl("start_jpg", path.c_str(), nullptr), 1);
    std::lock_guard<std::mutex> hold(received_.lock);
    EXPECT_EQ(received_.events.back(), PLAY_STATE_PASSWORD_OK);
    EXPECT_EQ(received_.picturePath, path);
    const std::string shown = File("shown-out.jpg");
    mp4_test::WriteFileBytes(shown, received_.picture);
    EXPECT_EQ(mp4_test::VideoFrameMd5s(shown), mp4_test::VideoFrameMd5s(File("plain.jpg")));
}

TEST_P(FilePlayJpegTest, TurnsAFileAndABufferPlainInPlace)
{
    const std::string path = Protected("trans.jpg", GetParam());
    const Bytes encrypted = mp4_test::ReadFileBytes(path);
    FILEPLAY_TRANS_JPG_FILE record{};
    // std::string::copy adds no terminator; the zeroed record and the size less one leave a zero
    // byte at the end.
    path.copy(record.source, sizeof record.source - 1);
    path.copy(record.destination, sizeof record.destination - 1);
    FILEPLAY_CHECK_RESULT result{};

    EXPECT_EQ(play_.SendCtrl("security_clear", nullptr, nullptr), 1);
    // The command returns 1 although nothing was decrypted: the verdict is in result, not in the
    // return value.
    EXPECT_EQ(play_.SendCtrl("trans_jpg_file", &record, &result), 1);
    EXPECT_EQ(result.tableOrResult, FILE_CHECK_NEED_CUSTOM);
    EXPECT_EQ(mp4_test::ReadFileBytes(path), encrypted) << "a picture that does not decrypt is left alone";

    ASSERT_EQ(play_.SendCtrl("security_custom", kPassword, nullptr), 1);
    Bytes buffer = encrypted;
    // The record points at the buffer's own bytes, which are decrypted where they lie, so the
    // buffer must not be resized during the call.
    FILEPLAY_TRANS_JPG_STREAM stream{buffer.data(), uint32_t(buffer.size())};
    EXPECT_EQ(play_.SendCtrl("trans_jpg_stream", &stream, &result), 1);
    EXPECT_EQ(result.tableOrResult, FILE_CHECK_PLAYABLE);
    EXPECT_EQ(result.keyType, 2u);

    // The source is the destination: read whole before it is replaced.
    EXPECT_EQ(play_.SendCtrl("trans_jpg_file", &record, &result), 1);
    EXPECT_EQ(result.tableOrResult, FILE_CHECK_PLAYABLE);
    const Bytes plain = mp4_test::ReadFileBytes(path);
    // File and buffer started from the same encrypted bytes, so the two ways must agree on every
    // byte, the tail included.
    EXPECT_EQ(plain, buffer);
    EXPECT_EQ(mp4_test::VideoFrameMd5s(path), mp4_test::VideoFrameMd5s(File("plain.jpg")));
    fileplay::JpegProtection protection;
    ASSERT_EQ(fileplay::ReadJpegProtection(plain.data(), plain.size(), &protection), 0);
    EXPECT_FALSE(protection.Protected()) << "the flag was cleared";
    EXPECT_EQ(protection.version, GetParam()) << "the lens block stays";

    // Plain now, it needs no password at all.
    EXPECT_EQ(play_.SendCtrl("security_clear", nullptr, nullptr), 1);
    // Emptied first, so that the playable verdict left from the conversion cannot pass for this
    // one.
    result = {};
    EXPECT_EQ(play_.SendCtrl("check_jpg", path.c_str(), &result), 1);
    EXPECT_EQ(result.tableOrResult, FILE_CHECK_PLAYABLE);
}

INSTANTIATE_TEST_SUITE_P(LensBlockVersions, FilePlayJpegTest, ::testing::Values(1u, 2u));

TEST(FilePlayJpegFiles, ChecksReportFileErrorsAndMissingTails)
{
    testing_support::TempFolder folder;
    FilePlayPlatform platform;
    VLR_FILEPLAY play;
    Received received;
    received.Attach(play);
    ASSERT_EQ(play.SetSourcePack(platform.Pack()), 1);
    // These 511 bytes do end in FF D9, the JPEG end-of-image marker, and still count as having no
    // tail. The 4000 bytes further down hold no marker at all.
    Bytes small(511, 0x11);
    small[509] = 0xFF;
    small[510] = 0xD9;
    mp4_test::WriteFileBytes(folder.Path() + "/small.jpg", small);
    Bytes noEnd(4000, 0x22);
    mp4_test::WriteFileBytes(folder.Path() + "/noend.jpg", noEnd);
    mp4_test::WriteFileBytes(folder.Path() + "/empty.jpg", {});
    const struct {
        const char* name;
        int32_t result;
    } cases[] = {{"missing.jpg", -1}, {"empty.jpg", -3}, {"small.jpg", FILE_CHECK_NO_TAIL},
                 {"noend.jpg", FILE_CHECK_NO_TAIL}};
    for (const auto& c : cases) {
        FILEPLAY_CHECK_RESULT result{};
        // The check returns 1 even for a file that is missing or empty; the negative numbers in
        // result tell those two apart.
        EXPECT_EQ(play.SendCtrl("check_jpg", (folder.Path() + "/" + c.name).c_str(), &result), 1);
        EXPECT_EQ(result.tableOrResult, c.result) << c.name;
    }
    EXPECT_EQ(play.SendCtrl("start_jpg", (folder.Path() + "/small.jpg").c_str(), nullptr), 0);

    // Paths must end within their 256 bytes.
    FILEPLAY_TRANS_JPG_FILE record;
    // Fills the whole record with letters, so neither path has a terminating zero, and the command
    // must refuse it instead of reading past the field.
    std::memset(&record, 'a', sizeof record);
    FILEPLAY_CHECK_RESULT result{};
    EXPECT_EQ(play.SendCtrl("trans_jpg_file", &record, &result), 0);
    std::lock_guard<std::mutex> hold(received.lock);
    // The list is compared whole and in order, so an extra message from one of the calls above
    // fails the test.
    EXPECT_EQ(received.messages, (std::vector<std::string>{"JPG file read error", "PARAM error"}));
}

} // namespace
