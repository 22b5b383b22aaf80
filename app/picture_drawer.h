// Pictures the controller decodes and draws itself. Cloud playback and the
// play of a copied TF card hand their raw frames to the controller instead
// of the video window's own decoder; one drawer holds one such stream's
// decoder, its panorama record as the stream's private SEI gave it, a
// quarter-turned copy of its pictures and a renderer on the video window.
//
// Threads: open and close on the owner's thread while no frame comes; the
// rest on the one thread that delivers the frames, which the renderer then
// belongs to.
#pragma once

#include <cstdint>

#include "player/qn_h264.h"
#include "qn_ddshow.h"
#include "streams/qn_tf.h"

class PictureDrawer {
public:
    // 1 and the stream's record once its private SEI gave one.
    using PanoramaQuery = int (*)(VQ_PANO_PARAM* param);

    PictureDrawer() = default;
    ~PictureDrawer();
    PictureDrawer(const PictureDrawer&) = delete;
    PictureDrawer& operator=(const PictureDrawer&) = delete;

    // Opens the decoder and forgets an earlier stream; pictures go to
    // `window`, with `overlay` (may be null) painting over each one.
    void open(QN_DDR_WINDOW window, QN_DDR_DRAW_CALLBACK overlay, void* overlayUser);
    // Releases the renderer, the turned copy and the decoder.
    void close();
    // A new stream, once the last one's thread is gone: its record is asked
    // afresh and its renderer is made by the thread that draws it.
    void restart();

    // The picture of a frame (the decoder's own planes, valid until the next
    // decode), or null when none came out; a frame of no bytes is skipped.
    const _vm_screen* decode(bool key, uint32_t number, const uint8_t* data, int32_t length);
    // Whether the stream's record is known, asking `query` while it is not.
    bool knowsPanorama(PanoramaQuery query);
    const VQ_PANO_PARAM& panorama() const { return pano_; }
    // Draws the picture, turned a quarter counter-clockwise when `turn`; the
    // picture drawn (the turned copy when turned), null when there is none
    // to draw. A size the renderer refuses is logged once and not drawn.
    const _vm_screen* draw(const _vm_screen* picture, bool turn);

private:
    const _vm_screen* turned(const _vm_screen& picture);
    bool renderTo(const _vm_screen& picture);

    qnH264State decoder_{};
    _vm_screen decoded_{};
    VQ_PANO_PARAM pano_{};
    _vm_screen* turned_ = nullptr;
    QN_DDR_EX_PARAM renderer_{};
    QN_DDR_WINDOW window_ = 0;
    QN_DDR_DRAW_CALLBACK overlay_ = nullptr;
    void* overlayUser_ = nullptr;
    bool refusalLogged_ = false;
};
