/*
 * Runs a virtual X server for a test, and makes, saves and measures pictures. The XvfbServer
 * constructor forks Xvfb, waits for its display number on a pipe and puts it in DISPLAY, or leaves
 * the reason in error_; end() stops the process and may be called again without effect. Pictures
 * come from a window through xwd or from raw video through ffmpeg, both by way of a file, and land
 * as packed blue, green, red bytes, the layout that writePpm, distinctColours and psnr read.
 */
#include "support/x_test_support.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <thread>

#include "support/ended_at_exit.h"
#include "support/file_bytes.h"
#include "support/run_command.h"

namespace ddshow_test {

XvfbServer::XvfbServer(const std::string& screen, const std::vector<std::string>& extra)
{
    const std::string logPath = log_.Path() + "/Xvfb.log";
    int fds[2];
    if (pipe(fds) != 0) {
        error_ = std::string("Xvfb was not started: no pipe for its display number: ") + std::strerror(errno);
        return;
    }
    // With -displayfd Xvfb picks a free display itself and writes its number to descriptor 3,
    // which the child sets up below. With -noreset it does not start afresh when its last client
    // leaves.
    std::vector<std::string> args = {"Xvfb", "-displayfd", "3", "-screen", "0", screen, "-nolisten", "tcp", "-noreset"};
    args.insert(args.end(), extra.begin(), extra.end());
    std::vector<char*> argv;
    // argv points into the strings of args, so args must not change between here and execvp.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
        close(fds[0]); // first: it may be descriptor 3 itself
        dup2(fds[1], 3);
        const int devnull = open("/dev/null", O_WRONLY);
        const int log = open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(devnull, 1);
        // What Xvfb says goes to the log, which the parent quotes in error_ when the start fails.
        dup2(log >= 0 ? log : devnull, 2);
        execvp("Xvfb", argv.data());
        static const char kNotRun[] = "the Xvfb program could not be run (is it installed?)\n";
        if (write(2, kNotRun, sizeof kNotRun - 1) < 0) _exit(126);
        _exit(127);
    }
    // While the parent held this end open, read() below would not see the pipe end when Xvfb
    // exits.
    close(fds[1]);
    if (pid_ < 0) {
        error_ = std::string("Xvfb was not started: fork failed: ") + std::strerror(errno);
        close(fds[0]);
        return;
    }
    testing_support::EndAtExit(pid_);
    // Xvfb writes its display number once it accepts connections; the pipe
    // ends at once if it exits first.
    std::string number;
    bool answered = false, ended = false;
    constexpr int kStartBoundSeconds = 20;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kStartBoundSeconds);
    while (!answered && !ended && std::chrono::steady_clock::now() < deadline) {
        pollfd p{fds[0], POLLIN, 0};
        // Waiting in turns of 200 ms brings the loop back to its deadline even when Xvfb stays
        // silent.
        if (poll(&p, 1, 200) <= 0) continue;
        char c;
        if (read(fds[0], &c, 1) != 1)
            ended = true;
        else if (c == '\n')
            answered = true;
        else
            number += c;
    }
    close(fds[0]);
    if (answered && !number.empty()) {
        // The digits 99 and a newline give ":99". DISPLAY is set for the whole process, so
        // programs started later inherit it.
        display_ = ":" + number;
        setenv("DISPLAY", display_.c_str(), 1);
        return;
    }
    std::string said = testing_support::Chomp(testing_support::ReadFileText(logPath));
    // The pipe ends when Xvfb exits; its status follows at once.
    int status = 0;
    bool exited = false;
    // At most 100 turns of 50 ms, about 5 seconds. When the time ran out with the pipe still open
    // there is no exit to collect, and the loop is skipped.
    for (int i = 0; ended && !exited && i < 100; ++i) {
        exited = waitpid(pid_, &status, WNOHANG) == pid_;
        if (!exited) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (exited) {
        // Once waited for, the process id may be given to another process, so it must not be kept
        // for a later signal.
        testing_support::ForgetAtExit(pid_);
        pid_ = -1;
        error_ = WIFEXITED(status) ? "Xvfb exited with status " + std::to_string(WEXITSTATUS(status))
                                   : "Xvfb died of signal " + std::to_string(WTERMSIG(status));
        error_ += " before it accepted connections";
    } else {
        error_ = ended ? std::string("Xvfb closed its display pipe without a display number")
                       : "Xvfb accepted no connections within " + std::to_string(kStartBoundSeconds) + " s";
        end();
    }
    // Its last words say why; the start-up banner before them does not.
    constexpr std::size_t kShown = 600;
    if (said.size() > kShown) said = "[...]" + said.substr(said.size() - kShown);
    if (!said.empty()) error_ += ": " + said;
}

XvfbServer::~XvfbServer() { end(); }

