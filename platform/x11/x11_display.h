// A connection of our own to the X server, with the few requests the display
// library needs: window geometry and visibility, the monitor list, putting
// 32-bit pictures into windows (plain requests or shared memory), and a few
// window operations for test programs.
//
// Every request checks its own error; nothing installs a process-wide error
// handler, so a toolkit in the same process keeps its own. One Display may be
// used from several threads (XCB serialises requests), but a ShmImage belongs
// to one user at a time, and the events a Display reads (what it watches of a
// window's structure, the server's answers to shared pictures) are read by
// one thread at a time.
#ifndef OSTRELS_PLATFORM_X11_DISPLAY_H
#define OSTRELS_PLATFORM_X11_DISPLAY_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace ostrels::x11 {

using WindowId = uint32_t;

struct Rect {
    int left = 0, top = 0, right = 0, bottom = 0;
    int width() const { return right - left; }
    int height() const { return bottom - top; }
    bool operator==(const Rect&) const = default;
};

struct Monitor {
    uint32_t name = 0; // the monitor's name atom, its identity across look-ups
    Rect bounds;       // in root-window coordinates
    bool primary = false;
};

struct WindowState {
    Rect screenRect;            // the window's area in root-window coordinates
    bool viewable = false;      // mapped, and every ancestor mapped
    bool takes32Bit = false;    // a 32-bit B, G, R, X picture can be put into it
    int depth = 0;              // the depth a picture put into it must name
};

enum class QueryResult { ok, noWindow, connectionLost };

// A window directly below the root shown or hidden, with its area then.
struct TopLevelChange {
    WindowId window = 0;
    Rect area;
    bool shown = false;
    bool operator==(const TopLevelChange&) const = default;
};

class ShmImage;

class Display {
public:
    // Connects to the display named by $DISPLAY (or `name`); null with a reason
    // in `error` when there is none.
    static std::unique_ptr<Display> open(const char* name = nullptr, std::string* error = nullptr);
    ~Display();
    Display(const Display&) = delete;
    Display& operator=(const Display&) = delete;

    bool broken() const;
    int screenWidth() const;
    int screenHeight() const;
    bool hasShm() const;

    QueryResult queryWindow(WindowId window, WindowState& state);

    // Follows the window's moves, resizes, maps and unmaps, and those of its
    // ancestors, and its reparenting, through the events the server sends,
    // so that a caller asks for its state only when it changed. False when
    // the window is gone or the connection lost.
    bool watchStructure(WindowId window);
    // Whether a watched window or one of its ancestors changed since the last
    // call (true once after watchStructure); reads the events that arrived,
    // never waits for the server.
    bool structureChanged();

    // Monitors in the server's order (RandR 1.5); one monitor covering the
    // screen when the server has no monitor list.
    std::vector<Monitor> monitors();

    // Puts a top-down 32-bit picture at (x, y) of the window, in row bands that
    // each fit into one request. True when the server took every band.
    bool putImage(WindowId window, int depth, int x, int y, int width, int height,
                  const uint8_t* bits, int stride);

    // A picture in a shared-memory segment that the server reads directly;
    // null when the extension or the segment is not available, with the
    // reason in `whyNot` when one is given. Its rows are `stride` bytes apart
    // (a multiple of 4 from width x 4 up; 0 for width x 4), and the segment
    // holds `spareRows` more rows than the picture, for writers that may run
    // past its end.
    std::unique_ptr<ShmImage> createShmImage(int width, int height, int stride = 0, int spareRows = 0,
                                             std::string* whyNot = nullptr);

    // Sends the shared picture to (x, y) of the window and returns at once;
    // the pixels must not be written until waitShmImage says the server has
    // read them. False when the request could not be sent.
    bool sendShmImage(WindowId window, int depth, ShmImage& image, int x, int y);
    // Whether the server has yet to read the picture sent last: reads the
    // events that arrived and never waits. False once it has read or refused
    // it (waitShmImage then tells which at once), when none was sent, and
    // when the connection is lost.
    bool shmImagePending(ShmImage& image);
    // Waits until the server has read the picture sent last (at once when it
    // has, or when none was sent), at most `timeoutMs`. False when the server
    // refused the picture, did not answer in time or the connection is lost.
    bool waitShmImage(ShmImage& image, int timeoutMs);
    // Sends the shared picture and waits until the server has read it, so
    // that the caller may overwrite the pixels afterwards.
    bool putShmImage(WindowId window, int depth, ShmImage& image, int x, int y);

