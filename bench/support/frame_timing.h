// Timing helpers the benchmarks share: medians of per-frame times, and the
// median time between the frames FFmpeg makes of a raw clip through a filter
// graph, its set-up left out.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

namespace bench {

using Clock = std::chrono::steady_clock;

inline double MsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Milliseconds of CPU time this process (all its threads) has used: what a
// step costs the process itself, whatever else its core ran meanwhile. On a
// core shared with the X server, for one, the server's copy of a picture
// put lands in the wall time of the step that sent it.
inline double ProcessCpuMs() { return 1000.0 * double(std::clock()) / CLOCKS_PER_SEC; }

inline double MedianOf(std::vector<double> v)
{
    if (v.empty()) return -1;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// Median milliseconds between the frames of a complex filter graph's output
// over a raw yuv420p clip of width x height read round and round, on
// `threads` filter threads; the first `skipped` frames (and so the graph's
// set-up) are left out. The output is cropped to 2 x 2 samples (crop only
// moves pointers) and every frame flushed through the pipe as it is made.
// -1 when FFmpeg failed.
inline std::string FfmpegGraphCommand(const std::string& raw, int width, int height, const std::string& graph,
                                      int threads, int frames)
{
    // Complex graphs take their slice threads from -filter_complex_threads.
    return "ffmpeg -v error -nostdin -threads 1 -filter_complex_threads " + std::to_string(threads) +
           " -f rawvideo -pix_fmt yuv420p -s " + std::to_string(width) + "x" + std::to_string(height) +
           " -stream_loop -1 -i '" + raw + "' -filter_complex '" + graph + ",crop=2:2:0:0' -frames:v " +
           std::to_string(frames) + " -flush_packets 1 -f rawvideo -";
}

inline double FfmpegIntervalMs(const std::string& raw, int width, int height, const std::string& graph, int threads,
                               int timed, int skipped = 2)
{
    constexpr int kFrameBytes = 6; // 2 x 2 yuv420p
    const std::string command = FfmpegGraphCommand(raw, width, height, graph, threads, timed + skipped);
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return -1;
    std::setvbuf(pipe, nullptr, _IONBF, 0); // a frame counts when its last byte arrives
    std::vector<double> intervals;
    Clock::time_point last{};
    for (int frame = 0; frame < timed + skipped; ++frame) {
        char bytes[kFrameBytes];
        int got = 0;
        while (got < kFrameBytes) {
            const std::size_t n = std::fread(bytes + got, 1, kFrameBytes - got, pipe);
            if (n == 0) break;
            got += static_cast<int>(n);
        }
        if (got < kFrameBytes) break;
        const Clock::time_point now = Clock::now();
        if (frame >= skipped) intervals.push_back(std::chrono::duration<double, std::milli>(now - last).count());
        last = now;
    }
    const int status = ::pclose(pipe);
    return status == 0 && int(intervals.size()) == timed ? MedianOf(intervals) : -1;
}

} // namespace bench
