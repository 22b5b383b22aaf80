// ddshow_demo: plays a raw yuv420p file in a window of its own through the
// display library's Ex functions, with a progress bar drawn by the draw
// callback. Prints "shown <window id>" once the first frame is on screen.
//
//   ddshow_demo FILE WIDTHxHEIGHT [--window WxH] [--mode N] [--fps N]
//               [--loops N] [--hold-ms N]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "qn_ddshow.h"
#include "support/x_connection.h"

namespace {

struct Options {
    std::string file;
    int width = 0, height = 0;
    int windowWidth = 0, windowHeight = 0;
    int mode = 1;
    int fps = 25;
    int loops = 1;
    int holdMs = 0;
};

// Both numbers must be read and positive, so "640x480" passes while "640" and "0x480" fail.
bool parseSize(const char* text, int& w, int& h) { return std::sscanf(text, "%dx%d", &w, &h) == 2 && w > 0 && h > 0; }

// Takes the two fixed arguments first, then name and value pairs. The window takes the picture's
// size unless --window overrides it, and an unknown name fails the whole parse.
bool parse(int argc, char** argv, Options& o)
{
    if (argc < 3 || !parseSize(argv[2], o.width, o.height)) return false;
    o.file = argv[1];
    o.windowWidth = o.width;
    o.windowHeight = o.height;
    for (int i = 3; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        const char* value = argv[i + 1];
        if (name == "--window") {
            if (!parseSize(value, o.windowWidth, o.windowHeight)) return false;
        } else if (name == "--mode") {
            o.mode = std::atoi(value);
        } else if (name == "--fps") {
            // At least 1, because main divides a second by this number.
            o.fps = std::max(1, std::atoi(value));
        } else if (name == "--loops") {
            o.loops = std::max(1, std::atoi(value));
        } else if (name == "--hold-ms") {
            o.holdMs = std::max(0, std::atoi(value));
        } else {
            return false;
        }
    }
    // The loop stops before a name that has no value, so an odd count is refused here: five
    // arguments leave 2 after the first three and pass, four leave 1 and fail.
    return (argc - 3) % 2 == 0;
}

// Shared between main, which advances frame, and drawProgress, which reads it through the pUser
// pointer. frames is a divisor and must stay at least 1.
struct Progress {
    int frame = 0, frames = 1;
};

// A bar along the bottom of the picture that grows with the frame number.
void drawProgress(void* user, QN_DDR_CANVAS* canvas, int, int, int, int)
{
    const auto* progress = static_cast<const Progress*>(user);
    // Adding 1 makes the bar reach full width on the last frame: with a 640 pixel canvas and 4
    // frames it is 160 wide at frame 0 and 640 at frame 3. The product is taken in 64 bits so that
    // it cannot overflow an int.
    const int barWidth = int(int64_t(canvas->width) * (progress->frame + 1) / progress->frames);
    // Fills the lowest six rows, or the whole canvas when it is less than six rows high. Rows are
    // stride bytes apart and a pixel takes four bytes.
    for (int y = std::max(0, canvas->height - 6); y < canvas->height; ++y)
        std::memset(canvas->bits + size_t(y) * canvas->stride, 0xff, size_t(barWidth) * 4);
}

} // namespace

// Returns 2 for bad arguments, 1 when setup or a draw fails, and 0 otherwise. The window has to
// exist before qn_ddrInit_Ex, which receives its id.
int main(int argc, char** argv)
{
    Options o;
    if (!parse(argc, argv, o)) {
        std::fprintf(stderr,
                     "usage: ddshow_demo FILE WIDTHxHEIGHT [--window WxH] [--mode N] [--fps N] [--loops N] "
                     "[--hold-ms N]\n");
        return 2;
    }
    std::ifstream in(o.file, std::ios::binary);
    std::vector<uint8_t> bytes(std::istreambuf_iterator<char>(in), {});
    // Full-size luma plus two quarter-size chroma planes: 640x480 gives 307200 * 3 / 2 = 460800
    // bytes.
    const size_t frameBytes = size_t(o.width) * o.height * 3 / 2;
    if (bytes.size() < frameBytes) {
        std::fprintf(stderr, "ddshow_demo: %s holds no whole %dx%d frame\n", o.file.c_str(), o.width, o.height);
        return 1;
    }
    std::string error;
    auto display = testing_support::XConnection::open(nullptr, &error);
    if (!display) {
        std::fprintf(stderr, "ddshow_demo: %s\n", error.c_str());
        return 1;
    }
    const uint32_t window = display->createWindow(0, 0, o.windowWidth, o.windowHeight, "ddshow_demo");
    if (!window || !display->mapWindow(window, true) || !display->sync()) {
        std::fprintf(stderr, "ddshow_demo: cannot open a window\n");
        return 1;
    }

    Progress progress;
    // Whole frames only, so 1000000 bytes at 460800 a frame play as 2 and the rest is ignored. The
    // size check above keeps this from being 0.
    progress.frames = int(bytes.size() / frameBytes);
    QN_DDR_EX_PARAM p{};
    p.hWnd = window;
    p.nWidth = o.width;
    p.nHeight = o.height;
    p.nMode = o.mode;
    p.pfnDraw = drawProgress;
    // The library is handed the address of a local, which stays alive until after qn_ddrUnInit_Ex
    // at the end of main.
    p.pUser = &progress;
    if (int r = qn_ddrInit_Ex(&p); r != 0) {
        std::fprintf(stderr, "ddshow_demo: qn_ddrInit_Ex gave %d\n", r);
        return 1;
    }

    _vm_screen picture{};
    picture.width = o.width;
    picture.height = o.height;
    picture.format = VM_FMT_YUV420;
    // The planes are packed without row padding, so the strides are the picture width for luma and
    // half of it for chroma.
    picture.planar.stride[0] = o.width;
    picture.planar.stride[1] = picture.planar.stride[2] = o.width / 2;
    const auto period = std::chrono::microseconds(1000000 / o.fps);
    // Deadlines are absolute and move on by one period a frame, 40000 microseconds at 25 fps. Time
    // spent drawing is therefore absorbed by the sleep instead of adding up.
    auto next = std::chrono::steady_clock::now();
    bool announced = false;
    int failures = 0;
    for (int loop = 0; loop < o.loops; ++loop) {
        // The loop counts in progress.frame itself, so the draw callback sees the number of the
        // frame being drawn.
        for (progress.frame = 0; progress.frame < progress.frames; ++progress.frame) {
            uint8_t* base = bytes.data() + size_t(progress.frame) * frameBytes;
            picture.planar.plane[0] = base;
            // The planes follow each other in the file: at 640x480 the second starts 307200 bytes
            // into the frame and the third at 384000.
            picture.planar.plane[1] = base + size_t(o.width) * o.height;
            picture.planar.plane[2] = picture.planar.plane[1] + size_t(o.width / 2) * (o.height / 2);
            p.pImage = &picture;
            // A failed draw is counted and playback goes on; the total decides the exit code.
            if (qn_ddrDrawImage_Ex(&p) != 0) ++failures;
            if (!announced) {
                std::printf("shown %u\n", window);
                // Without the flush, a program reading this through a pipe could wait for the
                // window id until the demo exits.
                std::fflush(stdout);
                announced = true;
            }
            next += period;
            std::this_thread::sleep_until(next);
        }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(o.holdMs));
    // The display library lets go of the window before the window is destroyed.
    qn_ddrUnInit_Ex(&p);
    display->destroyWindow(window);
    if (failures) std::fprintf(stderr, "ddshow_demo: %d frames failed\n", failures);
    return failures ? 1 : 0;
}