void XvfbServer::end()
{
    // kill() takes 0 as the caller's process group and -1 as every process it may signal, so
    // neither may get past this line.
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    bool ended = false;
    for (int i = 0; i < 100 && !ended; ++i) {
        ended = waitpid(pid_, nullptr, WNOHANG) == pid_;
        if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (!ended) {
        // About 5 seconds after SIGTERM the process is forced to end; SIGKILL cannot be ignored,
        // so the wait after it may block.
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    testing_support::ForgetAtExit(pid_);
    pid_ = -1;
}

bool run(const std::string& command) { return testing_support::RunCommand(command).exitCode == 0; }

bool readFile(const std::string& path, std::vector<uint8_t>& bytes) { return testing_support::ReadFileInto(path, bytes); }

bool writeFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    return testing_support::WriteFileBytes(path, bytes);
}

namespace {
uint32_t bigEndian32(const uint8_t* p) { return uint32_t(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3]; }
} // namespace

bool grabWindow(const std::string& display, uint32_t window, const std::string& dumpPath, Bgr24Image& out)
{
    const std::string target = window ? "-id " + std::to_string(window) : std::string("-root");
    if (!run("xwd -silent -display " + display + " " + target + " -out " + dumpPath)) return false;
    std::vector<uint8_t> f;
    // The 25 header words of 4 bytes take 100 bytes, and are read below without further checks.
    if (!readFile(dumpPath, f) || f.size() < 100) return false;
    // XWD: 25 big-endian words of header, the window name, the colour map, pixels.
    uint32_t h[25];
    for (int i = 0; i < 25; ++i) h[i] = bigEndian32(&f[i * 4]);
    const uint32_t headerSize = h[0], width = h[4], height = h[5], byteOrder = h[7], bitsPerPixel = h[11],
                   bytesPerLine = h[12], colours = h[19];
    // Depth 24 comes as 32 bits per pixel, or as packed 24 once some clients ran.
    if (h[1] != 7 || h[2] != 2 || (bitsPerPixel != 32 && bitsPerPixel != 24) || byteOrder != 0) return false;
    const uint32_t pixelBytes = bitsPerPixel / 8;
    // The header size already counts the window name; each colour map entry takes 12 bytes, so 256
    // colours put the pixels 3072 bytes further on.
    const size_t start = size_t(headerSize) + size_t(colours) * 12;
    if (f.size() < start + size_t(bytesPerLine) * height) return false;
    out.width = int(width);
    out.height = int(height);
    out.bytes.resize(size_t(width) * height * 3);
    for (uint32_t y = 0; y < height; ++y) {
        // Rows are stepped by bytesPerLine, not by width, since they may be padded: 5 packed
        // pixels of 3 bytes fill 15 bytes of a 16-byte row.
        const uint8_t* row = &f[start + size_t(y) * bytesPerLine];
        for (uint32_t x = 0; x < width; ++x)
            std::memcpy(&out.bytes[(size_t(y) * width + x) * 3], row + x * pixelBytes, 3);
    }
    return true;
}

bool writePpm(const std::string& path, const Bgr24Image& image)
{
    const std::string head = "P6\n" + std::to_string(image.width) + " " + std::to_string(image.height) + "\n255\n";
    std::vector<uint8_t> bytes(head.begin(), head.end());
    bytes.reserve(bytes.size() + image.bytes.size());
    // PPM wants red first, so the bytes of each pixel are turned round.
    for (size_t i = 0; i + 2 < image.bytes.size(); i += 3) {
        bytes.push_back(image.bytes[i + 2]);
        bytes.push_back(image.bytes[i + 1]);
        bytes.push_back(image.bytes[i]);
    }
    return writeFile(path, bytes);
}

bool ffmpegToBgr24(const std::string& yuvPath, int width, int height, const std::string& extra,
                   const std::string& outPath, Bgr24Image& out, int outWidth, int outHeight)
{
    // extra stands after the input and before the output, so ffmpeg applies it to the output, as
    // with a filter or a frame count.
    const std::string command = "ffmpeg -v error -y -f rawvideo -pix_fmt yuv420p -s " + std::to_string(width) +
                                "x" + std::to_string(height) + " -i " + yuvPath + " " + extra +
                                " -f rawvideo -pix_fmt bgr24 " + outPath;
    if (!run(command) || !readFile(outPath, out.bytes)) return false;
    out.width = outWidth;
    out.height = outHeight;
    // ffmpeg does not record the size in raw output, so the caller states it and the byte count
    // confirms it: 64 by 48 must give 9216 bytes, and a second frame would fail.
    return out.bytes.size() == size_t(outWidth) * outHeight * 3;
}

std::size_t distinctColours(const Bgr24Image& image, std::size_t bound)
{
    std::set<uint32_t> colours;
    // Counting stops at bound, so the result never exceeds it: a bound of 2 is enough to tell a
    // plain picture from any other.
    for (std::size_t i = 0; i + 2 < image.bytes.size() && colours.size() < bound; i += 3) {
        colours.insert(uint32_t{image.bytes[i]} | uint32_t{image.bytes[i + 1]} << 8 | uint32_t{image.bytes[i + 2]} << 16);
    }
    return colours.size();
}

double psnr(const Bgr24Image& a, const Bgr24Image& b)
{
    // Pictures that differ in size, or are empty, cannot be compared; 0 makes them fail a test
    // that asks for a minimum.
    if (a.width != b.width || a.height != b.height || a.bytes.size() != b.bytes.size() || a.bytes.empty())
        return 0;
    return testing_support::Psnr(a.bytes.data(), b.bytes.data(), a.bytes.size());
}

} // namespace ddshow_test
