// The program's live path with the unwrap switch on, at a camera's size: a
// 2048 x 2048 fisheye H.264 stream at 25 frames a second (the demo's ceiling
// camera, tools/demo/fisheye_room.py) unwrapped into the ceiling layout's
// four views and the disc, in the default video area (824 x 520) and in a
// maximised window's (1720 x 928 on a 1920 x 1080 screen). Three parts:
//  1. the video window itself (QNPlayer): how long the unwrap switch takes
//     to show the views while the camera plays, and per frame the decode
//     (its inputData: the decoder and the picture ring) and its drawing tick
//     (unwrap and draw), with the unwrap alone timed on the window's own
//     panorama context, so that draw is the rest of the tick; medians of the
//     process's CPU time, which leaves out the X server's copy of each put;
//  2. ffmpeg's v360 rendering the same views (and scaling the disc) from the
//     same pictures on one thread: the CPU time a frame costs it, its
//     reading of the raw pictures subtracted;
//  3. OstrelS itself playing the camera live from the demo service
//     (--picture-size 2048), driven by xdotool: its CPU time over 20 seconds
//     as the camera plays as it is and unwrapped, in the default window and
//     maximised, against the CPU time ffmpeg needs to decode the same clip
//     on one thread at 25 frames a second: paced (-re) beside the program
//     over the same seconds, and alone, flat out, before and after.
// Parts 1 and 2 run with the projection engine's render pool as the program
// has it and again (in a process of their own) with one thread; part 3 the
// same way. Run on one core: `taskset -c N app_live_unwrap_bench
// [--window-only]`; the Xvfb, the demo and the program it starts inherit the
// pinning; --window-only leaves part 3 out. Needs Xvfb, xdotool, ffmpeg with
// libx264 and python3. A set-up step that fails ends the run with its
// reason and a non-zero status. See bench/README.md.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <QApplication>

#include "access_units.h"
#include "bench/support/frame_timing.h"
#include "bench/support/process_cpu.h"
#include "live_program.h"
#include "live_window.h"
#include "platform/paths.h"
#include "support/demo_service.h"
#include "support/file_bytes.h"
#include "support/run_command.h"
#include "support/temp_folder.h"
#include "support/text_pattern.h"
#include "support/x_test_support.h"

