/*
 * Takes a compressed frame to the window in two steps: decode fills one reused picture, and draw
 * turns it if asked and hands it to a renderer that is made on the first draw and remade when the
 * size changes. What draw returns is borrowed: the drawer's turned copy, or the very picture
 * passed in. Without an open before it, decode gives null.
 */
#include "app/picture_drawer.h"

#include "Depend/qn_log.h"
#include "imageprocess/qn_imageprocess.h"
#include "imageprocess/yuv_rotate.h"

namespace {

// Shared memory where the X server offers it, plain images elsewhere.
constexpr int32_t kRendererMode = 1;

} // namespace

PictureDrawer::~PictureDrawer() { close(); }

void PictureDrawer::open(QN_DDR_WINDOW window, QN_DDR_DRAW_CALLBACK overlay, void* overlayUser)
{
    close();
    window_ = window;
    overlay_ = overlay;
    overlayUser_ = overlayUser;
    qnH264Open(&decoder_);
}

void PictureDrawer::close()
{
    // The renderer goes first, since it keeps a pointer to the last picture, which may be the
    // turned copy released next.
    restart();
    if (turned_ != nullptr) qnReleaseImage(&turned_);
    turned_ = nullptr;
    qnH264Close(&decoder_);
    decoded_ = _vm_screen{};
    pano_ = VQ_PANO_PARAM{};
    refusalLogged_ = false;
}

void PictureDrawer::restart()
{
    if (renderer_.hRender != nullptr) qn_ddrUnInit_Ex(&renderer_);
    renderer_ = QN_DDR_EX_PARAM{};
    pano_.valid = 0;
}

const _vm_screen* PictureDrawer::decode(bool key, uint32_t number, const uint8_t* data, int32_t length)
{
    if (length <= 0 || data == nullptr || (decoder_.flags & QN_H264_OPENED) == 0) return nullptr;
    // One word carries both the key flag, in bit 0, and the byte count, shifted up.
    const qnH264Packet packet{(key ? 1u : 0u) | static_cast<uint32_t>(length) << QN_H264_PACKET_LENGTH_SHIFT, number,
                              data};
    if (qnH264Decode(&decoder_, &packet, &decoded_) != 1) return nullptr;
    return decoded_.width > 0 && decoded_.height > 0 ? &decoded_ : nullptr;
}

bool PictureDrawer::knowsPanorama(PanoramaQuery query)
{
    if (pano_.valid != 0) return true;
    // The query fills a local record, so a failed one leaves the kept record alone and the next
    // call asks again.
    VQ_PANO_PARAM asked{};
    if (query == nullptr || query(&asked) != 1) return false;
    pano_ = asked;
    pano_.valid = 1;
    return true;
}

const _vm_screen* PictureDrawer::turned(const _vm_screen& picture)
{
    // A quarter turn swaps the sides: a 1920 by 1080 picture needs a copy of 1080 by 1920. The
    // copy is kept while size and format match, which spares an allocation for each frame.
    if (turned_ != nullptr && (turned_->width != picture.height || turned_->height != picture.width ||
                               turned_->format != picture.format)) {
        qnReleaseImage(&turned_);
        turned_ = nullptr;
    }
    if (turned_ == nullptr && qnCreateImage(&turned_, picture.height, picture.width, picture.format) != QN_IMG_OK) {
        turned_ = nullptr;
        return nullptr;
    }
    return RotateYuvPicture(&picture, turned_, QN_ROTATE_COUNTER_CLOCKWISE) == 1 ? turned_ : nullptr;
}

bool PictureDrawer::renderTo(const _vm_screen& picture)
{
    if (renderer_.hRender != nullptr && (renderer_.nWidth != picture.width || renderer_.nHeight != picture.height)) {
        qn_ddrUnInit_Ex(&renderer_);
        renderer_ = QN_DDR_EX_PARAM{};
    }
    if (renderer_.hRender == nullptr) {
        renderer_ = QN_DDR_EX_PARAM{};
        renderer_.hWnd = window_;
        renderer_.nWidth = picture.width;
        renderer_.nHeight = picture.height;
        renderer_.pImage = const_cast<_vm_screen*>(&picture);
        renderer_.nMode = kRendererMode;
        renderer_.pfnDraw = overlay_;
        renderer_.pUser = overlayUser_;
        const int32_t result = qn_ddrInit_Ex(&renderer_);
        if (result != QN_DDR_OK || renderer_.hRender == nullptr) {
            // Every later picture of this size would be refused alike.
            if (!refusalLogged_) {
                QNLogPrint("%s(%d) ddrInit_Ex lReturn:%d [%d,%d] format:%d\n", "PictureDrawer::draw", __LINE__, result,
                           picture.width, picture.height, picture.format);
            }
            refusalLogged_ = true;
            renderer_ = QN_DDR_EX_PARAM{};
            return false;
        }
        refusalLogged_ = false;
    }
    // Set for each picture, because a kept renderer still points at the one before, and the
    // decoded picture and the turned copy are different objects.
    renderer_.pImage = const_cast<_vm_screen*>(&picture);
    return qn_ddrDrawImage_Ex(&renderer_) == QN_DDR_OK;
}

const _vm_screen* PictureDrawer::draw(const _vm_screen* picture, bool turn)
{
    if (picture == nullptr) return nullptr;
    const _vm_screen* shown = turn ? turned(*picture) : picture;
    if (shown == nullptr) return nullptr;
    // The outcome does not change the result: a picture the renderer refused is still returned.
    renderTo(*shown);
    return shown;
}
