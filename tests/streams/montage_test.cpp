/*
 * Drives the Montage class through its public calls and checks what comes back: return codes,
 * message texts, events, information items and the lens state that InspectSource reads. Platform
 * joins a created montage to a Recorder, which the module and event callbacks fill. A test adds a
 * source, sets it up with controls or plays it and feeds it a buffer, then looks up the results.
 * No source is played with a cache here, and events are read right after the input call, without
 * waiting. Lens records are laid out byte by byte in some tests and made with ffmpeg and a fixture
 * tool in others.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ptzlink/qn_ptzlink.h"
#include "stream_fixture.h"
#include "streams/mont_platform.h"
#include "streams/montage.h"
#include "support/installed_tools.h"
#include "support/temp_folder.h"

namespace {

using namespace streams;
using Bytes = std::vector<uint8_t>;

// Keeps messages and events in order of arrival. It has no lock: the tests expect the callbacks to
// have run by the time the Montage call returns.
struct Recorder {
    std::vector<std::pair<int, std::string>> messages;
    struct Event {
        int kind;
        std::string item;
        uint64_t value;
        std::vector<uint32_t> words; // the record behind an address, three words
    };
    std::vector<Event> events;

    static void OnModule(int, int kind, const char* text, void* self, void*)
    {
        static_cast<Recorder*>(self)->messages.emplace_back(kind, text);
    }
    static void OnEvent(int, int kind, uint32_t low, uint32_t high, const char* item, void* self, void*)
    {
        // The two halves form one 64-bit value, which is either a plain number, as for
        // "frame_time", or the address of a record.
        Event event{kind, item, uint64_t{low} | uint64_t{high} << 32, {}};
        std::string name = item;
        // For these three items the value is an address. The words are copied inside the callback,
        // so a test does not depend on how long the record stays valid. For other items `words`
        // stays empty.
        if (name == "pano_circle" || name == "ptz_video" || name == "UI32,UI32,UI32") {
            const auto* words = reinterpret_cast<const uint32_t*>(static_cast<uintptr_t>(event.value));
            event.words.assign(words, words + 3);
        }
        static_cast<Recorder*>(self)->events.push_back(event);
    }
    // Searches every message since the platform was made, and no test empties the list. A check
    // that something was not said must therefore come before the step that says it.
    bool Said(const std::string& text) const
    {
        for (const auto& message : messages) {
            if (message.second.find(text) != std::string::npos) return true;
        }
        return false;
    }
    // Returns the first event whose item matches exactly, or null. The pointer leads into
    // `events`, so it is no longer valid once the list is cleared or grows.
    const Event* Find(const std::string& item) const
    {
        for (const Event& event : events) {
            if (event.item == item) return &event;
        }
        return nullptr;
    }
};

// Reinterprets the bits instead of converting the number: 0x3F800000 gives 1.0, where a cast would
// give about a billion. The copy avoids reading an integer through a float pointer.
float AsFloat(uint32_t bits)
{
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// A created montage with both callbacks connected to its recorder. The constructor uses EXPECT
// because the ASSERT macros return from the function, which a constructor does not allow.
struct Platform {
    Montage montage;
    Recorder recorder;
    Platform()
    {
        EXPECT_EQ(montage.qn_mp_Create(), 1);
        montage.qn_mp_SetCallBack(&Recorder::OnModule, &recorder, nullptr);
        montage.qn_mp_SetEventCallBack(&Recorder::OnEvent, &recorder, nullptr);
    }
    std::string Info(int id, const char* name)
    {
        // The preset text shows what a failing call did with the buffer: "(failed:untouched)"
        // means it wrote nothing, "(failed:)" that it stored an empty text.
        char text[64] = "untouched";
        if (montage.qn_mp_GetInfo(id, name, text, sizeof text) == 0) return "(failed:" + std::string(text) + ")";
        return text;
    }
    LensState Lens(int id)
    {
        // Zeroed first, so if InspectSource fails the caller gets zeros along with the failed
        // expectation.
        LensState lens{};
        std::size_t cache = 0;
        EXPECT_TRUE(InspectSource(montage.Handle(), id, &lens, &cache));
        return lens;
    }
    // Zero is also what a source without a cache reports, as after "buff_cache_size" "0".
    std::size_t CacheSize(int id)
    {
        LensState lens{};
        std::size_t cache = 0;
        EXPECT_TRUE(InspectSource(montage.Handle(), id, &lens, &cache));
        return cache;
    }
};

TEST(Montage, SixteenPlatformsAndFourSourcesAtMost)
{
    {
        // The inner scope matters: these montages occupy all the platform slots, and must be gone
        // before `p` below can be created.
        std::vector<std::unique_ptr<Montage>> all;
        for (int i = 0; i < kMontPlatforms; ++i) {
            all.push_back(std::make_unique<Montage>());
            ASSERT_EQ(all.back()->qn_mp_Create(), 1);
            EXPECT_EQ(all.back()->Handle(), i);
        }
        Montage seventeenth;
        EXPECT_EQ(seventeenth.qn_mp_Create(), 0);
        EXPECT_EQ(seventeenth.Handle(), -1);
        EXPECT_EQ(seventeenth.qn_mp_AddSource("single", "h264&g711a"), -1);
        // Destroying the fourth montage leaves slot 3 as the only free one, so the montage that
        // was refused before now gets handle 3.
        all[3]->qn_mp_Destroy();
        EXPECT_EQ(seventeenth.qn_mp_Create(), 1);
        EXPECT_EQ(seventeenth.Handle(), 3);
    }

    Platform p;
    // Sources get the ids 0 to 3 in this order. The type text is accepted in upper case, while the
    // source names looked up below are case-sensitive.
    for (const char* name : {"single", "streamparse", "streamfileid", "fourth"}) {
        EXPECT_GE(p.montage.qn_mp_AddSource(name, "H264&G711A"), 0);
    }
    EXPECT_EQ(p.montage.qn_mp_AddSource("fifth", "jpeg"), -1);
    EXPECT_TRUE(p.recorder.Said(" Add to the limit on the number of data source."));
    EXPECT_EQ(p.montage.qn_mp_FindSource("streamparse"), 1);
    EXPECT_EQ(p.montage.qn_mp_FindSource("StreamParse"), -1);
    EXPECT_STREQ(p.montage.qn_mp_GetSourceName(2), "streamfileid");
    // Removing source 1 leaves a gap and does not renumber the others. The next source added takes
    // id 1.
    EXPECT_EQ(p.montage.qn_mp_RemoveSource(1), 1);
    EXPECT_EQ(p.montage.qn_mp_GetSourceName(1), nullptr);
    EXPECT_EQ(p.montage.qn_mp_RemoveSource(7), 0);
    EXPECT_TRUE(p.recorder.Said(" Illegal source ID."));
    EXPECT_EQ(p.montage.qn_mp_AddSource("a_name_longer_than_fifteen", "g711a"), 1) << "the lowest empty slot";
    // Only the first 15 of the 26 characters are kept.
    EXPECT_STREQ(p.montage.qn_mp_GetSourceName(1), "a_name_longer_t");
}

TEST(Montage, PanoramaControlsAndInformationItems)
{
    Platform p;
    int id = p.montage.qn_mp_AddSource("single", "camera_01");
    // The command name is accepted in upper case too. 24576 is 6 << 12.
    ASSERT_EQ(p.montage.qn_mp_Ctrl(id, "PANO_TYPE", "24576"), 1); // bits 12-19 hold 6
    EXPECT_EQ(p.Lens(id).width, 1920);
    EXPECT_EQ(p.Lens(id).height, 1080);
    ASSERT_EQ(p.montage.qn_mp_Ctrl(id, "pano_type", "45056"), 1); // 11: any other size
    EXPECT_EQ(p.Lens(id).width, 640);
    EXPECT_EQ(p.Info(id, "pano_type"), "45056");

    EXPECT_EQ(p.Info(id, "pano_typeex"), "(failed:untouched)") << "unknown yet";
    // nibble 2 layout: width 256 x 8, aspect 3 / 4, radius 500 x 4, lens type 1, lens number 2
    uint64_t code = 2 | 4ull << 4 | 3ull << 9 | 256ull << 14 | 500ull << 25 | 1ull << 36 | 2ull << 39;
    ASSERT_EQ(p.montage.qn_mp_Ctrl(id, "pano_typeex", std::to_string(code).c_str()), 1);
    // Traced from the code: the width is 256 x 8 = 2048, the height 2048 x 3 / 4 = 1536, the
    // radius 500 x 4 = 2000, and the horizontal centre half the width, 1024.
    LensState lens = p.Lens(id);
    EXPECT_EQ(lens.width, 2048);
    EXPECT_EQ(lens.height, 1536);
    EXPECT_EQ(lens.lensType, 1);
    EXPECT_EQ(lens.lensNumber, 2);
    EXPECT_FLOAT_EQ(lens.radius, 2000);
    EXPECT_FLOAT_EQ(lens.centerX, 1024);
    EXPECT_EQ(p.Info(id, "pano_typeex"), std::to_string(code));
    EXPECT_EQ(p.Info(id, "pano_radius"), "2000.000000");

    // A radius already set keeps centre and radius.
    ASSERT_EQ(p.montage.qn_mp_Ctrl(id, "pano_centerx", "1000.5"), 1);
    // On a fresh lens this code would give a radius of 100 x 4 = 400 and a centre of 512. Here
    // only the size follows it, with a width of 128 x 8 = 1024.
    uint64_t other = 2 | 1ull << 4 | 1ull << 9 | 128ull << 14 | 100ull << 25;
    ASSERT_EQ(p.montage.qn_mp_Ctrl(id, "pano_typeex", std::to_string(other).c_str()), 1);
    EXPECT_FLOAT_EQ(p.Lens(id).radius, 2000);
    EXPECT_FLOAT_EQ(p.Lens(id).centerX, 1000.5f);
    EXPECT_EQ(p.Lens(id).width, 1024);
    // A zero aspect denominator is refused.
    uint64_t flat = 2 | 0ull << 4 | 3ull << 9 | 256ull << 14;
    // The refused code would have set a width of 2048. The width of 1024 found further down shows
    // that it changed nothing.
    EXPECT_EQ(p.montage.qn_mp_Ctrl(id, "pano_typeex", std::to_string(flat).c_str()), 0);
    EXPECT_TRUE(p.recorder.Said(" Illegal parameter."));

    ASSERT_EQ(p.montage.qn_mp_Ctrl(id, "pano_tilt", "12.5"), 1);
    EXPECT_EQ(p.Info(id, "pano_tilt"), "12.500000");
    // Rotate has not been set, and 60001 is how an unknown angle reads.
    EXPECT_EQ(p.Info(id, "pano_rotate"), "60001.000000");
    EXPECT_EQ(p.montage.qn_mp_Ctrl(id, "pano_zoom", "1"), 0);
    // Trailing letters make the whole number invalid; the leading 12 is not taken.
    EXPECT_EQ(p.montage.qn_mp_Ctrl(id, "pano_tilt", "12a"), 0);
    // The unknown value goes through the arithmetic like a real one: 600.01 - 180 = 420.01, shown
    // with one decimal.
    EXPECT_EQ(p.Info(id, "ptz_top_tilt"), "420.0") << "60001 hundredths less 180 degrees";
    EXPECT_EQ(p.Info(id, "old_velmor"), "n");
    EXPECT_EQ(p.Info(id, "no_such_item"), "(failed:)") << "an unknown item fails with an empty text";
    // The refusal depends on the size of the buffer: 16 bytes are too few here, while the 64 that
    // Info passes are accepted.
    char tiny[16];
    EXPECT_EQ(p.montage.qn_mp_GetInfo(id, "pano_type", tiny, sizeof tiny), 0);

    // The message shows the command in lower case, so names are folded before they are looked up.
    // For a known command with a bad value, as below, the message names the value instead.
    EXPECT_EQ(p.montage.qn_mp_Ctrl(id, "Frobnicate", "1"), 0);
    EXPECT_TRUE(p.recorder.Said("< frobnicate > Nonsupport command."));
    EXPECT_EQ(p.montage.qn_mp_Ctrl(id, "union_nal", "maybe"), 0);
    EXPECT_TRUE(p.recorder.Said("< maybe > Nonsupport command."));
    EXPECT_EQ(p.montage.qn_mp_Ctrl(id, "union_nal", "y"), 1);
    EXPECT_EQ(p.montage.qn_mp_Ctrl(id, "audio_samplerate", "44100"), 1);

    // "clear" "v0_que" keeps the lens fields and the cache; "pano_info" clears the lens.
    ASSERT_EQ(p.montage.qn_mp_Ctrl(id, "buff_cache_size", "1000"), 1);
    EXPECT_EQ(p.CacheSize(id), 1048576u);
    ASSERT_EQ(p.montage.qn_mp_Ctrl(id, "clear", "v0_que"), 1);
    EXPECT_EQ(p.Lens(id).width, 1024);
    EXPECT_EQ(p.CacheSize(id), 1048576u);
    ASSERT_EQ(p.montage.qn_mp_Ctrl(id, "clear", "pano_info"), 1);
    // Unknown has two forms: kUnknown16 in the size fields and 60001 in the angles.
    EXPECT_EQ(p.Lens(id).width, kUnknown16);
    EXPECT_EQ(p.Info(id, "pano_tilt"), "60001.000000");
    ASSERT_EQ(p.montage.qn_mp_Ctrl(id, "buff_cache_size", "0"), 1);
    EXPECT_EQ(p.CacheSize(id), 0u);
    EXPECT_EQ(p.montage.qn_mp_Ctrl(id, "clear", "cache"), 0) << "no cache to clear";
}

TEST(Montage, PlayPauseAndInputStates)
{
    Platform p;
    int id = p.montage.qn_mp_AddSource("single", "h264/avc");
    Bytes alaw(160, 0xD5);
    // A new source starts out paused, so it refuses input until qn_mp_Play is called.
    EXPECT_EQ(p.montage.qn_mp_InputData(id, alaw.data(), 160, "audio_g711a_single"), 0);
    EXPECT_TRUE(p.recorder.Said(" Engine has been paused."));
    // Pausing a source that is not playing succeeds, but without a message.
    EXPECT_EQ(p.montage.qn_mp_Pause(id), 1);
    EXPECT_FALSE(p.recorder.Said("Engine paused")) << "only a playing source reports its pause";
    ASSERT_EQ(p.montage.qn_mp_Play(id), 1);
    EXPECT_TRUE(p.recorder.Said("Engine played."));
    EXPECT_EQ(p.montage.qn_mp_InputData(id, alaw.data(), 160, "audio_g711a_single"), 1);
    // Buffer type names are case-sensitive, unlike command names.
    EXPECT_EQ(p.montage.qn_mp_InputData(id, alaw.data(), 160, "Audio_G711a_Single"), 0);
    EXPECT_TRUE(p.recorder.Said(" Illegal buff type."));
    EXPECT_EQ(p.montage.qn_mp_InputData(id, nullptr, 0, "audio_g711a_single"), 0);
    EXPECT_TRUE(p.recorder.Said(" No input data."));
    // The same filler bytes are refused as H.264 video; they contain no start code.
    EXPECT_EQ(p.montage.qn_mp_InputData(id, alaw.data(), 160, "video_h264_qn1"), 0);
    EXPECT_TRUE(p.recorder.Said(" Input buff failed."));
    ASSERT_EQ(p.montage.qn_mp_Pause(id), 1);
    EXPECT_TRUE(p.recorder.Said("Engine paused"));
    // The value is four raw bytes, not digits. Read as text it would end after the first byte.
    EXPECT_EQ(p.montage.qn_mp_Ctrl(id, "audio_synid_qn2", "\x05\x00\x00\x00"), 1);
}

TEST(Montage, LensBlocksForRecordingReadThroughTheLinkageLibrarysRecord)
{
    Platform p;
    int id = p.montage.qn_mp_AddSource("single", "camera_02");
    const uint8_t* block = nullptr;
    int size = 0;
    EXPECT_EQ(p.montage.qn_mp_GetLensBlock(id, &block, &size), 0) << "no lens type yet";
    // A PTZ lens: lens type 0 in the "pano_typeex" layout.
    uint64_t code = 2 | 16ull << 4 | 9ull << 9 | 240ull << 14;
    ASSERT_EQ(p.montage.qn_mp_Ctrl(id, "pano_typeex", std::to_string(code).c_str()), 1);
    ASSERT_EQ(p.montage.qn_mp_GetLensBlock(id, &block, &size), 1);
    // A PTZ lens gives a block of 32 bytes; the panorama lens in the ffmpeg test gives 48.
    ASSERT_EQ(size, 32);
    _qnpl_ptz_jpg_tail_ tail;
    std::memcpy(&tail, block, sizeof tail);
    EXPECT_EQ(tail.word1, code);
    EXPECT_EQ(tail.word0 & 0x3FF, 2u);
    EXPECT_NE(static_cast<uint32_t>(tail.host[0]), 0u) << "the packed date of now stands in for a frame time";
}

TEST(Montage, NoSecurityEventWhenTheUnitSaysProtectedButCarriesNoFlag)
{
    // A "QT" record with security bits 3 in its flags, a zero security flag
    // and the further flag clear; type code nibble 4 with a lens type of 5.
    Bytes unit(72, 0x55);
    const uint8_t head[] = {0, 0, 0, 1, 0x06, 0xF0, 64, 'Q', 'T'};
    std::memcpy(unit.data(), head, sizeof head);
    unit[71] = 0x80;
    const uint32_t flags = 3u << 3;
    std::memcpy(unit.data() + 19, &flags, 4);
    std::memset(unit.data() + 31, 0, 8);
    // The nibble 4 layout places its fields differently from nibble 2: lens type 5 at bit 4,
    // aspect 9 / 16, and a width of 160 x 8 = 1280, so the height is 720. The ranges are in tenths
    // of a degree: 1800 is 180.0 and 900 is 90.0.
    const uint64_t code = 4 | 5ull << 4 | 16ull << 13 | 9ull << 18 | 160ull << 23 | 1800ull << 34 | 900ull << 45;
    std::memcpy(unit.data() + 39, &code, 8);
    // Pan is in tenths, so 1234 is 123.4. Tilt is in tenths with 180 added, so 2000 means 200.0 -
    // 180 = 20.0.
    const uint64_t ptz = 1234 | 2000ull << 12 | 100ull << 24 | 10ull << 36;
    std::memcpy(unit.data() + 55, &ptz, 8);
    Bytes idr = {0, 0, 0, 1, 0x65, 0x88, 0x84, 0x21};
    unit.insert(unit.end(), idr.begin(), idr.end());

    Platform p;
    int id = p.montage.qn_mp_AddSource("single", "camera_02");
    p.montage.qn_mp_Play(id);
    ASSERT_EQ(p.montage.qn_mp_InputData(id, unit.data(), static_cast<int>(unit.size()), "video_h264_single"), 1);
    ASSERT_NE(p.recorder.Find("no_security"), nullptr);
    const Recorder::Event* video = p.recorder.Find("ptz_video");
    ASSERT_NE(video, nullptr);
    EXPECT_FLOAT_EQ(AsFloat(video->words[0]), 123.4f);
    EXPECT_FLOAT_EQ(AsFloat(video->words[1]), 20.0f);
    EXPECT_FLOAT_EQ(AsFloat(video->words[2]), 10.0f);
    LensState lens = p.Lens(id);
    EXPECT_EQ(lens.width, 1280);
    EXPECT_EQ(lens.height, 720);
    EXPECT_EQ(lens.lensType, 5);
    EXPECT_FLOAT_EQ(lens.panRange, 180.0f);
    EXPECT_FLOAT_EQ(lens.tiltRange, 90.0f);
    EXPECT_EQ(p.recorder.Find("frame_time"), nullptr) << "no frame time in this record";

    // A PTZ position afterwards moves the PTZ values and raises ptz_video for a PTZ lens.
    p.recorder.events.clear();
    // Same framing as above with a payload of 12 bytes at 7 to 18, so the closing 0x80 sits at 19
    // and the position word fills the last four payload bytes.
    Bytes position(20, 0x55);
    const uint8_t qj[] = {0, 0, 0, 1, 0x06, 0xF0, 12, 'Q', 'J', 0x01, 0x02};
    std::memcpy(position.data(), qj, sizeof qj);
    // Pan 900 is 90.0 degrees and tilt 1900 is 190.0 - 180 = 10.0.
    const uint32_t word = 900 | 1900u << 12;
    std::memcpy(position.data() + 15, &word, 4);
    position[19] = 0x80;
    ASSERT_EQ(p.montage.qn_mp_InputData(id, position.data(), static_cast<int>(position.size()), "video_h264_single"), 1);
    ASSERT_NE(p.recorder.Find("ptz_video"), nullptr);
    ASSERT_NE(p.recorder.Find("frame_time"), nullptr);
    EXPECT_EQ(p.recorder.Find("frame_time")->kind, 5);
    EXPECT_EQ(p.Info(id, "ptz_video_cur_pan"), "90.000000");
    EXPECT_EQ(p.Info(id, "ptz_video_cur_tilt"), "10.000000");
}

// A record in the stream is treated more leniently than the "pano_typeex" control, which refuses a
// zero denominator: the width and lens type are still taken over and only the height is marked
// unknown.
TEST(Montage, AZeroAspectDenominatorLeavesTheHeightUnknown)
{
    // A "Q3" record of nibble 2 with a zero denominator and no frame time.
    Bytes unit(72, 0x55);
    const uint8_t head[] = {0, 0, 0, 1, 0x06, 0xF0, 64, 'Q', '3'};
    std::memcpy(unit.data(), head, sizeof head);
    unit[71] = 0x80;
    const uint32_t flags = 0;
    std::memcpy(unit.data() + 19, &flags, 4);
    // Sizes are in units of 4 and positions in units of 8: 40 x 4 = 160 and 10 x 4 = 40, at 12 x 8
    // = 96 and 6 x 8 = 48.
    const uint8_t osd[] = {40, 10, 12, 6}; // 160 x 40 at 96, 48
    std::memcpy(unit.data() + 23, osd, 4);
    const uint64_t code = 2 | 0ull << 4 | 3ull << 9 | 160ull << 14 | 1ull << 36;
    std::memcpy(unit.data() + 39, &code, 8);

    Platform p;
    int id = p.montage.qn_mp_AddSource("single", "camera_01");
    p.montage.qn_mp_Play(id);
    ASSERT_EQ(p.montage.qn_mp_InputData(id, unit.data(), static_cast<int>(unit.size()), "video_h264_single"), 1);
    LensState lens = p.Lens(id);
    EXPECT_EQ(lens.width, 1280);
    EXPECT_EQ(lens.height, kUnknown16);
    EXPECT_EQ(lens.lensType, 1);
    EXPECT_EQ(lens.frameTime, 1573032u) << "lens number 0 without a frame time";
    EXPECT_EQ(p.Info(id, "time_osd_wid"), "160");
    EXPECT_EQ(p.Info(id, "time_osd_y"), "48");
    EXPECT_EQ(p.Info(id, "old_velmor"), "y");
    EXPECT_NE(p.recorder.Find("pano_circle"), nullptr);
    EXPECT_EQ(p.recorder.Find("frame_time"), nullptr);
}

TEST(MontageWithFfmpeg, LensRecordsAndSpsOfAStreamBecomeEventsAndItems)
{
    // Missing tools make the test fail; it is not skipped.
    ASSERT_TRUE(testing_support::Installed({"ffmpeg", "python3"}));
    testing_support::TempFolder folder;
    const std::string plain = streams_test::MakeStream(
        folder.Path(), "t", "-f lavfi -i testsrc2=size=1280x720:rate=15 -frames:v 3 -pix_fmt yuv420p -c:v libx264 "
                            "-preset ultrafast");
    ASSERT_FALSE(plain.empty());
    // A panorama record: 2048 x 1536 (nibble 2), centre offsets 300 and 200,
    // radius 700 x 2, tilt field 60 (30 degrees), rotate 45, a frame time.
    const std::string sei = folder.Path() + "/q3.bin";
    auto made = streams_test::RunFixture("sei 3 " + sei + " nibble=2 width=2048 num=3 den=4 lens_type=1 lens_number=2 "
                                         "off_x=300 off_y=200 radius2=700 tilt7=60 rotate9=45 time=1 "
                                         "time_value=0x69ABCDEF");
    ASSERT_EQ(made.exitCode, 0) << made.output;
    const std::string injected = folder.Path() + "/with_sei.h264";
    ASSERT_EQ(streams_test::RunFixture("inject " + plain + " " + injected + " " + sei).exitCode, 0);
    Bytes stream = streams_test::ReadFile(injected);

    Platform p;
    int id = p.montage.qn_mp_AddSource("single", "h264&g711a");
    ASSERT_EQ(p.montage.qn_mp_Play(id), 1);
    ASSERT_EQ(p.montage.qn_mp_InputData(id, stream.data(), static_cast<int>(stream.size()), "video_h264_single"), 1);

    const Recorder::Event* size = p.recorder.Find("UI32,UI32,UI32");
    ASSERT_NE(size, nullptr);
    // ffprobe measures the stream independently and prints the rate as a fraction, here 15/1. The
    // expected text adds "/1" to the rate cut to an integer, so this comparison only works for
    // whole frame rates.
    auto probe = testing_support::RunCommand("ffprobe -v error -select_streams v -show_entries "
                                             "stream=width,height,r_frame_rate -of csv=p=0 " + plain);
    EXPECT_EQ(testing_support::Chomp(probe.output), std::to_string(size->words[0]) + "," +
                                                        std::to_string(size->words[1]) + "," +
                                                        std::to_string(static_cast<int>(AsFloat(size->words[2]))) + "/1");
    const Recorder::Event* circle = p.recorder.Find("pano_circle");
    ASSERT_NE(circle, nullptr);
    // Offsets count in steps of 2 around a bias of 510, so 255 would mean centred. Here x is 1024
    // + 600 - 510 = 1114, the same value that "pano_centerx" reports below, and y is 768 + 400 -
    // 510 = 658.
    EXPECT_FLOAT_EQ(AsFloat(circle->words[0]), 1024 + 300 * 2 - 510);
    EXPECT_FLOAT_EQ(AsFloat(circle->words[1]), 768 + 200 * 2 - 510);
    EXPECT_FLOAT_EQ(AsFloat(circle->words[2]), 1400);
    ASSERT_NE(p.recorder.Find("pano_tilt+90"), nullptr);
    // This event carries a plain number: the 30 degrees of tilt plus 90.
    EXPECT_EQ(p.recorder.Find("pano_tilt+90")->value, 120u);
    ASSERT_NE(p.recorder.Find("frame_time"), nullptr);
    EXPECT_EQ(p.recorder.Find("frame_time")->value, 0x69ABCDEFu);
    EXPECT_NE(p.recorder.Find("pano_video"), nullptr);
    EXPECT_EQ(p.Info(id, "pano_centerx"), "1114.000000");
    EXPECT_EQ(p.Info(id, "pano_tilt"), "30.000000");
    EXPECT_EQ(p.Info(id, "pano_rotate"), "45.000000");
    EXPECT_EQ(p.Info(id, "ori_wid"), "2048");
    EXPECT_EQ(p.Info(id, "ori_hei"), "1536");
    EXPECT_EQ(p.Info(id, "old_velmor"), "n");

    // The lens block for recording carries what was taken over.
    const uint8_t* block = nullptr;
    int blockSize = 0;
    ASSERT_EQ(p.montage.qn_mp_GetLensBlock(id, &block, &blockSize), 1);
    ASSERT_EQ(blockSize, 48);
    PanoramaBlockValues values = ReadPanoramaBlock(block);
    EXPECT_EQ(values.frameTime, 0x69ABCDEFu);
    // The block holds the record's own units, not the converted pixels: the offset is 300 again,
    // not 1114, and the radius 700, not 1400.
    EXPECT_EQ(values.circleWord & 0x1FF, 300u);
    EXPECT_EQ(values.circleWord >> 18, 700u);
    EXPECT_FLOAT_EQ(values.tilt, 30);
}

TEST(MontageWithFfmpeg, JpegWithAPtzBlockRaisesItsEvents)
{
    ASSERT_TRUE(testing_support::Installed({"ffmpeg", "python3"}));
    testing_support::TempFolder folder;
    const std::string jpg = folder.Path() + "/s.jpg";
    const std::string tailed = folder.Path() + "/s_tail.jpg";
    ASSERT_EQ(testing_support::RunCommand("ffmpeg -v error -f lavfi -i testsrc=size=160x120 -frames:v 1 " + jpg).exitCode, 0);
    ASSERT_EQ(streams_test::RunFixture("append-tail " + jpg + " " + tailed +
                                       " 2 pan=123.4 ptz_tilt=-20 time=0x69ABCDEF type=0x1240040242").exitCode, 0);
    Bytes picture = streams_test::ReadFile(tailed);
    Platform p;
    int id = p.montage.qn_mp_AddSource("single", "jpeg");
    p.montage.qn_mp_Play(id);
    ASSERT_EQ(p.montage.qn_mp_InputData(id, picture.data(), static_cast<int>(picture.size()), "jpeg"), 1);
    // A picture raises "ptz_image" where a video unit raises "ptz_video", but its position is read
    // back through the same "ptz_video_cur" items.
    ASSERT_NE(p.recorder.Find("ptz_image"), nullptr);
    EXPECT_EQ(p.recorder.Find("ptz_image")->kind, 3);
    EXPECT_EQ(p.recorder.Find("frame_time")->value, 0x69ABCDEFu);
    // The nearest float to 123.4 prints as 123.400002 with six decimals; -20 is exact.
    EXPECT_EQ(p.Info(id, "ptz_video_cur_pan"), "123.400002");
    EXPECT_EQ(p.Info(id, "ptz_video_cur_tilt"), "-20.000000");
}

} // namespace
