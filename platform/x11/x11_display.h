// A connection of our own to the X server, with the few requests the display
// library and the program make: window geometry and visibility, the monitor
// list, putting 32-bit pictures into windows (plain requests or shared
// memory), and a window's background. It holds only what they call: what
// tests and their tools ask of the server besides goes through a connection
// of their own (tests/support/x_connection.h).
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

    // The colour the server fills the window's exposed parts with (0xRRGGBB on
    // a true-colour screen) before its owner draws, and that fill now.
    bool setBackground(WindowId window, uint32_t pixel);

    struct Impl;

private:
    explicit Display(std::unique_ptr<Impl> impl);
    // Bytes one request may carry.
    size_t maxRequestBytes() const;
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
