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
// never ends). Each read prints what the reader made of its input. A step
// that cannot lay out or find its input ends the run with kSetUpFailed and
// says why: a run that read nothing hostile gives no figure.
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
// The exit status of a run whose set-up failed (usage errors end with 2).
constexpr int kSetUpFailed = 3;

[[noreturn]] void SetUpFailed(const std::string& why)
{
    std::fprintf(stderr, "set-up failed: %s\n", why.c_str());
    std::exit(kSetUpFailed);
}

void Require(bool done, const std::string& step)
{
    if (!done) SetUpFailed(step);
}

bool WriteBytes(const std::string& path, const Bytes& bytes, std::ios::openmode mode = std::ios::trunc)
{
    std::ofstream out(path, std::ios::binary | mode);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    out.close();
    return bool(out);
}

void MakeFolder(const std::string& folder)
{
    std::error_code error;
    fs::create_directories(folder, error);
    Require(!error && fs::is_directory(folder), "the folder " + folder + " was not made: " + error.message());
}

// A file of the own variant from its writer, one key frame with its side
// piece; the side table then asks for 4 GiB in front of it.
bool WriteLiteFile(const std::string& path)
{
    const Bytes sps{0, 0, 0, 1, 0x67, 0x42, 0x00, 0x1E, 0x95, 0xA8, 0x28, 0x0F, 0x64};
    const Bytes pps{0, 0, 0, 1, 0x68, 0xCE, 0x38, 0x80};
    const Bytes key{0, 0, 0, 1, 0x65, 0x88, 0x84, 0x00, 0x33, 0xFF, 0xFE, 0xF6, 0xF0, 0xFE, 0x05, 0x36};
    const QnMp4FrameInfo picture{320, 240, 25};
    if (!qn_MP4LiteStartWrite(path.c_str())) return false;
    // The parameter sets are kept for the key frame, which alone says whether it was written.
    qn_MP4LiteWriteFrame(sps.data(), int(sps.size()), QN_MP4_STREAM_FRAME_TYPE_SPS, nullptr);
    qn_MP4LiteWriteFrame(pps.data(), int(pps.size()), QN_MP4_STREAM_FRAME_TYPE_PPS, nullptr);
    const bool written = qn_MP4LiteWriteFrame(key.data(), int(key.size()), QN_MP4_STREAM_FRAME_TYPE_I, &picture);
    if (!qn_MP4LiteStopWrite() || !written) return false;
    std::ifstream in(path, std::ios::binary);
    Bytes file((std::istreambuf_iterator<char>(in)), {});
    const char kSize[] = "size";
    auto at = std::search(file.begin(), file.end(), kSize, kSize + 4);
    if (file.end() - at < 8) return false;
    std::fill_n(at + 4, 4, 0xFF);
    return WriteBytes(path, file);
}

void Make(const std::string& folder)
{
    MakeFolder(folder);
    Require(WriteLiteFile(folder + "/lite_side_piece.mp4"), "the file of the own variant was not written");
    using mp4_test::ClaimedTrack;
    const struct {
        const char* name;
        mp4_test::ClaimedFile file;
    } claimed[] = {
        {"four_tracks", {kTwoGiB, std::vector<ClaimedTrack>(4, ClaimedTrack{1u << 24, 128})}},
        {"two_gib_sample", {kTwoGiB + 4096, {ClaimedTrack{1, 0, {0x80000000u}}}}},
        {"free_boxes", {129ull << 20, {ClaimedTrack{1, 16}}, mp4_test::FreeBoxes(std::size_t{1} << 24)}},
        // A movie of no samples: a sound track beside the video, as the
        // recordings' reader wants them, and the samples in a fragment.
        {"fragmented",
         {4096,
          {ClaimedTrack{}, ClaimedTrack{.handler = qn_mp4::FourCC("soun")}},
          {},
          mp4_test::MovieFragment(),
          true}},
    };
    for (const auto& entry : claimed) {
        const std::string path = folder + "/" + entry.name + ".mp4";
        Require(mp4_test::WriteClaimedFile(path, entry.file), path + " was not written whole");
    }
    MakeFolder(folder + "/fifo_card/2024-05-01/10");
    const auto fifos =
        testing_support::RunCommand("cd '" + folder + "' && mkfifo fifo.mp4 fifo.h264 fifo_card/rec_info 2>&1");
    Require(fifos.exitCode == 0, "the FIFOs were not made: " + fifos.output);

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
    Require(made.exitCode == 0, "the card was not made: " + made.output);
    Bytes header{0, 0, 1, 0xFC};
    header.resize(12);
    for (int shift = 0; shift < 32; shift += 8) header.push_back(uint8_t((15u << 20) >> shift));
    const std::string minute = folder + "/card/2024-05-01/10/00.h264";
    Require(fs::is_regular_file(minute) && WriteBytes(minute, header, std::ios::app),
            "the false header was not put at the end of " + minute);
}

// The input a read takes, which `make` laid out.
void RequireInput(const std::string& path)
{
    std::error_code error;
    Require(fs::exists(fs::symlink_status(path, error)), "no input " + path + " (lay them out with make first)");
}

// Plays a recording as the file play does: its first key frame is read for
// the password check, then the file is read until it ends, fails, or has
// played for five seconds.
void PlayRecording(const std::string& path)
{
    RequireInput(path);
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
    Require(card.Open((folder + "/card").c_str(), &info, "account") == streams::kTfOk,
            "the card " + folder + "/card did not open (lay it out with make first)");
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
    std::printf("camera types %d, lens %d, version %d, region %d\n", tables.FetchCameraTypes(url) ? 1 : 0,
                tables.FetchLens(url) ? 1 : 0, tables.GetVersion(url, 7, 30, &first, &second),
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
    if (kind.rfind("fifo_", 0) == 0)
        RequireInput(folder + (kind == "fifo_rec_info" ? "/fifo_card/rec_info" : "/fifo." + kind.substr(5)));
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
    } else if (kind == "endless_answer") {
        Require(argc == 5, "endless_answer reads from the URL of an answer that never ends, which was not given");
        LookUp(argv[4]);
    } else if (kind == "fifo_mp4") {
        PlayRecording(folder + "/fifo.mp4");
    } else {
        PlayRecording(folder + "/" + kind + ".mp4");
    }
    return 0;
}
