/*
 * Shows the whole image circle in the largest centred square of the view, turned by a rotation in
 * whole degrees. Placing the view sets the rotation and marks it dirty; the next update then fills
 * the coordinate map by turning and scaling each offset from the view centre into the source.
 * Point queries take the same forward path for a single pixel, without needing a map. Outlines of
 * other views travel the opposite way, from source units back to view pixels, both for drawing
 * them and for picking one under the pointer.
 */
#include "disc_view.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "engine.h"
#include "fixed_point.h"
#include "map_slots.h"
#include "outline_pick.h"
#include "source_direction.h"

namespace qn_dewarp {

namespace {

// Bearing of (u, v) in degrees, as a drag measures it.
double bearing(float u, float v)
{
    // The centre has no bearing; 0 is returned for it, and the next line handles the vertical
    // axis, so the division below never has a zero divisor.
    if (u == 0 && v == 0) return 0;
    if (u == 0) return v > 0 ? 90 : 270;
    double a = std::atan(double(v) / u) * 180 / 3.1415927;
    // atan covers only -90 to 90 degrees, so the quadrant is restored here: (1, -1) gives -45 +
    // 360 = 315 and (-1, 1) gives -45 + 180 = 135. A point at (1, 0) yields 360 rather than 0,
    // which the modulo in position makes equivalent.
    if (u > 0 && v <= 0) a += 360;
    if (u < 0) a += 180;
    return a;
}

class DiscView final : public ViewKind {
public:
    std::unique_ptr<ViewKind> make_companion() const override { return std::make_unique<DiscView>(); }

    int add(QN_PRO_ENGINE& e, ViewRecord& v, const QN_PRO_DST_CONFIG& config) override
    {
        // position writes the drag's previous point back into its argument, so it gets a copy of
        // the const configuration.
        QN_PRO_DST_POSI posi = config.posi;
        return position(e, v, posi);
    }

    int position(QN_PRO_ENGINE&, ViewRecord& v, QN_PRO_DST_POSI& posi) override
    {
        auto& p = posi.original;
        // A drag counts only when all four frame sizes are positive, since each of them is a
        // divisor below. Otherwise the request is taken as an absolute rotation.
        const bool drag = p.drag && p.prev_frame_width > 0 && p.prev_frame_height > 0 && p.frame_width > 0 &&
                          p.frame_height > 0;
        if (!drag) {
            rotation_ = p.rotation;
        } else {
            const float cx = static_cast<float>(v.centre_x), cy = static_cast<float>(v.centre_y);
            // Both drag points are scaled to view pixels and taken relative to the centre: x 600
            // in a frame 800 wide becomes 300 in a view 400 wide, hence 100 right of centre 200.
            const float u1 = float(v.width) * p.x / p.frame_width - cx, v1 = float(v.height) * p.y / p.frame_height - cy;
            const float u0 = float(v.width) * p.prev_x / p.prev_frame_width - cx;
            const float v0 = float(v.height) * p.prev_y / p.prev_frame_height - cy;
            // The turn is the change of bearing between the two points. Crossing the 0/360 seam
            // needs no special case: from 10 to 350 adds 340, the same turn as -20. The remainder
            // may be negative, which sine and cosine accept.
            rotation_ = (rotation_ + rnd(bearing(u1, v1)) - rnd(bearing(u0, v0))) % 360;
            // The current point becomes the previous one, expressed in the previous frame's size,
            // so a caller that passes the same structure again continues the drag from here.
            p.prev_x = p.x * p.prev_frame_width / p.frame_width;
            p.prev_y = p.y * p.prev_frame_height / p.frame_height;
        }
        v.state[7] = rotation_;
        v.dirty = true;
        return 0;
    }

    void current_position(const QN_PRO_ENGINE&, const ViewRecord& v, QN_PRO_DST_POSI& posi) const override
    {
        posi = v.last_position;
        posi.original.rotation = rotation_;
        // With drag cleared, passing this position back sets the stored rotation instead of
        // repeating the last drag.
        posi.original.drag = 0;
    }

    void change_position(const QN_PRO_ENGINE&, QN_PRO_DST_POSI& posi, const QN_PRO_DST_POSI& delta) const override
    {
        if (delta.words[1] != 0) {
            for (int w = 2; w <= 9; ++w) posi.words[w] = delta.words[w];
            posi.words[1] = delta.words[1];
        } else {
            posi.words[0] += delta.words[0];
        }
    }