    // Bytes one request may carry.
    size_t maxRequestBytes() const;

    // Window operations for tools and tests.
    WindowId createWindow(int x, int y, int width, int height, const char* title = nullptr);
    bool mapWindow(WindowId window, bool visible);
    bool moveWindow(WindowId window, int x, int y, int width, int height);
    void destroyWindow(WindowId window);
    // The colour the server fills the window's exposed parts with (0xRRGGBB on
    // a true-colour screen) before its owner draws, and that fill now.
    bool setBackground(WindowId window, uint32_t pixel);
    // Follows the windows directly below the root (a program's top levels on
    // a server without a window manager, which tools and tests find by their
    // size) as they are shown and hidden, through the server's events: a
    // window shown for less than the time between two looks is still seen.
    // False when the connection is lost.
    bool watchTopLevels();
    // The top levels shown and hidden since watchTopLevels or the last call,
    // in the server's order, each with its area at that moment. It makes a
    // round trip first, so every change the server made before the call is
    // in it. False when the connection is lost.
    bool topLevelChanges(std::vector<TopLevelChange>& changes);
    // The window's picture as the server holds it: `width` x `height` pixels
    // of B, G, R, X, top-down, rows packed. Inferiors of another depth read
    // as undefined, as the server keeps them. False, with the reason in
    // `whyNot` when one is given, when the window is gone or not viewable,
    // its depth is not 24 or 32 bits or the connection is lost.
    bool getImage(WindowId window, std::vector<uint8_t>& bgrx, int& width, int& height, std::string* whyNot = nullptr);
    // Asks whether the window's program still handles its events, as a
    // window manager does: sends the window the ping of WM_PROTOCOLS
    // (_NET_WM_PING) with `serial` in the place of its time stamp, and
    // returns without waiting for the server. A program that takes part
    // answers from the thread that handles its events (a Qt program from its
    // GUI thread) by sending the ping back to the root window. pingNews
    // tells when the server has handed the ping over, when the answer came,
    // or that the window was gone. The first ping starts following the
    // answers. False when the connection is lost.
    bool ping(WindowId window, uint32_t serial);
    // The serials of the pings each step reached since the last call, in
    // the server's order.
    struct PingNews {
        std::vector<uint32_t> handedOver; // the server has handed the ping to the window's program
        std::vector<uint32_t> answered;   // the program sent it back
        std::vector<uint32_t> refused;    // the window was gone
        bool empty() const { return handedOver.empty() && answered.empty() && refused.empty(); }
    };
    // Waits up to `timeoutMs` for news when none has come yet. False when the
    // connection is lost.
    bool pingNews(PingNews& news, int timeoutMs);
    // Answers the ping of `serial` as a window's program does (for tests).
    bool answerPing(uint32_t serial);
    // The process of the X server at the other end (the local socket's
    // peer); -1 over a network or when it cannot be told.
    int serverProcessId() const;
    bool sync(); // a round trip; false when the connection is gone
    // Holds every other client's requests until released, as a server busy
    // elsewhere would (for tests); false when the connection is gone.
    bool holdServer(bool hold);

    struct Impl;

private:
    explicit Display(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
    friend class ShmImage;
};

// Pixels in a System V segment attached by us and by the server. An image
// must be destroyed before the Display that made it.
class ShmImage {
public:
    ~ShmImage();
    ShmImage(const ShmImage&) = delete;
    ShmImage& operator=(const ShmImage&) = delete;

    uint8_t* bits() const { return bits_; }
    int width() const { return width_; }
    int height() const { return height_; }
    int stride() const { return stride_; }

private:
    friend class Display;
    ShmImage() = default;
    Display::Impl* owner_ = nullptr;
    uint32_t segment_ = 0;
    uint8_t* bits_ = nullptr;
    int width_ = 0, height_ = 0, stride_ = 0;
    // A sent picture the server has not answered yet: the request's sequence
    // number, and whether the server refused it.
    bool sent_ = false;
    bool refused_ = false;
    unsigned int sentSequence_ = 0;
};

} // namespace ostrels::x11

#endif
