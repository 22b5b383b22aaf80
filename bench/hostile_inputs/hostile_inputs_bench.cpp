// Hostile files, folders and answers through the program's own readers, one
// per run, so that each run's time and peak memory can be set against an
// empty run (measure.sh does, under /usr/bin/time -v):
//
//   hostile_inputs_bench make FOLDER        lays out every input in FOLDER
//   hostile_inputs_bench read KIND FOLDER [URL]
//
// KIND: empty (nothing read), lite_side_piece (a file of the own variant
// whose side table asks for 4 GiB a frame), four_tracks (a 2 GiB sparse
// recording whose four tracks each claim 16 Mi samples), two_gib_sample (one
// sample of 2 GiB), free_boxes (128 MiB of 8-byte boxes before the movie),
// fragmented (a recording whose samples lie in movie fragments), fifo_mp4,
// fifo_h264 and fifo_rec_info (a FIFO given as a recording, as a raw H.264
// file and as a card's "rec_info"), false_header (a card whose 10:00 ends
// in a key-frame header declaring 15 MiB, converted from 10:00 to 10:04),
// endless_answer (the four web look-ups against URL, a server whose answer
// never ends). Each read prints what the reader made of its input.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "app/camera_tables.h"
#include "app/http_get.h"
#include "formats/QnMp4Helper/mp4_lite_api.h"
#include "formats/QnMp4Helper/qn_mp4_coder.h"
#include "platform/text.h"
#include "streams/h264_file_reader.h"
#include "streams/tf_card_folder.h"
#include "streams/tf_convert.h"
#include "support/claimed_mp4.h"
#include "support/run_command.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

constexpr uint64_t kTwoGiB = uint64_t{2} << 30;

