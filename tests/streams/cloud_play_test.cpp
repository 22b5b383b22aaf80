// Cloud play end to end: ffmpeg-made segments with the camera's private SEI,
// wrapped in the private unit form, a day index, both uploaded with boto3 to
// a moto_server that checks every signature, credentials from the simulated
// management server, and the player's four threads on a stepping clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "cloud_play_fixture.h"
#include "formats/day_index.h"
#include "platform/paths.h"
#include "streams/key_slots.h"
#include "streams/vq_cloud.h"
#include "support/cloud_day_fixture.h"
#include "support/moto_store_fixture.h"
#include "support/this_process.h"
#include "support/wait_until.h"

namespace {

using cloud_test::Quote;

constexpr int32_t kCamera = streams_test::kCloudCamera;
constexpr int kFramesPerSegment = cloud_test::kSegmentFrames;
constexpr int kRecordedRate = 25;
const int kSlots[] = {3600, 3601, 3602}; // 10:00:00, 10:00:10, 10:00:20

std::string FrameMd5(const std::string& path)
{
    std::string output;
    if (cloud_test::Run("ffmpeg -v error -f h264 -i " + Quote(path) + " -f framemd5 - 2>&1", &output) != 0)
        return "failed";
    return output;
}

const cloud_test::CloudDate kMarch14{2026, 3, 14};
const cloud_test::CloudDate kMarch15{2026, 3, 15};
const cloud_test::CloudDate kMarch16{2026, 3, 16};
const cloud_test::CloudDate kMarch18{2026, 3, 18};

std::string SegmentName(int day, int slot) { return cloud_test::SegmentName({2026, 3, day}, slot); }

class CloudPlay : public streams_test::CloudPlayerFixture {
protected:
    static void SetUpTestSuite()
    {
        if (!cloud_test::MotoServer::Installed() || cloud_test::MotoServer::Get() == nullptr) return;
        folder_ = new cloud_test::TempFolder;
        ok_ = MakeFixtures();
    }
    static void TearDownTestSuite()
    {
        delete folder_;
        folder_ = nullptr;
    }

    // Three one-second segments of a three-second ffmpeg stream, each with
    // a private panorama SEI that stamps its key frame and names no key,
    // uploaded for 2026-03-14; the first and the last again for 2026-03-15,
    // whose index also lists the middle one. 2026-03-16 holds the first one
    // protected with a custom key, 2026-03-18 the second with a temporary
    // key, which no play sets.
    static bool MakeFixtures()
    {
        const cloud_test::Store& s = *cloud_test::MotoServer::Get();
        const cloud_test::CloudDayFixture fixture(*folder_);
        if (!fixture.MakeTone()) return false;
        for (int k = 0; k < 3; ++k) {
            if (!fixture.MakeSegment(k, cloud_test::PackedSeiTime(kMarch14, 10, 0, 10 * k))) return false;
        }
        if (cloud_test::Run("cat " + Quote(File("src0.h264")) + " " + Quote(File("src1.h264")) + " " +
                            Quote(File("src2.h264")) + " > " + Quote(File("day14.h264"))) != 0) {
            return false;
        }
        password_ = fixture.MakeProtectedSegments("cloud-pass-", {{0, cloud_test::PackedSeiTime(kMarch16, 10, 0, 0)}});
        if (password_.empty() || !fixture.PutDayIndex(s, kMarch16, {kSlots[0]}) ||
            !fixture.PutSegment(s, kMarch16, kSlots[0], "protected0.264")) {
            return false;
        }
        constexpr int kTemporaryKey = 3;
        const std::string temporary = fixture.MakeProtectedSegments(
            "cloud-temp-", {{1, cloud_test::PackedSeiTime(kMarch18, 10, 0, 0)}}, kTemporaryKey);
        if (temporary.empty() || !fixture.PutDayIndex(s, kMarch18, {kSlots[0]}) ||
            !fixture.PutSegment(s, kMarch18, kSlots[0], "protected1.264")) {
            return false;
        }
        for (const cloud_test::CloudDate& day : {kMarch14, kMarch15}) {
            if (!fixture.PutDayIndex(s, day, {std::begin(kSlots), std::end(kSlots)})) return false;
            for (int k = 0; k < 3; ++k) {
                if (day.day == 15 && k == 1) continue; // listed, never uploaded: the store answers 404
                if (!fixture.PutSegment(s, day, kSlots[k], "seg" + std::to_string(k) + ".264")) return false;
            }
        }
        return true;
    }
    static std::string File(const std::string& name) { return folder_->File(name); }

