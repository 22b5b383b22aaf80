// CPU time of processes, for benchmarks that weigh a program's work against
// an anchor's: a running process's own from /proc (alone, or several over the
// same seconds), and what a command's processes used once it has ended.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/frame_timing.h"
#include "support/run_command.h"

namespace bench {

// Seconds of CPU time (user and system) the process has used; empty when it
// is gone, has ended and waits to be reaped, or its record cannot be read.
inline std::optional<double> ProcessCpuSeconds(const std::string& pid)
{
    if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
    std::ifstream stat("/proc/" + pid + "/stat");
    const std::string text((std::istreambuf_iterator<char>(stat)), {});
    const size_t end = text.rfind(')');
    if (end == std::string::npos || end + 2 > text.size()) return std::nullopt;
    // Fields from the third (the state) on: user time is the 14th, system
    // time the 15th.
    std::istringstream fields(text.substr(end + 2));
    std::string field;
    long long user = -1, system = -1;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 3 && (field == "Z" || field == "X")) return std::nullopt;
        if (i == 14) user = std::stoll(field);
        if (i == 15) system = std::stoll(field);
    }
    static const long ticks = std::atol(testing_support::RunCommand("getconf CLK_TCK").output.c_str());
    if (user < 0 || system < 0 || ticks <= 0) return std::nullopt;
    return double(user + system) / double(ticks);
}

// A process to time, and what to call it in a failure.
struct TimedProcess {
    std::string name, pid;
};

// Each process's share of one core over the same `seconds`; empty, with the
// process whose CPU time could not be read (it ended) named in `failure`,
// when one could not be timed.
inline std::optional<std::vector<double>> SharesOverTheSameSeconds(const std::vector<TimedProcess>& processes,
                                                                   int seconds, std::string& failure)
{
    const auto read = [&]() -> std::optional<std::vector<double>> {
        std::vector<double> times;
        for (const TimedProcess& process : processes) {
            const std::optional<double> cpu = ProcessCpuSeconds(process.pid);
            if (!cpu) {
                failure = "the CPU time of " + process.name + " (process '" + process.pid + "') could not be read";
                return std::nullopt;
            }
            times.push_back(*cpu);
        }
        return times;
    };
    const std::optional<std::vector<double>> before = read();
    if (!before) return std::nullopt;
    const auto start = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const std::optional<std::vector<double>> after = read();
    const double elapsed = MsSince(start) / 1000;
    if (!after) return std::nullopt;
    std::vector<double> shares;
    for (size_t i = 0; i < processes.size(); ++i) shares.push_back(((*after)[i] - (*before)[i]) / elapsed);
    return shares;
}

// Runs the command through bash and gives the CPU seconds its processes
// used (user and system, as the shell's `times` counts its children);
// empty when the command failed, which then says why on the error output
// of the bench.
inline std::optional<double> CommandCpuSeconds(const std::string& command)
{
    std::string quoted; // the command inside single quotes
    for (const char c : command) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    const testing_support::CommandResult run =
        testing_support::RunCommand("bash -c '" + quoted + " >/dev/null || exit 1; times'");
    if (run.exitCode != 0) return std::nullopt;
    // The second line: the children's user and system times, as "1m2.345s 0m0.120s".
    std::istringstream lines(run.output);
    std::string line;
    if (!std::getline(lines, line) || !std::getline(lines, line)) return std::nullopt;
    double total = 0;
    int found = 0;
    std::istringstream times(line);
    for (std::string value; times >> value; ++found) {
        int minutes = 0;
        double seconds = 0;
        if (std::sscanf(value.c_str(), "%dm%lfs", &minutes, &seconds) != 2) return std::nullopt;
        total += minutes * 60.0 + seconds;
    }
    return found == 2 ? std::optional<double>(total) : std::nullopt;
}

// Milliseconds of CPU time a frame of the graph costs FFmpeg (as
// FfmpegIntervalMs runs it): a run of `timed` frames more than another, so
// that its set-up and ending are left out; the median of three such pairs,
// as one run's set-up may cost some milliseconds more than another's. -1
// when FFmpeg failed.
inline double FfmpegCpuPerFrameMs(const std::string& raw, int width, int height, const std::string& graph, int threads,
                                  int timed, int skipped = 2)
{
    const auto cpu = [&](int frames) {
        return CommandCpuSeconds(FfmpegGraphCommand(raw, width, height, graph, threads, frames));
    };
    std::vector<double> perFrame;
    for (int pair = 0; pair < 3; ++pair) {
        const std::optional<double> shorter = cpu(skipped), longer = cpu(skipped + timed);
        if (!shorter || !longer) return -1;
        perFrame.push_back(std::max(0.0, (*longer - *shorter) * 1000.0 / timed));
    }
    return MedianOf(perFrame);
}

} // namespace bench