    int angle(QN_PRO_ENGINE& e, ViewRecord& v, const QN_PRO_POINT& point, const AngleOutputs& out) override
    {
        if (point.ref_width <= 0 || point.ref_height <= 0) return refuse(out);
        Square sq = square(v);
        const int vx = rnd(double(v.width) * point.x / point.ref_width);
        const int vy = rnd(double(v.height) * point.y / point.ref_height);
        if (vx < sq.x0 || vx > sq.x1 || vy < sq.y0 || vy > sq.y1) return refuse(out);
        const int dx = vx - v.centre_x, dy = vy - v.centre_y;
        // The square's corners lie outside the disc, so a point there is refused although it
        // passed the test above. The products are widened to 64 bits before they are summed.
        if (int64_t(dx) * dx + int64_t(dy) * dy > disc_limit(v)) return refuse(out);
        int64_t sx, sy;
        forward(e, sq, dx, dy, sx, sy);
        if (sx < 0 || (sx >> 10) >= e.ref_width - 1 || sy < 0 || (sy >> 10) >= e.ref_height - 1) return refuse(out);
        const float x = sx / 1024.0f, y = sy / 1024.0f;
        if (out.source) *out.source = {x, y, e.ref_width, e.ref_height};
        if (out.camera || out.linkage) source_point_to_pan_tilt(e, QN_PRO_DST_ORIGINAL, x, y, out.camera, out.linkage);
        return 0;
    }

    int update(QN_PRO_ENGINE& e, ViewRecord& v, bool) override
    {
        if (!v.dirty) return 0;
        // Cleared before the work and set again if no map can be had, so a failed update is
        // retried on the next call.
        v.dirty = false;
        square_ = square(v);
        CoordinateMap* map = map_begin_write(v);
        if (!map) {
            v.dirty = true;
            return 2;
        }
        const int64_t limit = disc_limit(v);
        // Each row's entries with a source make one span: the map is its
        // turn, and renders without a plan.
        TurnedMap& turned = map->turned;
        turned.valid = true;
        turned.turn = turn(e, square_);
        turned.centre_x = v.centre_x;
        turned.centre_y = v.centre_y;
        try {
            turned.rows.assign(v.height, {});
        } catch (const std::bad_alloc&) {
            // Running out of memory for the row spans gives up only the shortcut; the entries
            // below are still written in full.
            turned.valid = false;
        }
        int32_t* entry = map->entries.data();
        for (int y = 0; y < v.height; ++y) {
            // An inverted span: the first pixel with a source becomes its start through min,
            // whatever its x.
            TurnedMap::Span span{v.width, 0};
            int with_source = 0;
            for (int x = 0; x < v.width; ++x, entry += 2) {
                entry[0] = entry[1] = kNoSource;
                if (x < square_.x0 || x >= square_.x1 || y < square_.y0 || y >= square_.y1) continue;
                const int dx = x - v.centre_x, dy = y - v.centre_y;
                if (int64_t(dx) * dx + int64_t(dy) * dy > limit) continue;
                int64_t L, K;
                turned_point(turned.turn, dx, dy, &L, &K);
                // L and K are in 1/1024 source pixel. The whole pixel must lie between 1 and size
                // - 3, so that taps at offsets -1 to +2 stay inside the picture.
                if (L > 1023 && (L >> 10) < e.ref_width - 2 && K > 1023 && (K >> 10) < e.ref_height - 2) {
                    // Shifting by 3 turns 1/1024 pixel into the map's 1/128 pixel: pixel 5 goes
                    // from 5120 to 640.
                    entry[0] = static_cast<int32_t>(L >> 3);
                    entry[1] = static_cast<int32_t>(K >> 3);
                    span = {std::min(span.first, x), x + 1};
                    ++with_source;
                }
            }
            // A span can describe a row only if it has no gaps. Sources at x 3, 4 and 6 give the
            // span 3 to 7, length 4, but a count of 3, so the shortcut is dropped.
            if (with_source != span.end - span.first && with_source > 0) turned.valid = false;
            if (turned.valid) turned.rows[y] = with_source > 0 ? span : TurnedMap::Span{};
        }
        map_end_write(v, map);
        return 0;
    }

    bool draws_outlines() const override { return true; }

    void overlay(QN_PRO_ENGINE& e, ViewRecord& v, const ViewRecord& other) override
    {
        // An outline that was never computed holds no usable points, and stretch views are not
        // outlined.
        if (!other.outline.valid || other.kind == QN_PRO_DST_STRETCH) return;
        draw_outline(v, other, projection_into(e, v), v.effect.border_width);
    }

    int control_step(QN_PRO_ENGINE& e, ViewRecord& v, int record, const QN_PRO_POINT* point, int mode) override
    {
        if (!point || point->ref_width <= 0 || point->ref_height <= 0) return 2;
        const double x = double(v.width) * point->x / point->ref_width;
        const double y = double(v.height) * point->y / point->ref_height;
        return pick_linked_view(e, v, record, x, y, mode, false, projection_into(e, v));
    }