    void SetUp() override
    {
        if (!cloud_test::MotoServer::Installed()) GTEST_SKIP() << "moto is not installed (bash scripts/oracles.sh)";
        ASSERT_TRUE(ok_) << "the fixtures were not made (ffmpeg with libx264, the fixture tools, moto_server)";
        ASSERT_NO_FATAL_FAILURE(StartPlayer(cloud_test::MotoServer::Get()->stateFile));
    }

    static inline cloud_test::TempFolder* folder_ = nullptr;
    static inline bool ok_ = false;
    static inline std::string password_;
};

const VQ_CLOUD_TIME kDay14 = streams::PackCloudTime({2026, 3, 14, 10, 0, 10, 1});
const VQ_CLOUD_TIME kDay15 = streams::PackCloudTime({2026, 3, 15, 10, 0, 10, 1});

TEST_F(CloudPlay, ADayOfSegmentsPlaysFrameForFrameInOrderWithItsEvents)
{
    // The queue keeps its newest audio piece open for the pieces of the same
    // frame that may follow, so the day's very last A-law unit stays in it.
    const int kAudioDelivered = 3 * kFramesPerSegment - 1;
    // The reader keeps the pictures' own time, which their key frames state:
    // each picture holds it a frame's time, the sound and the segments' ends
    // none.
    const int64_t ownMs = 3 * kFramesPerSegment * 1000 / kRecordedRate;
    // The end stops the program's play where it is told: never while the
    // day's last pictures wait to be let out.
    HoldPictureUntil(3 * kFramesPerSegment - 1, [&] { return got_.Count(streams::kCloudEventSegmentEnd) == 3; });
    int result = 1;
    ASSERT_EQ(vqCloudStartPlay(kCamera, kDay14, &result), 0);
    ASSERT_EQ(result, 0);
    ASSERT_TRUE(testing_support::WaitUntil([&] {
        std::lock_guard<std::mutex> hold(got_.mutex);
        return std::count(got_.events.begin(), got_.events.end(), streams::kCloudEventSegmentEnd) == 3 &&
               got_.videoFrames == 3 * kFramesPerSegment && got_.audioFrames == kAudioDelivered &&
               clock_.WaitedMs() >= ownMs;
    })) << got_.Frames()
        << " frames, " << got_.Count(streams::kCloudEventSegmentEnd) << " segment ends";
    const int64_t pacedMs = clock_.WaitedMs();
    EXPECT_EQ(FrameMd5(Delivered()), FrameMd5(File("day14.h264")));
    EXPECT_EQ(got_.Count(streams::kCloudEventAllDownloaded), 1);
    EXPECT_EQ(got_.Count(streams::kCloudEventNoFrame), 0);
    {
        std::lock_guard<std::mutex> hold(got_.mutex);
        // Each video frame's decryption result, 0 for a stream that names no key.
        EXPECT_EQ(std::count(got_.events.begin(), got_.events.end(), 0), 3 * kFramesPerSegment);
        // A wait for pictures comes whenever the reader is ahead of the
        // download, as for the first picture; each follows the pictures before it.
        const auto waits = std::count(got_.events.begin(), got_.events.end(), streams::kCloudEventWaitingForPictures);
        EXPECT_EQ(got_.events.size() - static_cast<std::size_t>(waits), 3u * kFramesPerSegment + 4)
            << "nothing but results, segment ends, one 13 and waits for pictures";
        for (int pictures : got_.picturesAtWaits) EXPECT_EQ(pictures % kFramesPerSegment, 0) << pictures;
        EXPECT_EQ(got_.keyTimes,
                  (std::vector<std::string>{"2026-03-14 10:00:00", "2026-03-14 10:00:10", "2026-03-14 10:00:20"}));
        EXPECT_EQ(got_.audioFrames, kAudioDelivered);
        // Each segment's end says how many are left: 0 is the end of the play.
        EXPECT_EQ(got_.segmentsLeft, (std::vector<int>{2, 1, 0}));
        EXPECT_EQ(got_.picturesAtEnd, 3 * kFramesPerSegment) << "the end was told before the last pictures";
    }
    VQ_PANO_PARAM pano{};
    EXPECT_EQ(vqCloudGetPanoParam(&pano), 1);
    EXPECT_EQ(pano.frameRate, kRecordedRate);
    EXPECT_EQ(pacedMs, ownMs) << "three seconds of pictures, read in their own time";
    const double delivered = 3.0 * kFramesPerSegment * 1000.0 / static_cast<double>(pacedMs);
    std::printf("video frame rate: recorded %d fps, delivered %.1f fps (%d frames in %lld ms of pacing)\n",
                kRecordedRate, delivered, 3 * kFramesPerSegment, static_cast<long long>(pacedMs));
    RecordProperty("delivered_fps_x10", static_cast<int>(delivered * 10));

    // The past day's index was marked complete; the segments stay on disk.
    EXPECT_EQ(qn_cloud::ReadDayIndexCompletionMark(qn_cloud::DayIndexFileName(CameraFolder(), 2026, 3, 14)), 1);
    for (int slot : kSlots) EXPECT_TRUE(platform::PathExists(CameraFolder() + SegmentName(14, slot)));
    EXPECT_EQ(vqStopPlayCloud(), 0);
    EXPECT_EQ(vqCloudStopDown(), 0);
}

// The program's first picture can take long to leave (its decoder starts, the
// machine is busy): the reading waits with it, and the pictures after it take
// their own time from that moment, not a rush to make up for it. The first
// one is held until the reader has read the whole day (which it never may) or
// a second, then five seconds pass on the clock before it leaves.
TEST_F(CloudPlay, APictureSlowToLeaveHoldsTheReadingAndThoseAfterItKeepTheirPace)
{
    constexpr int kPictures = 3 * kFramesPerSegment;
    constexpr int64_t kFrameMs = 1000 / kRecordedRate;
    constexpr int64_t kSlowMs = 5000;
    // The reader may read a few pictures ahead of the one let out.
    constexpr int kReadAhead = 3;
    std::vector<int64_t> leftAtMs;
    got_.beforePicture = [&](int picture) {
        if (picture == 1) {
            testing_support::WaitUntil([&] { return clock_.WaitedMs() >= kPictures * kFrameMs; }, kHeldPictureMs);
            clock_.Advance(kSlowMs);
        }
        leftAtMs.push_back(clock_.MonotonicMs());
    };
    int result = 1;
    ASSERT_EQ(vqCloudStartPlay(kCamera, kDay14, &result), 0);
    ASSERT_EQ(result, 0);
    ASSERT_TRUE(testing_support::WaitUntil([&] { return got_.Count(streams::kCloudEventSegmentEnd) == 3; }))
        << got_.Frames() << " pictures";
    ASSERT_EQ(got_.Frames(), kPictures);
    ASSERT_EQ(leftAtMs.size(), static_cast<size_t>(kPictures));
    EXPECT_GE(leftAtMs.back() - leftAtMs.front(), (kPictures - 1 - kReadAhead) * kFrameMs)
        << "the pictures after a slow one left in a rush";
    EXPECT_EQ(vqStopPlayCloud(), 0);
    EXPECT_EQ(vqCloudStopDown(), 0);
}

TEST_F(CloudPlay, ARecordingOfThePlayedDayHoldsItsFrames)
{
    struct KeyFrames {
        std::atomic<int> count{0};
        static void On(int code, void* user, int)
        {
            if (code == 11) ++static_cast<KeyFrames*>(user)->count;
        }
    } recorded;
    vqCloudSetRecordCallback(&KeyFrames::On, &recorded, 0);
    const std::string mp4 = local_.File("day14.mp4");
    ASSERT_EQ(vqCloudRecord(mp4.c_str()), 1);
    int result = 1;
    ASSERT_EQ(vqCloudStartPlay(kCamera, kDay14, &result), 0);
    ASSERT_TRUE(testing_support::WaitUntil([&] { return got_.Frames() == 3 * kFramesPerSegment; }));
    EXPECT_EQ(vqStopPlayCloud(), 0);
    EXPECT_EQ(vqCloudStopRecord(), 0);
    EXPECT_EQ(recorded.count, 3) << "once per key frame written";
    std::string reference;
    std::string written;
    ASSERT_EQ(
        cloud_test::Run("ffmpeg -v error -f h264 -i " + Quote(File("day14.h264")) + " -f framemd5 - 2>&1", &reference),
        0);
    ASSERT_EQ(cloud_test::Run("ffmpeg -v error -i " + Quote(mp4) + " -map 0:v -f framemd5 - 2>&1", &written), 0)
        << written;
    // The hashes, not the time stamps: the file keeps its own time base.
    auto hashes = [](const std::string& text) {
        std::vector<std::string> lines;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);) {
            if (!line.empty() && line[0] != '#') lines.push_back(line.substr(line.rfind(',') + 1));
        }
        return lines;
    };
    EXPECT_EQ(hashes(written), hashes(reference));
    EXPECT_EQ(hashes(written).size(), 3u * kFramesPerSegment);
}

