// A reader's callbacks that cut the file being read short as the first
// video frame comes: every sample that lies past the cut then fails to
// read, as on a disk that lost the file's end while it played.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "formats/QnMp4Helper/mp4_box_builder.h"
#include "formats/QnMp4Helper/mp4_file_reader.h"
#include "formats/QnMp4Helper/mp4_frame_types.h"
#include "formats/QnMp4Helper/mp4_read_clock.h"
#include "support/daily_log.h"
#include "support/stepping_clock.h"
#include "support/wait_until.h"

namespace mp4_test {

struct CutShortFile {
    std::string path;
    uint64_t cutAt = 0; // the file's length after the cut
    std::atomic<int> video{0}, audio{0}, ended{0};

    static int OnFrame(uint8_t*, int, int code, QnMp4ReadTime*, void* user)
    {
        auto* self = static_cast<CutShortFile*>(user);
        if (code == QN_MP4_STREAM_FRAME_TYPE_AAC) {
            ++self->audio;
        } else if (self->video++ == 0) {
            std::filesystem::resize_file(self->path, self->cutAt);
        }
        return 1;
    }
    static void OnEvent(int code, int, void* user)
    {
        if (code == MP4_EVENT_READ_END) ++static_cast<CutShortFile*>(user)->ended;
    }
};

// How a reader met a recording of 50 pictures cut short as its first came:
// the daily log once it had told that the 49 after the cut could not be
// read, how many pictures came, and where the second one lay.
struct CutPlay {
    std::string log;
    int video = 0;
    qn_mp4::SampleRef second{};
};

using StartRead = bool (*)(const char* path, QnMp4FrameCallback frameCallback, void* frameUser,
                           QnMp4EventCallback eventCallback, void* eventUser);

// Plays `path` with a reader's start and stop calls (the reader's clock
// stepped, so that the retries past the cut take no time), cutting the file
// just before its second picture; a step that fails fails the test.
inline void PlayCutBeforeSecondPicture(const std::string& data, const std::string& path, StartRead start,
                                       const std::function<bool()>& stop, CutPlay* out)
{
    qn_mp4::Mp4FileReader tables;
    ASSERT_EQ(tables.Open(path), qn_mp4::Mp4FileReader::OpenResult::kOpened);
    const qn_mp4::TrackInfo* video = tables.Movie().FindTrack(qn_mp4::FourCC("vide"));
    ASSERT_NE(video, nullptr);
    ASSERT_EQ(video->samples.size(), 50u);
    out->second = video->samples[1];

    testing_support::SteppingClock clock;
    qn_mp4::SetReadClock(&clock);
    CutShortFile cut;
    cut.path = path;
    cut.cutAt = out->second.offset;
    const bool started = start(path.c_str(), &CutShortFile::OnFrame, &cut, &CutShortFile::OnEvent, &cut);
    EXPECT_TRUE(started);
    if (started) {
        EXPECT_TRUE(testing_support::WaitUntil([&cut] { return cut.ended.load() >= 1; }));
        const std::string total = path + ": 49 video samples could not be read";
        EXPECT_TRUE(testing_support::WaitUntil([&] {
            return testing_support::DailyLogText(data).find(total) != std::string::npos;
        })) << total;
        EXPECT_TRUE(stop());
    }
    qn_mp4::SetReadClock(nullptr);
    out->video = cut.video.load();
    out->log = testing_support::DailyLogText(data);
}

// The line the daily log gives the second picture of a file cut before it.
inline std::string SecondPictureCutLine(const std::string& path, const qn_mp4::SampleRef& second)
{
    return path + ": video sample 2 cannot be read: a short read at " + std::to_string(second.offset) + ": 0 of " +
           std::to_string(second.size) + " bytes\n";
}

} // namespace mp4_test
