/*
 * Carries pictures to windows through System V segments that the X server reads itself, so the
 * pixels do not travel over the connection. Creating an image attaches one segment on both sides
 * and lists the image in the Impl it shares with its Display. A put sets sent_, and the server's
 * completion or error clears it once readEvents has read it; the waiting calls watch that flag. An
 * image has at most one put under way.
 */
#include "x11_display_impl.h"

#include <xcb/shm.h>

#include <poll.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string>
#include <utility>

#include "platform/errors.h"

namespace ostrels::x11 {

std::unique_ptr<ShmImage> Display::createShmImage(int width, int height, int stride, int spareRows, std::string* whyNot)
{
    const auto refuse = [whyNot](const std::string& why) {
        if (whyNot) *whyNot = why;
        return nullptr;
    };
    xcb_connection_t* c = impl_->connection;
    if (!impl_->shm) return refuse("the server has no shared-memory extension");
    if (xcb_connection_has_error(c)) return refuse("the connection to the server is lost");
    if (width <= 0 || height <= 0 || spareRows < 0) return refuse("no picture of that size");
    // Zero asks for rows without padding: a width of 100 gives 400 bytes. A given 416 passes the
    // test below and names 104 pixels, while 402 is refused; 0xffff is the most the put request's
    // 16-bit width can name.
    if (stride == 0) stride = width * 4;
    // The server reads rows of whole pixels: the stride names its row length.
    if (stride < width * 4 || stride % 4 != 0 || stride / 4 > 0xffff)
        return refuse("a row stride of " + std::to_string(stride) + " bytes for " + std::to_string(width) + " pixels");
    const size_t bytes = size_t(stride) * (size_t(height) + size_t(spareRows));
    const auto failed = [&](const char* call) {
        return std::string(call) + " of " + std::to_string(bytes) + " bytes: " + platform::ErrorText(errno);
    };
    int id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (id < 0) return refuse(failed("shmget"));
    void* address = shmat(id, nullptr, 0);
    if (address == reinterpret_cast<void*>(-1)) {
        // The text is made before shmctl runs, which could overwrite the errno that failed()
        // reads.
        const std::string why = failed("shmat");
        shmctl(id, IPC_RMID, nullptr);
        return refuse(why);
    }
    xcb_shm_seg_t segment = xcb_generate_id(c);
    // Checking waits until the server has tried to attach, so the removal mark below comes only
    // after its attempt.
    xcb_generic_error_t* error =
        xcb_request_check(c, xcb_shm_attach_checked(c, segment, uint32_t(id), 1 /* the server only reads */));
    // Marked for removal at once: the segment lives while we and the server are
    // attached and vanishes with the last detach, even if the process dies.
    shmctl(id, IPC_RMID, nullptr);
    if (error) {
        const int code = error->error_code;
        std::free(error);
        shmdt(address);
        return refuse("the server refused to attach the segment (X error " + std::to_string(code) + ")");
    }
    std::unique_ptr<ShmImage> image(new ShmImage());
    image->owner_ = impl_.get();
    image->segment_ = segment;
    image->bits_ = static_cast<uint8_t*>(address);
    image->width_ = width;
    image->height_ = height;
    image->stride_ = stride;
    // A plain pointer, by which handleEvent finds the image an answer belongs to; the destructor
    // takes it out.
    impl_->images.push_back(image.get());
    return image;
}

bool Display::sendShmImage(WindowId window, int depth, ShmImage& image, int x, int y)
{
    xcb_connection_t* c = impl_->connection;
    // sent_ reflects only answers already read: a completion still in the queue makes this refuse
    // until shmImagePending or waitShmImage has read it.
    if (image.owner_ != impl_.get() || image.sent_ || xcb_connection_has_error(c)) return false;
    impl_->readEvents();
    const xcb_gcontext_t gc = impl_->contextFor(window, uint8_t(depth));
    if (gc == 0) return false;
    // Unchecked, with a completion event: the server's answer, or its error,
    // arrives as an event that waitShmImage reads, without a round trip.
    const xcb_void_cookie_t put =
        xcb_shm_put_image(c, window, gc, uint16_t(image.stride_ / 4), uint16_t(image.height_), 0, 0,
                          uint16_t(image.width_), uint16_t(image.height_), int16_t(x), int16_t(y), uint8_t(depth),
                          XCB_IMAGE_FORMAT_Z_PIXMAP, 1, image.segment_, 0);
    image.sent_ = true;
    image.refused_ = false;
    image.sentSequence_ = put.sequence;
    // Without the flush the request could stay in XCB's buffer while waitShmImage polls for its
    // answer.
    return xcb_flush(c) > 0;
}

bool Display::shmImagePending(ShmImage& image)
{
    xcb_connection_t* c = impl_->connection;
    if (image.owner_ != impl_.get() || xcb_connection_has_error(c)) return false;
    impl_->readEvents();
    return image.sent_ && !xcb_connection_has_error(c);
}

bool Display::waitShmImage(ShmImage& image, int timeoutMs)
{
    xcb_connection_t* c = impl_->connection;
    if (image.owner_ != impl_.get()) return false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    impl_->readEvents();
    while (image.sent_) {
        if (xcb_connection_has_error(c)) return false;
        // A timeout of 2500 ms is polled in steps of at most 1000, 1000 and about 500 ms. Less
        // than a whole millisecond left counts as expired.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd readable{xcb_get_file_descriptor(c), POLLIN, 0};
        ::poll(&readable, 1, int(std::min<int64_t>(left.count(), 1000)));
        impl_->readEvents();
    }
    return !std::exchange(image.refused_, false);
}

bool Display::putShmImage(WindowId window, int depth, ShmImage& image, int x, int y)
{
    constexpr int kAnswerMs = 5000;
    // The first wait is for an earlier put, whose refusal or silence ends the call before anything
    // is sent. Each wait has its own 5000 ms, so together they may take 10 seconds.
    return waitShmImage(image, kAnswerMs) && sendShmImage(window, depth, image, x, y) && waitShmImage(image, kAnswerMs);
}

ShmImage::~ShmImage()
{
    // Off the list first, so that no later answer is noted on a destroyed image.
    if (owner_) {
        auto& images = owner_->images;
        images.erase(std::remove(images.begin(), images.end(), this), images.end());
    }
    if (owner_ && !xcb_connection_has_error(owner_->connection)) {
        xcb_generic_error_t* error =
            xcb_request_check(owner_->connection, xcb_shm_detach_checked(owner_->connection, segment_));
        std::free(error);
    }
    if (bits_) shmdt(bits_);
}

} // namespace ostrels::x11