TEST_F(CloudPlay, ASegmentTheStoreLacksEndsThePlayThereAndIsToldWithItsMoment)
{
    // The loss stops the program's play where it is told: never while the
    // pictures before it wait to be let out. The last but one is held until
    // the missing segment was refused twice (a refresh of the credentials
    // comes between), and the loss could have been decided.
    HoldPictureUntil(kFramesPerSegment - 1, [&] {
        return CredentialRequests() == 2 && got_.Count(streams::kCloudEventSegmentLost) == 1;
    });
    int result = 1;
    ASSERT_EQ(vqCloudStartPlay(kCamera, kDay15, &result), 0);
    ASSERT_TRUE(testing_support::WaitUntil([&] { return got_.Count(streams::kCloudEventSegmentLost) == 1; }))
        << got_.Frames() << " frames, " << got_.Count(streams::kCloudEventSegmentEnd) << " segment ends";
    // The first segment played whole; nothing after the lost one, and no end
    // of the play is told, for it did not come to its end.
    EXPECT_EQ(got_.Frames(), kFramesPerSegment);
    {
        std::lock_guard<std::mutex> hold(got_.mutex);
        EXPECT_EQ(got_.picturesAtLoss, kFramesPerSegment) << "the loss was told before the pictures before it";
    }
    EXPECT_EQ(FrameMd5(Delivered()), FrameMd5(File("src0.h264")));
    EXPECT_EQ(got_.Count(streams::kCloudEventAllDownloaded), 0) << "the segments after it are not fetched";
    EXPECT_EQ(got_.Count(streams::kCloudEventNoFrame), 0);
    {
        std::lock_guard<std::mutex> hold(got_.mutex);
        ASSERT_EQ(got_.lostTexts.size(), 1u);
        EXPECT_EQ(got_.lostTexts[0], CameraFolder() + SegmentName(15, kSlots[1]));
        EXPECT_EQ(got_.lostSeconds[0], 10 * 3600 + 10) << "the lost segment's own moment, 10:00:10";
        EXPECT_EQ(got_.segmentsLeft, (std::vector<int>{2}));
    }
    EXPECT_EQ(CredentialRequests(), 2) << "the first fetch and one refresh for the refused segment, no more";
    EXPECT_FALSE(platform::PathExists(CameraFolder() + SegmentName(15, kSlots[1])));
    EXPECT_FALSE(platform::PathExists(CameraFolder() + SegmentName(15, kSlots[2])));

    // Once the store has the segment, the same play from the start plays the day whole.
    const cloud_test::CloudDayFixture fixture(*folder_);
    ASSERT_TRUE(fixture.PutSegment(*cloud_test::MotoServer::Get(), kMarch15, kSlots[1], "seg1.264"));
    ASSERT_EQ(vqCloudStartPlay(kCamera, kDay15, &result), 0);
    EXPECT_TRUE(testing_support::WaitUntil([&] {
        return got_.Frames() == 4 * kFramesPerSegment && got_.Count(streams::kCloudEventSegmentEnd) == 4 &&
               got_.Count(streams::kCloudEventAllDownloaded) == 1;
    })) << got_.Frames()
        << " frames";
    {
        std::lock_guard<std::mutex> hold(got_.mutex);
        EXPECT_EQ(got_.segmentsLeft, (std::vector<int>{2, 2, 1, 0}));
    }
    EXPECT_EQ(got_.Count(streams::kCloudEventSegmentLost), 1);
    // (Day 15 is this test's alone: the store keeps the segment from here on.)

    // A span without segments: all of them downloaded at once, once more
    // for this new list, and nothing to play.
    ASSERT_EQ(vqCloudStartPlay(kCamera, streams::PackCloudTime({2026, 3, 15, 11, 0, 11, 1}), &result), 0);
    EXPECT_TRUE(testing_support::WaitUntil([&] { return got_.Count(streams::kCloudEventAllDownloaded) == 2; }));
    EXPECT_EQ(got_.Count(streams::kCloudEventSegmentEnd), 4);
    VQ_CLOUD_FILE* page = nullptr;
    int count = -1;
    EXPECT_EQ(vqCloudGetFileList(kCamera, 1, &page, &count, &result), 1);
    EXPECT_EQ(result, -5) << "an empty list";

    // A day without an index in the store answers with the download's code.
    EXPECT_EQ(vqCloudSearchFile(kCamera, streams::PackCloudTime({2026, 3, 17, 0, 0, 23, 59}), &result), 1);
    EXPECT_EQ(result, -3);
}

