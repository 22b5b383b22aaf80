#include "pano_drag.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

// The whole circle turns about its centre as a wheel under a hand: the
// picture under the pointer goes round the centre the way the pointer goes
// round it (the circle's rotation grows clockwise on the screen), by the
// angle the step spans there, at least a degree and at most a quarter turn.
int CircleTurn(const QnDragView& v, int dx, int dy, float pixels)
{
    const double rx = v.pointer_x - v.width / 2.0, ry = v.pointer_y - v.height / 2.0;
    const double around = rx * dy - ry * dx; // |r| times the step's part across the radius
    if (around == 0) return 0;
    const double radians = pixels * around / (rx * rx + ry * ry);
    const int degrees = std::clamp(static_cast<int>(std::lround(std::fabs(radians) * 180 / std::numbers::pi)), 1, 90);
    return around > 0 ? degrees : -degrees;
}

// A window of the source (kinds 2 and 3, the second one turned to face the
// circle's centre) moves against the picture: the source point that lies
// `pixels` along the drag from the view's centre takes the centre's place.
// The engine's own mapping of the view's points to the source is used, so
// that a turned window follows the pointer as an upright one does.
bool WindowShift(const QnDragView& v, int dx, int dy, float pixels, float& x, float& y, int& frameWidth,
                 int& frameHeight)
{
    const QN_PRO_POINT centre{v.width / 2.0f, v.height / 2.0f, v.width, v.height};
    const QN_PRO_POINT along{centre.x + dx * pixels, centre.y + dy * pixels, v.width, v.height};
    QN_PRO_POINT from{}, to{};
    if (qn_pro_GetDstAngle(v.engine, v.number, &centre, &from) != 0 ||
        qn_pro_GetDstAngle(v.engine, v.number, &along, &to) != 0 || from.ref_width <= 0 || from.ref_height <= 0)
        return false;
    x = from.x - to.x;
    y = from.y - to.y;
    frameWidth = from.ref_width;
    frameHeight = from.ref_height;
    return true;
}

} // namespace

QN_PRO_DST_POSI QnDragStep(const QnDragView& v, float pixels, int dx, int dy)
{
    QN_PRO_DST_POSI delta{};
    switch (v.kind) {
        case QN_PRO_DST_ORIGINAL: delta.original.rotation = CircleTurn(v, dx, dy, pixels); break;
        case QN_PRO_DST_ZOOM: {
            auto& z = delta.zoom;
            if (!WindowShift(v, dx, dy, pixels, z.x, z.y, z.frame_width, z.frame_height)) delta = {};
            break;
        }
        case QN_PRO_DST_ROTATE_ZOOM: {
            auto& z = delta.rotate_zoom;
            if (!WindowShift(v, dx, dy, pixels, z.x, z.y, z.frame_width, z.frame_height)) delta = {};
            break;
        }
        case QN_PRO_DST_PANORAMA: // columns run with the azimuth; the elevations stay
            delta.panorama.pan = dx * pixels * std::max(v.start.panorama.span, 1) / std::max(v.width, 1);
            break;
        case QN_PRO_DST_DPTZ: {
            // A growing pan turns the view to its left and a growing tilt
            // turns it down, on every mount: the picture that follows the
            // pointer moves right with the pan and down against the tilt.
            const float fov = v.start.dptz.fov > 0 ? float(v.start.dptz.fov) : 90.0f;
            const float degrees = pixels * fov / std::max(v.width, 1);
            delta.dptz.pan = dx * degrees;
            delta.dptz.tilt = -dy * degrees;
            break;
        }
        case QN_PRO_DST_STRETCH: // the centre of the magnified part moves against the picture
            delta.stretch.x = -dx * static_cast<int>(pixels * 1024 / std::max(v.width, 1));
            delta.stretch.y = -dy * static_cast<int>(pixels * 1024 / std::max(v.height, 1));
            break;
        default: break;
    }
    return delta;
}