void WriteBytes(const std::string& path, const Bytes& bytes, std::ios::openmode mode = std::ios::trunc)
{
    std::ofstream(path, std::ios::binary | mode)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// A file of the own variant from its writer, one key frame with its side
// piece; the side table then asks for 4 GiB in front of it.
void WriteLiteFile(const std::string& path)
{
    const Bytes sps{0, 0, 0, 1, 0x67, 0x42, 0x00, 0x1E, 0x95, 0xA8, 0x28, 0x0F, 0x64};
    const Bytes pps{0, 0, 0, 1, 0x68, 0xCE, 0x38, 0x80};
    const Bytes key{0, 0, 0, 1, 0x65, 0x88, 0x84, 0x00, 0x33, 0xFF, 0xFE, 0xF6, 0xF0, 0xFE, 0x05, 0x36};
    const QnMp4FrameInfo picture{320, 240, 25};
    qn_MP4LiteStartWrite(path.c_str());
    qn_MP4LiteWriteFrame(sps.data(), int(sps.size()), QN_MP4_STREAM_FRAME_TYPE_SPS, nullptr);
    qn_MP4LiteWriteFrame(pps.data(), int(pps.size()), QN_MP4_STREAM_FRAME_TYPE_PPS, nullptr);
    qn_MP4LiteWriteFrame(key.data(), int(key.size()), QN_MP4_STREAM_FRAME_TYPE_I, &picture);
    qn_MP4LiteStopWrite();
    std::ifstream in(path, std::ios::binary);
    Bytes file((std::istreambuf_iterator<char>(in)), {});
    const char kSize[] = "size";
    auto at = std::search(file.begin(), file.end(), kSize, kSize + 4);
    if (at + 8 <= file.end()) std::fill_n(at + 4, 4, 0xFF);
    WriteBytes(path, file);
}

void Make(const std::string& folder)
{
    fs::create_directories(folder);
    WriteLiteFile(folder + "/lite_side_piece.mp4");
    using mp4_test::ClaimedTrack;
    mp4_test::WriteClaimedFile(folder + "/four_tracks.mp4",
                               {kTwoGiB, std::vector<ClaimedTrack>(4, ClaimedTrack{1u << 24, 128})});
    mp4_test::WriteClaimedFile(folder + "/two_gib_sample.mp4", {kTwoGiB + 4096, {ClaimedTrack{1, 0, {0x80000000u}}}});
    mp4_test::WriteClaimedFile(folder + "/free_boxes.mp4",
                               {129ull << 20, {ClaimedTrack{1, 16}}, mp4_test::FreeBoxes(std::size_t{1} << 24)});
    // A movie of no samples: a sound track beside the video, as the
    // recordings' reader wants them, and the samples in a fragment.
    mp4_test::WriteClaimedFile(
        folder + "/fragmented.mp4",
        {4096, {ClaimedTrack{}, ClaimedTrack{.handler = qn_mp4::FourCC("soun")}}, {}, mp4_test::MovieFragment(), true});
    fs::create_directories(folder + "/fifo_card/2024-05-01/10");
    testing_support::RunCommand("cd " + folder + " && mkfifo fifo.mp4 fifo.h264 fifo_card/rec_info");

    // A card of four recorded minutes from the stream fixture tool.
    const std::string raw = folder + "/source.raw.h264", video = folder + "/source.h264",
                      alaw = folder + "/source.alaw";
    const std::string tool = "python3 " OSTRELS_SOURCE_DIR "/tools/streamfix/stream_fixture.py";
    auto made = testing_support::RunCommand(
        "ffmpeg -v error -y -f lavfi -i testsrc=size=320x240:rate=25:duration=1 -pix_fmt yuv420p -c:v libx264 -g 25 "
        "-bf 0 -bsf:v h264_metadata=aud=insert -f h264 " +
        raw + " && " + tool + " four-byte " + raw + " " + video +
        " && ffmpeg -v error -y -f lavfi -i sine=f=440:sample_rate=8000:duration=1 -c:a pcm_alaw -f alaw " + alaw +
        " && " + tool + " tf-card " + video + " " + alaw + " " + folder + "/card 2024-05-01 10:00,10:01,10:02,10:03");
    if (made.exitCode != 0) std::fprintf(stderr, "the card was not made: %s\n", made.output.c_str());
    Bytes header{0, 0, 1, 0xFC};
    header.resize(12);
    for (int shift = 0; shift < 32; shift += 8) header.push_back(uint8_t((15u << 20) >> shift));
    WriteBytes(folder + "/card/2024-05-01/10/00.h264", header, std::ios::app);
}

// Plays a recording as the file play does: its first key frame is read for
// the password check, then the file is read until it ends, fails, or has
// played for five seconds.
void PlayRecording(const std::string& path)
{
    QnMp4Coder* coder = QnMp4Coder::getInstance();
    uint8_t* frame = nullptr;
    int length = 0;
    const int first = coder->readFirstIFrame(path.c_str(), &frame, &length);
    std::free(frame);
    static std::atomic<int> frames{0}, lastEvent{-1};
    coder->setFrameCallback([](uint8_t*, int, int, QnMp4ReadTime*, void*) { return ++frames, 1; }, nullptr);
    coder->setEventCallback([](int code, int, void*) { lastEvent = code; }, nullptr);
    const bool started = coder->startRead(path.c_str());
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (started && lastEvent.load() < 0 && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    coder->stopRead();
    std::printf("first key frame %d, started %d, frames %d, event %d\n", first, started ? 1 : 0, frames.load(),
                lastEvent.load());
}

void ConvertCard(const std::string& folder)
{
    streams::TfCardFolder card;
    streams::VQ_TF_CARD_INFO info{};
    card.Open((folder + "/card").c_str(), &info, "account");
    streams::TfConvertRequest request;
    request.cardFolder = card.Folder();
    request.year = 2024;
    request.month = 5;
    request.day = 1;
    request.startMinute = 600;
    request.endMinute = 604;
    request.outputFolder = folder;
    request.deviceId = "bench";
    int keyFrames = 0;
    request.recordCallback = [&keyFrames](int code) { keyFrames += code == 11; };
    std::atomic<int> run{1};
    const streams::TfConvertResult result = streams::ConvertTfSpan(request, card.DayMap(2024, 5, 1), run);
    for (const std::string& file : result.files) fs::remove(file);
    std::printf("minute files %d, key frames written %d\n", result.minuteFiles, keyFrames);
}

void LookUp(const std::string& url)
{
    CameraTables tables;
    int first = 0, second = 0;
    std::string region;
    std::printf("camera types %d, lens %d, version %d, region %d\n", tables.FetchCameraTypes(url, nullptr) ? 1 : 0,
                tables.FetchLens(url, nullptr) ? 1 : 0, tables.GetVersion(url, 7, 30, &first, &second),
                HttpGet(url + "/Index/GetUrlPrefix?code=CN", &region));
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], "make") == 0) {
        Make(argv[2]);
        return 0;
    }
    if (argc < 4 || std::strcmp(argv[1], "read") != 0) {
        std::fprintf(stderr, "usage: %s make FOLDER | read KIND FOLDER [URL]\n", argv[0]);
        return 2;
    }
    const std::string kind = argv[2], folder = argv[3];
    if (kind == "empty") return 0;
    if (kind == "fifo_h264") {
        streams::H264FileReader reader;
        std::printf("opened %d\n", reader.Open(platform::Utf8ToWide(folder + "/fifo.h264").c_str()));
    } else if (kind == "fifo_rec_info") {
        streams::TfCardFolder card;
        streams::VQ_TF_CARD_INFO info{};
        std::printf("card %d, device number %u\n", card.Open((folder + "/fifo_card").c_str(), &info, "account"),
                    info.deviceNumber);
    } else if (kind == "false_header") {
        ConvertCard(folder);
    } else if (kind == "endless_answer" && argc == 5) {
        LookUp(argv[4]);
    } else if (kind == "fifo_mp4") {
        PlayRecording(folder + "/fifo.mp4");
    } else {
        PlayRecording(folder + "/" + kind + ".mp4");
    }
    return 0;
}