TEST_F(CloudPlay, FramesThatNeedAnotherPasswordAreDroppedWithEvent14)
{
    const VQ_CLOUD_TIME day16 = streams::PackCloudTime({2026, 3, 16, 10, 0, 10, 1});
    int result = 1;
    for (const char* password : {"", "not-the-one"}) {
        SCOPED_TRACE(password);
        if (*password != '\0') vqCloudSetCustomPwd(kCamera, password);
        ASSERT_EQ(vqCloudStartPlay(kCamera, day16, &result), 0);
        ASSERT_TRUE(testing_support::WaitUntil([&] { return got_.Count(streams::kCloudEventSegmentEnd) == 1; }));
        ASSERT_TRUE(
            testing_support::WaitUntil([&] { return got_.Count(streams::kCloudEventPassword) == kFramesPerSegment; }));
        EXPECT_EQ(got_.Frames(), 0);
        EXPECT_EQ(vqStopPlayCloud(), 0);
        std::lock_guard<std::mutex> hold(got_.mutex);
        got_.events.clear();
    }
    // With the stream's password every frame is decrypted back to the source's.
    EXPECT_EQ(vqCloudSetCustomPwd(kCamera, password_.c_str()), 1);
    ASSERT_EQ(vqCloudStartPlay(kCamera, day16, &result), 0);
    ASSERT_TRUE(testing_support::WaitUntil([&] { return got_.Frames() == kFramesPerSegment; }));
    EXPECT_EQ(got_.Count(streams::kCloudEventPassword), 0);
    EXPECT_TRUE(testing_support::WaitUntil([&] { return got_.Count(0) == kFramesPerSegment; }));
    EXPECT_EQ(FrameMd5(Delivered()), FrameMd5(File("src0.h264")));
    EXPECT_NE(FrameMd5(File("protected0.h264")), FrameMd5(File("src0.h264"))) << "the fixture is protected";
}