namespace {

namespace fs = std::filesystem;
using namespace live_bench;
using testing_support::Chomp;
using testing_support::RunCommand;

constexpr int kClipSeconds = 4;
constexpr int kTimedFrames = 150;
constexpr int kRawFrames = 16; // raw pictures for ffmpeg, read round and round
constexpr int kCpuSeconds = 20;
constexpr int kSettleSeconds = 10; // after each step, before its CPU time is taken (and the
                                   // engine's tables, made once at the first picture)
constexpr int kDecodedRounds = 5;  // of the clip, for ffmpeg's decode alone
constexpr char kOneThread[] = "QN_DEWARP_THREADS=1";
constexpr char kOneThreadPass[] = "--one-thread-pass";

const Area kAreas[] = {{"default window, 824 x 520", 824, 520}, {"maximised, 1720 x 928", 1720, 928}};

// A step that failed; main reports it once everything the step started
// (the program, the demo, a paced decode, Xvfb) has been stopped on the way.
struct BenchFailure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

[[noreturn]] void Fail(const std::string& why) { throw BenchFailure(why); }

// A command's output less its last line break.
std::string Command(const std::string& command) { return Chomp(RunCommand(command).output); }

struct Clip {
    std::string stream, raw;
    std::vector<player_test::FeedUnit> units;
};

// The demo's ceiling camera at 2048 x 2048 as the demo streams it, its
// access units and its first frames as raw pictures for ffmpeg; made in
// `folder` unless there.
Clip MakeClip(const std::string& folder)
{
    Clip clip;
    clip.stream = folder + "/ceiling.h264";
    clip.raw = folder + "/ceiling.yuv";
    const std::string made = folder + "/made.h264";
    if (!fs::exists(clip.raw)) {
        const testing_support::CommandResult run = RunCommand(
            "(/usr/bin/python3 " OSTRELS_SOURCE_DIR "/tools/demo/fisheye_room.py clip ceiling " +
            std::to_string(kSide) + " " + std::to_string(kClipSeconds) + " " + std::to_string(kRate) + " '" + made +
            "' && /usr/bin/python3 " OSTRELS_SOURCE_DIR "/tools/streamfix/stream_fixture.py four-byte '" + made +
            "' '" + clip.stream + "' && ffmpeg -v error -y -i '" + clip.stream + "' -frames:v " +
            std::to_string(kRawFrames) + " -f rawvideo -pix_fmt yuv420p '" + clip.raw + "') 2>&1");
        if (run.exitCode != 0) Fail("the 2048 x 2048 stream could not be made: " + Chomp(run.output));
    }
    for (const auto& unit : player_test::SplitAccessUnits(testing_support::ReadFileBytes(clip.stream)))
        clip.units.push_back(player_test::SplitFeedUnit(unit));
    if (clip.units.size() != size_t(kClipSeconds * kRate))
        Fail("the stream split into " + std::to_string(clip.units.size()) + " frames, not the " +
             std::to_string(kClipSeconds * kRate) + " it was made with");
    return clip;
}

std::string PoolName(bool oneThread)
{
    return oneThread ? std::string("render pool of one thread (") + kOneThread + ")"
                     : "render pool as the program has it";
}

// Parts 1 and 2 in each area.
void TimeTheWindows(const Clip& clip, bool oneThread)
{
    const double reading = bench::FfmpegCpuPerFrameMs(clip.raw, kSide, kSide, "null", 1, kTimedFrames);
    if (reading < 0) Fail("ffmpeg could not read the raw pictures");
    for (const Area& area : kAreas) {
        const WindowFigures f = TimeTheWindow(area, clip.units);
        if (!f.failure.empty()) Fail(std::string(area.name) + ": " + f.failure);
        const double v360 = bench::FfmpegCpuPerFrameMs(clip.raw, kSide, kSide, f.v360Graph, 1, kTimedFrames);
        if (v360 < 0) Fail(std::string(area.name) + ": ffmpeg's v360 did not render the views");
        const double anchor = v360 - reading;
        std::printf(
            "%s, %s: views on the screen %.0f ms after the switch (%d pictures drawn meanwhile); decode "
            "%.2f ms, unwrap %.2f ms, draw %.2f ms; whole %.2f ms a frame (%.0f %% of one core at %d fps); "
            "v360 for the same views %.2f ms: unwrap and draw take %.2f of it\n",
            PoolName(oneThread).c_str(), area.name, f.viewsMs, f.shownWhileMade, f.decode, f.unwrap, f.draw,
            f.decode + f.tick, (f.decode + f.tick) * kRate / 10.0, kRate, anchor, f.tick / anchor);
        std::fflush(stdout);
    }
}

// The clip put end to end `copies` times in `folder` (a raw H.264 input
// cannot be looped with -stream_loop); its path.
std::string ClipRounds(const Clip& clip, const std::string& folder, int copies)
{
    const std::string rounds = folder + "/rounds" + std::to_string(copies) + ".h264";
    std::string list;
    for (int i = 0; i < copies; ++i) list += " '" + clip.stream + "'";
    const testing_support::CommandResult put = RunCommand("cat" + list + " >'" + rounds + "' 2>&1");
    if (put.exitCode != 0) Fail("the clip's rounds could not be written: " + Chomp(put.output));
    return rounds;
}

// The clip's rounds part 3 decodes, made once for both programs.
struct Rounds {
    std::string decoded; // for the decode alone: kDecodedRounds + 1
    std::string paced;   // for the paced decode: PacedDecode::kRounds
};

// What ffmpeg needs to decode the clip alone on one thread, as a share of
// one core at 25 frames a second: the clip played kDecodedRounds times more
// than once (`rounds`: ClipRounds of kDecodedRounds + 1), less once, so that
// ffmpeg's start is left out.
double FfmpegDecodeShare(const Clip& clip, const std::string& rounds)
{
    const auto decode = [](const std::string& file) {
        const std::optional<double> cpu =
            bench::CommandCpuSeconds("ffmpeg -v error -nostdin -threads 1 -i '" + file + "' -f null -");
        if (!cpu) Fail("ffmpeg could not decode the clip");
        return *cpu;
    };
    const double frames = double(kDecodedRounds) * kClipSeconds * kRate;
    return (decode(rounds) - decode(clip.stream)) / (frames / kRate);
}

// ffmpeg decoding the clip on one thread at 25 frames a second (-re), round
// and round for longer than a step is timed, on the CPUs the bench may use:
// timed over the same seconds as the program, beside it, it weighs the
// program against the decode under the same load. (This machine's speed
// drifts by a third over tens of seconds; two paced decodes on one core
// stay within a few percent of each other.)
class PacedDecode {
public:
    PacedDecode(const std::string& rounds, const std::string& folder) : output_(folder + "/paced.txt")
    {
        pid_ = Chomp(RunCommand("ffmpeg -v error -nostdin -re -threads 1 -i '" + rounds + "' -f null - >'" + output_ +
                                "' 2>&1 & echo $!")
                         .output);
        // Past its start, which costs more than a second of decoding.
        std::this_thread::sleep_for(std::chrono::seconds(kStartSeconds));
    }
    ~PacedDecode()
    {
        // Only while it is still ffmpeg: once ended and reaped, its number may
        // be another process's.
        if (Command("cat /proc/" + pid_ + "/comm 2>/dev/null") == "ffmpeg") RunCommand("kill " + pid_);
    }
    const std::string& pid() const { return pid_; }
    // What ffmpeg said, for a failure.
    std::string output() const { return testing_support::FileText(output_); }