    int point_to_source(QN_PRO_ENGINE& e, ViewRecord& v, const QN_PRO_POINT& point, QN_PRO_POINT* source,
                        Angles* direction) override
    {
        if (point.ref_width <= 0 || point.ref_height <= 0) return -1;
        const Square sq = square(v);
        const int vx = static_cast<int>(double(v.width) * point.x / point.ref_width);
        const int vy = static_cast<int>(double(v.height) * point.y / point.ref_height);
        // Only the square is tested here, not the disc, and points on its border are rejected as
        // well.
        if (vx <= sq.x0 || vx >= sq.x1 || vy <= sq.y0 || vy >= sq.y1) return -1;
        int64_t sx, sy;
        forward(e, sq, vx - v.centre_x, vy - v.centre_y, sx, sy);
        *source = {sx / 1024.0f, sy / 1024.0f, e.ref_width, e.ref_height};
        if (direction) source_point_to_pan_tilt(e, QN_PRO_DST_ORIGINAL, source->x, source->y, nullptr, direction);
        return 0;
    }

private:
    struct Square {
        int x0, y0, x1, y1;
        int rho; // disc radius in view pixels
    };

    static int refuse(const AngleOutputs& out)
    {
        if (out.source) *out.source = QN_PRO_POINT{};
        if (out.camera) *out.camera = Angles{};
        if (out.linkage) *out.linkage = Angles{};
        return 2;
    }

    // Centres a square on the longer side and rounds its edges down to even pixels. A 710 x 576
    // view has d = 67, so x runs from 66 to 642 with rho 288. rho is at least 1 because it is used
    // as a divisor.
    static Square square(const ViewRecord& v)
    {
        const int w = v.width, h = v.height;
        if (w < h) {
            const int d = (h - w) / 2;
            return {0, d & ~1, w, (h - d) & ~1, std::max(w / 2, 1)};
        }
        const int d = (w - h) / 2;
        return {d & ~1, 0, (w - d) & ~1, h, std::max(h / 2, 1)};
    }

    // Largest squared distance from the centre that still belongs to the disc: for a short side of
    // 576 it is 288 squared, 82944, plus a half before rounding.
    static int64_t disc_limit(const ViewRecord& v)
    {
        const double side = std::min(v.width, v.height);
        return rnd64(side * side * 0.25 + 0.5);
    }

    void rotation_terms(int& sn, int& cs) const
    {
        // The 90 degree offset makes rotation 0 give sn = 1024 and cs = 0, which leaves the
        // picture upright.
        const double theta = (rotation_ + 90) * 0.01745329;
        sn = rnd(std::sin(theta) * 1024);
        cs = rnd(std::cos(theta) * 1024);
    }

    // The turn and scale from the view's square to the circle.
    TurnedScale turn(const QN_PRO_ENGINE& e, const Square& sq) const
    {
        int sn, cs;
        rotation_terms(sn, cs);
        return {sn, cs, rnd(32768.0 / sq.rho), rnd(e.ref_r * 16.0), rnd64(e.ref_x * 1024.0), rnd64(e.ref_y * 1024.0)};
    }

    // View offset from the centre to the source point in 1/1024 pixel.
    void forward(const QN_PRO_ENGINE& e, const Square& sq, int64_t dx, int64_t dy, int64_t& sx, int64_t& sy) const
    {
        turned_point(turn(e, sq), dx, dy, &sx, &sy);
    }

    OutlineProjection projection_into(const QN_PRO_ENGINE& e, const ViewRecord& v) const
    {
        int sn, cs;
        rotation_terms(sn, cs);
        const Square sq = square(v);
        // Both are divisors in the function returned below, so they are kept at 1 or more.
        const int64_t q = std::max(rnd(32768.0 / sq.rho), 1), r16 = std::max(rnd(e.ref_r * 16.0), 1);
        const int64_t cx = rnd64(e.ref_x * 1024.0), cy = rnd64(e.ref_y * 1024.0);
        const int vx = v.centre_x, vy = v.centre_y;
        // Captures by value, so the function holds no reference to the engine or the view and may
        // outlive this call.
        return [=](const ViewRecord& other, double* px, double* py) {
            for (int i = 0; i < Outline::kPoints; ++i) {
                // Undoes the scale in two steps: first to 1/1024 of the circle radius, then to
                // 1/1024 view pixel. With radius 500, rho 288 and q 114, an offset of 250 source
                // pixels becomes 512, then 147168, which is 143 whole pixels after the shift
                // below.
                const int64_t sx = ((other.outline.x[i] - cx) * 16 / r16) * 32768 / q;
                const int64_t sy = ((other.outline.y[i] - cy) * 16 / r16) * 32768 / q;
                px[i] = double(((sx * sn + sy * cs) >> 20) + vx);
                py[i] = double(((sy * sn - sx * cs) >> 20) + vy);
            }
        };
    }

    int rotation_ = 0;
    // Refreshed by update for its own loop. The point queries compute the square afresh, so they
    // also work before the first update.
    Square square_{};
};

}  // namespace

std::unique_ptr<ViewKind> make_disc_view() { return std::make_unique<DiscView>(); }

}  // namespace qn_dewarp