// A key given while a segment plays opens its pictures at the next key
// frame, not before: the frames between build on the key frame that could
// not be decrypted, and the decoder could not read them. The segment holds
// one key frame, so none of its pictures is handed on.
TEST_F(CloudPlay, AKeyGivenWhileASegmentPlaysOpensItsPicturesAtTheNextKeyFrame)
{
    const VQ_CLOUD_TIME day16 = streams::PackCloudTime({2026, 3, 16, 10, 0, 10, 1});
    // Given at the refusal of the first frame, before the second is read.
    got_.afterEvent = [](int code) {
        if (code == streams::kCloudEventPassword) vqCloudSetCustomPwd(kCamera, password_.c_str());
    };
    int result = 1;
    ASSERT_EQ(vqCloudStartPlay(kCamera, day16, &result), 0);
    ASSERT_TRUE(testing_support::WaitUntil([&] { return got_.Count(streams::kCloudEventSegmentEnd) == 1; }));
    ASSERT_TRUE(testing_support::WaitUntil([&] { return got_.Count(0) == kFramesPerSegment - 1; }))
        << "the frames after the key frame were not decrypted";
    EXPECT_EQ(vqStopPlayCloud(), 0);
    EXPECT_EQ(got_.Count(streams::kCloudEventPassword), 1);
    EXPECT_EQ(got_.Frames(), 0) << "frames built on a key frame that was not shown were handed on";
}

