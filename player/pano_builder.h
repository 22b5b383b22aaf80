// Makes a video window's panorama contexts on a thread of its own: the
// engine with its look-up tables, the layout's views and their maps, and a
// first rendering of the picture the views were asked for with, so that the
// window keeps playing while its views are made and takes them ready to draw.
//
// One build at a time: a new order, or a cancel, drops the build under way,
// which is then destroyed on the builder's thread. Nothing the caller does
// waits for a build, except the end of the builder itself.
#ifndef OSTRELS_PLAYER_PANO_BUILDER_H
#define OSTRELS_PLAYER_PANO_BUILDER_H

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "frame_picture.h"
#include "qn_pano.h"

class PanoBuilder {
public:
    struct Order {
        QN_PANO_CREATE_PARAM param{};
        std::string layoutPath;
        std::string presetPath; // the views' positions carried over, or empty
        FramePicture first;     // rendered once before the hand-over
    };
    // A finished build, handed over once. The receiver owns the context
    // (qnPanoDestroy) and its work picture with it.
    struct Built {
        QN_PANO_CONTEXT* context = nullptr; // null when the build was refused
        _vm_screen* work = nullptr;
        int result = 0; // 0, or the code that refused it
        int width = 0, height = 0;
        std::string layoutPath;
        int64_t buildMs = 0; // from the order to the hand-over
    };

    // `ready` is told, on the builder's thread, when a build can be taken.
    explicit PanoBuilder(std::function<void()> ready = {});
    ~PanoBuilder();
    PanoBuilder(const PanoBuilder&) = delete;
    PanoBuilder& operator=(const PanoBuilder&) = delete;

    // Builds the views of the order, in place of any build asked for before.
    void build(Order order);
    // Makes the engine's process-wide look-up tables for such a context
    // ahead of its first build (cheap once they exist).
    void prepare(const QN_PANO_CREATE_PARAM& param);
    // Drops the build asked for, under way or not taken yet; true when there was one.
    bool cancel();
    // A build is asked for or under way, or done and not taken yet.
    bool busy() const;
    // The finished build, once.
    std::optional<Built> take();
    // Nothing asked for and the thread at rest (for the tests).
    bool idle() const;

private:
    void run();
    void buildOne(Order order, uint64_t generation, int64_t orderedMs);
    bool current(uint64_t generation) const;
    // A build asked for, under way and not dropped since, or done and not taken.
    bool wantedLocked() const;
    void startThread();

    mutable std::mutex lock_;
    std::condition_variable wake_;
    std::function<void()> ready_;
    std::optional<Order> order_;
    std::optional<QN_PANO_CREATE_PARAM> prepare_;
    std::optional<Built> built_;
    uint64_t generation_ = 0; // counts orders and cancels
    int64_t orderedMs_ = 0;
    bool working_ = false;  // the thread runs an order or a preparation
    bool building_ = false; // ... an order, of this generation:
    uint64_t buildingGeneration_ = 0;
    bool stopping_ = false;
    std::thread thread_;
};

#endif