    // The clip's rounds it decodes: longer than its start and a step's timing.
    static constexpr int kStartSeconds = 2;
    static constexpr int kRounds = (kStartSeconds + kCpuSeconds) / kClipSeconds + 2;

private:
    std::string output_, pid_;
};

// The last "views made in N ms while M frames were shown" of the log after `from`.
std::string ViewsMade(const std::string& log, size_t from)
{
    static const testing_support::TextPattern made(R"(views made in (\d+) ms while (\d+) frames were shown)");
    std::string found;
    for (size_t at = log.find("views made in", from); at != std::string::npos; at = log.find("views made in", at + 1)) {
        const auto m = made.Search(log.substr(at, 80));
        if (!m.empty()) found = "views made in " + m[1] + " ms while " + m[2] + " pictures were drawn, ";
    }
    return found;
}

// Part 3, the program started with its render pool as it has it, or of one thread.
void TimeTheProgram(const Clip& clip, const Rounds& rounds, const std::string& folder, bool oneThread)
{
    const double decodeBefore = FfmpegDecodeShare(clip, rounds.decoded);
    LiveProgram program(folder, oneThread ? kOneThread : "");
    std::string failure;
    if (!program.start(failure)) Fail(failure);
    constexpr int kCardX = 100, kCardY = 59 + 30 + 47, kUnwrapX = 1024 - 4 - 16, kBarY = 672 - 92 + 16;
    constexpr int kMaximiseX = 1024 - 2 - 34 - 17, kTitleButtonY = 22;
    const struct Step {
        const char* what;
        int x, y;
        const char* how;
        const char* logged;
    } steps[] = {
        // A double click is logged by the play it starts; the first frames come soon after.
        {"playing as it is, default window", kCardX, kCardY, "click --repeat 2 --delay 80 1", "iNewCameraID:1001"},
        {"unwrapped, default window", kUnwrapX, kBarY, "click 1", "on 824x520"},
        {"unwrapped, maximised", kMaximiseX, kTitleButtonY, "click 1", "on 1720x928"},
    };
    struct Shares {
        std::string what;
        double program, pacedDecode;
    };
    std::vector<Shares> shares;
    for (const Step& step : steps) {
        const size_t from = program.log().size();
        if (!program.clickUntil(step.x, step.y, step.how, step.logged))
            Fail(std::string(step.what) + ": the program did not get there");
        std::this_thread::sleep_for(std::chrono::seconds(kSettleSeconds));
        const PacedDecode paced(rounds.paced, folder);
        std::string failure;
        const auto both = bench::SharesOverTheSameSeconds({{"the program", program.pid()}, {"ffmpeg", paced.pid()}},
                                                          kCpuSeconds, failure);
        if (!both) Fail(std::string(step.what) + ": " + failure + "; ffmpeg said: " + paced.output());
        shares.push_back({ViewsMade(program.log(), from) + step.what, (*both)[0], (*both)[1]});
    }
    const double decode = (decodeBefore + FfmpegDecodeShare(clip, rounds.decoded)) / 2;
    std::printf("ffmpeg decoding the clip alone on one thread: %.1f %% of one core at %d fps\n", 100 * decode, kRate);
    for (const Shares& s : shares)
        std::printf("OstrelS live, %s, %s: %.1f %% of one core; ffmpeg's paced decode beside it %.1f %%: %.2f "
                    "times it (%.2f times the decode timed alone)\n",
                    PoolName(oneThread).c_str(), s.what.c_str(), 100 * s.program, 100 * s.pacedDecode,
                    s.program / s.pacedDecode, s.program / decode);
    std::fflush(stdout);
}

int Bench(int argc, char** argv)
{
    const std::vector<std::string> args(argv + 1, argv + argc);
    const bool windowOnly = std::find(args.begin(), args.end(), "--window-only") != args.end();
    // The one-thread pass of parts 1 and 2, in a process of its own: its clip folder follows.
    const auto pass = std::find(args.begin(), args.end(), kOneThreadPass);
    const bool oneThreadPass = pass != args.end() && pass + 1 != args.end();

    ddshow_test::XvfbServer server("1920x1080x24");
    if (!server.running()) Fail("no Xvfb");
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    testing_support::TempFolder folder;
    const Clip clip = MakeClip(oneThreadPass ? *(pass + 1) : folder.Path());
    if (!oneThreadPass)
        std::printf("%zu frames of %d x %d at %d fps, %.2f Mbit/s; cores of the machine: %s; run on: %s; load: %s\n",
                    clip.units.size(), kSide, kSide, kRate, fs::file_size(clip.stream) * 8.0 / kClipSeconds / 1e6,
                    Command("getconf _NPROCESSORS_ONLN").c_str(), Command("taskset -cp $PPID | sed 's/.*: //'").c_str(),
                    Command("cut -d' ' -f1-3 /proc/loadavg").c_str());
    std::fflush(stdout);

    TimeTheWindows(clip, oneThreadPass);
    if (oneThreadPass) return 0;
    const testing_support::CommandResult single =
        RunCommand(std::string(kOneThread) + " '" + platform::ExecutablePath() + "' " + kOneThreadPass + " '" +
                   folder.Path() + "'");
    std::fputs(single.output.c_str(), stdout);
    if (single.exitCode != 0) Fail("the one-thread pass failed");
    if (windowOnly) return 0;

    const Rounds rounds{ClipRounds(clip, folder.Path(), kDecodedRounds + 1),
                        ClipRounds(clip, folder.Path(), PacedDecode::kRounds)};
    for (const bool oneThread : {false, true}) {
        const std::string programFolder = folder.Path() + (oneThread ? "/single" : "/pool");
        std::error_code error;
        if (!fs::create_directories(programFolder, error))
            Fail("no folder " + programFolder + (error ? ": " + error.message() : std::string()));
        TimeTheProgram(clip, rounds, programFolder, oneThread);
    }
    std::printf("load at the end: %s\n", Command("cut -d' ' -f1-3 /proc/loadavg").c_str());
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    try {
        return Bench(argc, argv);
    } catch (const std::exception& failure) {
        // Any failure, the bench's own or a library's (a folder it could not
        // make, memory), ends here, after the objects of the step it stopped
        // have stopped their processes.
        std::fflush(stdout);
        std::fprintf(stderr, "live unwrap bench: %s\n", failure.what());
        return 1;
    }
}