// A stream whose key type has no key at all (a temporary key here) is not
// handed on either: its frames are told with the decryption's result.
TEST_F(CloudPlay, FramesOfAKeyNeverGivenAreNotHandedOn)
{
    const VQ_CLOUD_TIME day18 = streams::PackCloudTime({2026, 3, 18, 10, 0, 10, 1});
    int result = 1;
    ASSERT_EQ(vqCloudStartPlay(kCamera, day18, &result), 0);
    ASSERT_TRUE(testing_support::WaitUntil([&] { return got_.Count(streams::kCloudEventSegmentEnd) == 1; }));
    ASSERT_TRUE(testing_support::WaitUntil(
        [&] { return got_.Count(streams::QNPS_RETURN_VAL_NEED_TMP_CODE) == kFramesPerSegment; }));
    EXPECT_EQ(vqStopPlayCloud(), 0);
    EXPECT_EQ(got_.Frames(), 0) << "scrambled frames were handed on";
}

// Transfers that fail for other reasons than a refusal: a server error is
// retried with back-off, a 400 first fetches credentials anew; either way
// the play stops before the segment and tells its moment, and fetches
// nothing after it.
TEST_F(CloudPlay, FailingTransfersAreRetriedThenTold)
{
    cloud_test::TempFolder peer;
    const cloud_test::PeerProcess server("/usr/bin/python3 " +
                                             Quote(cloud_test::SourcePath("tools/cloudsim/status_server.py")) + " " +
                                             Quote(peer.Folder()),
                                         peer.File("port.txt"), 30);
    ASSERT_TRUE(server.Ready()) << "the status server did not start";
    const std::string endpoint = "http://127.0.0.1:" + cloud_test::ReadFile(peer.File("port.txt"));
    // A complete index on disk: no index transfer, only the two segments.
    const std::string index = streams_test::CompleteDayIndex({kSlots[0], kSlots[1]});
    const VQ_CLOUD_TIME day20 = streams::PackCloudTime({2026, 3, 20, 10, 0, 10, 1});
    struct Case {
        int status;
        int32_t camera;
        int credentialRequests;
    };
    for (const Case c : {Case{500, 81, 1}, Case{400, 82, 2}}) {
        SCOPED_TRACE(c.status);
        const std::string store = peer.File("store" + std::to_string(c.status) + ".txt");
        cloud_test::WriteFile(store, "endpoint=" + endpoint + "\nregion=us-east-1\nbucket=status\nprefix=" +
                                         std::to_string(c.status) +
                                         "\naccess_key=AKIAEXAMPLEKEY000001\nsecret_key=example\ntoken=t\n");
        ASSERT_NO_FATAL_FAILURE(SignIn(store));
        const std::string folder = local_.Folder() + "Cloud/" + std::to_string(c.camera) + "/";
        ASSERT_TRUE(platform::MakeDirectories(folder));
        cloud_test::WriteFile(qn_cloud::DayIndexFileName(folder, 2026, 3, 20), index);
        int result = 1;
        ASSERT_EQ(vqCloudStartPlay(c.camera, day20, &result), 0);
        ASSERT_TRUE(testing_support::WaitUntil([&] { return got_.Count(streams::kCloudEventSegmentLost) == 1; }));
        EXPECT_EQ(got_.Frames(), 0);
        EXPECT_EQ(got_.Count(streams::kCloudEventSegmentEnd), 0);
        EXPECT_EQ(got_.Count(streams::kCloudEventAllDownloaded), 0);
        EXPECT_EQ(CredentialRequests(), c.credentialRequests);
        EXPECT_EQ(vqStopPlayCloud(), 0);
        EXPECT_EQ(vqCloudStopDown(), 0);
        std::lock_guard<std::mutex> hold(got_.mutex);
        EXPECT_EQ(got_.lostSeconds, std::vector<int>{10 * 3600}) << "the first segment's moment, 10:00:00";
        got_.events.clear();
        got_.lostSeconds.clear();
        got_.lostTexts.clear();
    }
}

TEST_F(CloudPlay, APastDaysIndexAnswersFromDiskOnlyWithTheCompletionMark)
{
    const std::string local = qn_cloud::DayIndexFileName(CameraFolder(), 2026, 3, 14);
    int result = 1;
    VQ_CLOUD_FILE* page = nullptr;
    int count = 0;
    ASSERT_EQ(vqCloudSearchFile(kCamera, kDay14, &result), 0);
    ASSERT_EQ(vqCloudGetFileList(kCamera, 1, &page, &count, &result), 0);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(qn_cloud::ReadDayIndexCompletionMark(local), 1) << "fetched after its day: complete";

    // A marked copy on disk is trusted: its single segment is the answer.
    std::string index = streams_test::CompleteDayIndex({3605});
    cloud_test::WriteFile(local, index);
    ASSERT_EQ(vqCloudSearchFile(kCamera, kDay14, &result), 0);
    ASSERT_EQ(vqCloudGetFileList(kCamera, 1, &page, &count, &result), 0);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(std::string(page[0].name), CameraFolder() + SegmentName(14, 3605));

    // Without the mark it may have been fetched while the day still ran.
    index[15] = '0';
    cloud_test::WriteFile(local, index);
    ASSERT_EQ(vqCloudSearchFile(kCamera, kDay14, &result), 0);
    ASSERT_EQ(vqCloudGetFileList(kCamera, 1, &page, &count, &result), 0);
    EXPECT_EQ(count, 3) << "fetched again from the store";
    EXPECT_EQ(qn_cloud::ReadDayIndexCompletionMark(local), 1);
}

TEST_F(CloudPlay, StartsAndStopsInAnyOrderJoinEveryThread)
{
    int result = 1;
    ASSERT_EQ(vqCloudStartPlay(kCamera, kDay14, &result), 0);
    // A new play while one runs restarts it.
    ASSERT_EQ(vqCloudStartPlay(kCamera, kDay14, &result), 0);
    EXPECT_TRUE(testing_support::WaitUntil([&] { return testing_support::ThreadCount() == baseline_ + 4; }))
        << testing_support::ThreadCount() - baseline_ << " threads more than before";
    EXPECT_EQ(vqStopPlayCloud(), 0);
    EXPECT_TRUE(testing_support::WaitUntil([&] { return testing_support::SettledThreadCount() == baseline_ + 1; }))
        << "the download thread stays, idle";
    EXPECT_EQ(vqCloudStopDown(), 0);
    EXPECT_EQ(testing_support::SettledThreadCount(), baseline_);
    // Destroyed while playing: the player joins its threads first.
    ASSERT_EQ(vqCloudStartPlay(kCamera, kDay14, &result), 0);
    ASSERT_TRUE(testing_support::WaitUntil([&] { return got_.Frames() > 0; }));
    vqCloudDestroy();
    EXPECT_EQ(testing_support::SettledThreadCount(), baseline_);
    EXPECT_EQ(vqStopPlayCloud(), 7);
}

} // namespace
