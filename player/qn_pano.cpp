/*
 * Renders a panorama source into several views that share one work picture, and turns mouse and
 * wheel input into changes of those views. A context is created first, then a layout is loaded,
 * which places the views in the engines; after that frames and pointer calls may come from
 * different threads under the context's lock. A view's number is the same in the layout, the
 * runtime table and the first engine. The optional second engine holds the same views on a picture
 * of its own size and follows the step drags. Calls that cannot get the lock in time return 0
 * without acting.
 */
#include "qn_pano.h"
#include "qn_pano_test_seam.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <thread>

#include "Depend/qn_log.h"
#include "pano_drag.h"
#include "pano_tour.h"
#include "platform/clock.h"
#include "qn_imageprocess.h"
#include "view_layout.h"

namespace {

// Bounds how long a pointer call or a frame can be held up by another thread; past it the call is
// dropped.
constexpr auto kLockWait = std::chrono::milliseconds(200);
constexpr int kDefaultDragStep = 24; // on the 2520 scale, when the layout gives none
constexpr int kEngines = 2;

// The values index the states array of a layout view, so their order must match it. kReleased is
// also the look of a view the pointer merely hovers over.
enum HighlightState { kNormal = 0, kReleased = 1, kPressed = 2, kOtherDragged = 3, kOtherControlled = 4 };

}  // namespace

// Everything one panorama needs: engines, work pictures, the layout and the state of the pointer.
// Entry 0 of engine and work belongs to the picture handed to the caller, entry 1 to the optional
// second engine.
struct QN_PANO_CONTEXT {
    // What a view looks like in the first work picture, in pixels, worked out when it is added so
    // that hit tests and drags need not repeat the layout arithmetic.
    struct RuntimeView {
        int id = 0;
        int area = 0;
        int centre_x = 0, centre_y = 0;
        int width = 0, height = 0;
        int rect[4] = {};
        int kind = 0;
        int aimer_active = 0;
        QnTourState tour;
    };

    struct Area {
        int left = 0, top = 0, right = 0, bottom = 0;
        int Width() const { return right - left; }
        int Height() const { return bottom - top; }
    };

    int format = 0;
    int out_width = 0, out_height = 0;
    int src_width = 0, src_height = 0;
    int second_width = 0, second_height = 0;
    QN_PRO_ENGINE* engine[kEngines] = {};
    QN_PRO_ENGINE_PARA para{};
    _vm_screen* work[kEngines] = {};
    // Set as the last step of the creation; until then most calls return 0 without touching the
    // engines.
    int created = 0;

    std::unique_ptr<QnViewLayout> layout; // the views of kind 1..6, in file order
    int views = 0;                        // added to the first engine
    // The part of the first work picture that the layout covers; drag steps are scaled by its
    // width.
    Area area;
    RuntimeView runtime[QN_LAYOUT_MAX_VIEWS];

    // The view under the pointer or being dragged, -1 for none. It is reset when a new layout is
    // loaded, since the numbers may then mean other views.
    int selected = -1;
    int drag_prev_x = 0, drag_prev_y = 0;
    int drag_active = 0;
    // Nonzero while the engine itself follows the pointer; a drag with 0 here moves the view in
    // fixed steps instead.
    int control_active = 0;

    std::mutex lock;
    const platform::Clock* clock = &platform::Clock::System();
};

// Carries a held lock to a caller who sees only a pointer; deleting the record unlocks it.
struct QnPanoHold {
    std::unique_lock<std::mutex> held;
};

namespace {

using RuntimeView = QN_PANO_CONTEXT::RuntimeView;
using Area = QN_PANO_CONTEXT::Area;

// The context's lock, taken within kLockWait or given up. Tried again every
// millisecond rather than waited for with a time-out: ThreadSanitizer does
// not see a lock taken by try_lock_for, and contexts are made and rendered
// on a builder's thread before a window draws with them.
std::unique_lock<std::mutex> LockWithin(std::mutex& lock)
{
    // A free lock is taken at once without sleeping. On a time-out the returned object owns
    // nothing, so callers have to test owns_lock.
    std::unique_lock<std::mutex> hold(lock, std::try_to_lock);
    const auto deadline = std::chrono::steady_clock::now() + kLockWait;
    while (!hold.owns_lock() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        hold.try_lock();
    }
    return hold;
}

int FloorTo4(int v)
{
    // Rounds towards minus infinity, also below zero, where masking the magnitude alone would
    // round towards zero: 7 gives 4 and -5 gives -8.
    return v >= 0 ? v & ~3 : -((-v + 3) & ~3);
}

// The layout's reference aspect kept inside the picture.
Area FitArea(int w, int h, int refW, int refH)
{
    Area a{0, 0, w, h};
    if (refW <= 0 || refH <= 0) return a;
    // The width left over once the full height is used. For 1920x1080 and a 4:3 reference, 1440
    // are needed and 480 are spare, so the area runs from 240 to 1680.
    const int u = w - static_cast<int>(int64_t(refW) * h / refH);
    if (u >= 1) {
        // Both margins come out as the same even number, because a chroma sample covers two pixels
        // in each direction.
        a.left = (u / 2) & ~1;
        a.right = w - 2 * (u / 4);
        return a;
    }
    // The picture is too narrow, so the spare space is above and below. For 1000x1000 and a 16:9
    // reference, 562 rows are needed and 438 are spare; the area runs from 218 to 782.
    const int o = h - static_cast<int>(int64_t(w) * refH / refW);
    if (o > 0) {
        a.top = (o / 2) & ~1;
        a.bottom = h - 2 * (o / 4);
    }
    return a;
}

int Scale(int extent, int value)
{
    // Layout coordinates are fractions of QN_LAYOUT_SCALE. The product is taken in 64 bits so that
    // it cannot overflow before the division.
    return static_cast<int>(int64_t(extent) * value / QN_LAYOUT_SCALE);
}

void ViewRectangle(const QnLayoutView& v, const Area& a, int rect[4])
{
    int l, t, r, b;
    if (v.use_centre) {
        const int cx = Scale(a.Width(), v.centre[0]) + a.left, cy = Scale(a.Height(), v.centre[1]) + a.top;
        // The third and fourth values are half sizes, so the view reaches this far to both sides
        // of its centre.
        int hw = Scale(a.Width(), v.centre[2]), hh = Scale(a.Height(), v.centre[3]);
        // A half size of zero takes the other one in pixels, which gives a square whatever the
        // shape of the area.
        if (hw == 0) hw = hh;
        if (hh == 0) hh = hw;
        l = cx - hw;
        r = cx + hw;
        t = cy - hh;
        b = cy + hh;
    } else {
        l = Scale(a.Width(), v.rect[0]) + a.left;
        t = Scale(a.Height(), v.rect[1]) + a.top;
        r = Scale(a.Width(), v.rect[2]) + a.left;
        b = Scale(a.Height(), v.rect[3]) + a.top;
    }
    // Edges are put on multiples of four first and clamped afterwards, so an edge moved by the
    // clamp follows the area's border instead.
    l = FloorTo4(l);
    t = FloorTo4(t);
    r = FloorTo4(r);
    b = FloorTo4(b);
    // Each edge is limited on its own: left and top stay at least 2 pixels before the far border,
    // right and bottom at least 2 past the near one.
    rect[0] = std::min(std::max(l, a.left), a.right - 2);
    rect[1] = std::min(std::max(t, a.top), a.bottom - 2);
    rect[2] = std::min(std::max(r, a.left + 2), a.right);
    rect[3] = std::min(std::max(b, a.top + 2), a.bottom);
}

void ApplyState(const QnEffectState& s, QN_PRO_DST_EFFECT& e)
{
    // A state is a partial overlay: an absent one changes nothing, and a field marked keep retains
    // its present value. A value set by one state therefore lasts until a later state sets that
    // field.
    if (!s.present) return;
    if (!s.keep_b) e.color_b = s.color_b;
    if (!s.keep_g) e.color_g = s.color_g;
    if (!s.keep_r) e.color_r = s.color_r;
    if (!s.keep_width) e.border_width = s.border_width;
    if (!s.keep_fill) e.blend = s.grey_fill;
    if (!s.keep_remap) e.remap_mode = s.remap;
}

// A view's part of the work picture: its planes point into the picture, so
// the engine renders in place.
_vm_screen ViewPicture(const _vm_screen& work, const int rect[4])
{
    // The strides stay those of the whole picture, because consecutive rows of the part are still
    // a full work row apart.
    _vm_screen s = work;
    s.base = nullptr;
    s.width = rect[2] - rect[0];
    s.height = rect[3] - rect[1];
    // With a stride of 1920 and a corner at (240, 100) the luma starts at 100 x 1920 + 240 =
    // 192240; the chroma planes use half of both coordinates.
    s.planar.plane[0] = work.planar.plane[0] + int64_t(rect[1]) * work.planar.stride[0] + rect[0];
    for (int p = 1; p < 3; ++p)
        s.planar.plane[p] = work.planar.plane[p] + int64_t(rect[1] / 2) * work.planar.stride[p] + rect[0] / 2;
    return s;
}

void FillGrey(_vm_screen& picture)
{
    for (int p = 0; p < 3; ++p) {
        const int rows = vm_plane_rows(picture.format, picture.height, p);
        // 128 is mid-grey in the luma plane and no colour in the chroma planes, so one value
        // serves all three.
        std::memset(picture.planar.plane[p], 128, size_t(picture.planar.stride[p]) * rows);
    }
}

void ClearEngine(QN_PRO_ENGINE* engine)
{
    for (;;) {
        QN_PRO_DST_INFO* table = nullptr;
        int views = 0;
        // The table is asked for anew in each round, as deleting view 0 changes it. A refused
        // deletion must end the loop, which would otherwise never finish.
        if (qn_pro_GetDstList(engine, &table, &views) != 0 || views <= 0) return;
        if (qn_pro_DelDstImage(engine, 0) != 0) return;
    }
}

// Adds the layout's views to one engine; the first refusal ends the adding
// with its result. `runtime`, when given, gets each added view's geometry.
int AddViews(QN_PANO_CONTEXT& c, int e, RuntimeView* runtime, int& added)
{
    const _vm_screen& work = *c.work[e];
    // Worked out for each engine, since the two work pictures can differ in size and so give
    // different rectangles for the same layout.
    const Area area = FitArea(work.width, work.height, c.layout->ref_width, c.layout->ref_height);
    if (e == 0) c.area = area;
    added = 0;
    for (int n = 0; n < c.layout->view_count; ++n) {
        const QnLayoutView& v = c.layout->views[n];
        int rect[4];
        ViewRectangle(v, area, rect);
        QN_PRO_DST_CONFIG config{};
        config.id = v.id;
        config.kind = v.kind;
        config.screen = ViewPicture(work, rect);
        config.effect = v.effect;
        // The normal state goes over the view's base effect before the view is added, so it starts
        // out looking as it does when nothing is selected.
        ApplyState(v.states[kNormal], config.effect);
        config.posi = v.posi;
        const int result = qn_pro_AddDstImage(c.engine[e], &config, nullptr);
        if (result != 0) {
            QNLogPrint("%s(%d) view %d of %d refused: %d\n", __func__, __LINE__, n, c.layout->view_count, result);
            // Views added before the refusal stay in the engine, and `added` counts just those.
            return result;
        }
        // Filled in after the engine has accepted the view, so the entries below `added` describe
        // views that exist.
        if (runtime) {
            RuntimeView& r = runtime[n];
            r = RuntimeView{};
            r.id = v.id;
            r.kind = v.kind;
            std::copy(rect, rect + 4, r.rect);
            r.width = rect[2] - rect[0];
            r.height = rect[3] - rect[1];
            r.area = r.width * r.height;
            r.centre_x = (rect[0] + rect[2]) / 2;
            r.centre_y = (rect[1] + rect[3]) / 2;
        }
        ++added;
    }
    return 0;
}

void SetState(QN_PANO_CONTEXT& c, int view, int state)
{
    // -1 is an expected argument: callers pass the selected view or a hit-test result without
    // checking whether there is one.
    if (view < 0 || view >= c.views) return;
    const QnEffectState& s = c.layout->views[view].states[state];
    if (!s.present) return;
    for (QN_PRO_ENGINE* engine : c.engine) {
        if (!engine) continue;
        QN_PRO_DST_EFFECT effect{};
        // The effect is read back and changed rather than built afresh, so that kept fields
        // survive. An engine that cannot give this view's effect is passed over.
        if (qn_pro_GetDstEffectNo(engine, &effect, view) != 0) continue;
        ApplyState(s, effect);
        qn_pro_SetDstEffectNo(engine, &effect, view);
    }
}

void SetStateOnOthers(QN_PANO_CONTEXT& c, int except, int state)
{
    // With -1 as the exception all views get the state.
    for (int n = 0; n < c.views; ++n)
        if (n != except) SetState(c, n, state);
}

struct WorkPoint {
    int x, y;
};

WorkPoint ToWork(const QN_PANO_CONTEXT& c, const QN_PANO_POINT& p)
{
    // Points come in the caller's own reference size: x = 100 in a 960 wide window becomes 200 on
    // a 1920 wide picture. Without a reference size the point is taken as it is.
    const float sx = p.ref_width > 0 ? float(c.out_width) / p.ref_width : 1.0f;
    const float sy = p.ref_height > 0 ? float(c.out_height) / p.ref_height : 1.0f;
    return {static_cast<int>(std::lround(p.x * sx)), static_cast<int>(std::lround(p.y * sy))};
}

// The view under a point. Of two views under it the smaller wins, unless
// the other's centre is more than 50 pixels nearer; so the answer does not
// depend on the order of the layout.
int HitTest(const QN_PANO_CONTEXT& c, WorkPoint p)
{
    int best = -1, bestDistance = 0;
    for (int n = 0; n < c.views; ++n) {
        const RuntimeView& v = c.runtime[n];
        // The rectangle is widened by a pixel or two so that a point on a border still finds a
        // view; where neighbours overlap through this, the rule below decides.
        if (p.x < v.rect[0] - 1 || p.x > v.rect[2] + 2 || p.y < v.rect[1] - 1 || p.y > v.rect[3] + 2) continue;
        const int distance = std::abs(p.x - v.centre_x) + std::abs(p.y - v.centre_y);
        bool take = best < 0;
        if (!take) {
            // With a best distance of 200, a view at 120 wins outright, one at 180 or 250 wins
            // only by a smaller area, and one at 260 is passed over.
            if (distance + 50 < bestDistance)
                take = true;
            else if (bestDistance + 50 >= distance)
                take = v.area < c.runtime[best].area;
        }
        if (take) {
            best = n;
            bestDistance = distance;
        }
    }
    return best;
}

QN_PRO_POINT InView(const RuntimeView& v, WorkPoint p)
{
    // The result can be negative or beyond the view's size when a drag leaves the view; its size
    // goes along for the engine to relate the two.
    return QN_PRO_POINT{float(p.x - v.rect[0]), float(p.y - v.rect[1]), v.width, v.height};
}

// One drag step of a control-mode-0 view in one of eight directions, at
// the work picture's point `p`.
QN_PRO_DST_POSI DragStep(const QN_PANO_CONTEXT& c, int view, WorkPoint p, int dx, int dy)
{
    const RuntimeView& v = c.runtime[view];
    int step = c.layout->views[view].sdp;
    if (step <= 0) step = kDefaultDragStep;
    QnDragView dragged;
    dragged.engine = c.engine[0];
    dragged.number = view;
    dragged.kind = v.kind;
    dragged.width = v.width;
    dragged.height = v.height;
    dragged.pointer_x = float(p.x - v.rect[0]);
    dragged.pointer_y = float(p.y - v.rect[1]);
    // The position from the layout, not the one the view has reached by now.
    dragged.start = c.layout->views[view].posi;
    // The step is a share of the layout's area, so drags feel alike at different output sizes: 24
    // on an area 1920 wide is about 18.3 pixels.
    return QnDragStep(dragged, float(step) * c.area.Width() / float(QN_LAYOUT_SCALE), dx, dy);
}

// The eight 45-degree sectors of a drag direction, as unit steps (x right,
// y down on screen).
void Sector(int dx, int dy, int& sx, int& sy)
{
    // Screen y grows downwards, so it is negated to make upward angles positive. A move of (10,
    // -10) is 45 degrees, falls in sector 1 and gives the step (1, -1).
    int angle = static_cast<int>(std::lround(std::atan2(-double(dy), double(dx)) * 180.0 / M_PI));
    if (angle < 0) angle += 360;
    static const int kBounds[] = {23, 67, 112, 157, 202, 247, 292, 337};
    static const int kX[] = {1, 1, 0, -1, -1, -1, 0, 1};
    static const int kY[] = {0, -1, -1, -1, 0, 1, 1, 1};
    int sector = 0;
    while (sector < 8 && angle >= kBounds[sector]) ++sector;
    // Angles from 337 up pass all eight bounds and belong to the sector around 0: 350 degrees
    // counts as a move to the right.
    sector %= 8;
    sx = kX[sector];
    sy = kY[sector];
}

bool Usable(QN_PANO_CONTEXT* c)
{
    return c && c->created;
}

// The entry step of the pointer calls: 2 for a missing context or point, 0
// for a context not made yet or held longer than the user interface waits.
template <typename Step>
int UnderUiLock(QN_PANO_CONTEXT* context, bool pointGiven, Step step)
{
    if (!context) return 2;
    // Tested before the point, so a context not made yet gives 0 even when the point is missing
    // too.
    if (!context->created) return 0;
    if (!pointGiven) return 2;
    std::unique_lock<std::mutex> hold = LockWithin(context->lock);
    if (!hold.owns_lock()) return 0;
    return step(*context);
}

}  // namespace

int qnPanoCreate(QN_PANO_CONTEXT** context, const QN_PANO_CREATE_PARAM* param, _vm_screen** work)
{
    if (!context || !param) return 2;
    // A zero size would divide by zero when the second picture is sized.
    if (param->out_width <= 0 || param->out_height <= 0 || param->src_width <= 0 || param->src_height <= 0) return 2;
    // The window value is only required to be nonzero; it is not stored.
    if ((param->format != VM_FMT_YUV420 && param->format != VM_FMT_YVU420) || param->window == 0) return 2;
    QN_PANO_CONTEXT* c = new (std::nothrow) QN_PANO_CONTEXT;
    if (!c) return 4;
    c->layout.reset(new (std::nothrow) QnViewLayout);
    if (!c->layout) {
        delete c;
        return 4;
    }
    *c->layout = QnViewLayout{};
    *context = c;
    c->format = param->format;
    c->out_width = param->out_width;
    c->out_height = param->out_height;
    c->src_width = param->src_width;
    c->src_height = param->src_height;
    int result = qnCreateImage(&c->work[0], c->out_width, c->out_height, c->format);
    // The context has already been handed to the caller, so from here on a failure leaves it for
    // the caller to free with qnPanoDestroy.
    if (result != 0) return result;
    FillGrey(*c->work[0]);
    if (param->second_engine) {
        // The second picture has the output's shape but about as many pixels as the source. A
        // 2880x2880 source and a 1920x1080 output give a factor of 2 and thus 3840x2160.
        const double g = std::sqrt(double(c->src_width) * c->src_height / (double(c->out_width) * c->out_height));
        // Sizes are rounded up to a multiple of 8, so 1921 would become 1928.
        c->second_width = (static_cast<int>(std::lround(c->out_width * g)) + 7) & ~7;
        c->second_height = (static_cast<int>(std::lround(c->out_height * g)) + 7) & ~7;
        // A small source would make the second picture clearly smaller than the output, so the
        // output's size is used then. A 1280x1280 source gives 1712x960, and 1.2 times that is
        // still below 1920x1080.
        if (double(c->out_width) * c->out_height > 1.2 * double(c->second_width) * c->second_height) {
            c->second_width = c->out_width;
            c->second_height = c->out_height;
        }
        result = qnCreateImage(&c->work[1], c->second_width, c->second_height, c->format);
        if (result != 0) return result;
        FillGrey(*c->work[1]);
    }
    *work = c->work[0];
    QN_PRO_ENGINE_PARA& p = c->para;
    p.width = param->src_width;
    p.height = param->src_height;
    p.camera_code = param->camera_code;
    p.mount_angle = param->mount_tilt;
    p.circle_x = param->circle_x;
    p.circle_y = param->circle_y;
    p.circle_r = param->circle_r;
    p.ref_circle_x = param->ref_circle_x;
    p.ref_circle_y = param->ref_circle_y;
    p.ref_circle_r = param->ref_circle_r;
    for (int e = 0; e < (param->second_engine ? 2 : 1); ++e) {
        result = qn_pro_CreateEngine(&c->engine[e], &p);
        if (result != 0) {
            QNLogPrint("%s(%d) engine %d not created: %d\n", __func__, __LINE__, e, result);
            // The pictures go at once and the caller's work pointer is cleared, so no released
            // picture is left in the caller's hands. The context itself, with an engine already
            // made, remains for qnPanoDestroy.
            for (_vm_screen*& w : c->work)
                if (w) qnReleaseImage(&w);
            *work = nullptr;
            return result;
        }
    }
    c->selected = -1;
    c->created = 1;
    return 0;
}

int qnPanoDestroy(QN_PANO_CONTEXT* context)
{
    if (!context) return 2;
    // Engines go before the work pictures, because their views point into those planes. The lock
    // is not taken here: no other call may be running on the context, and no hold may be
    // outstanding.
    for (QN_PRO_ENGINE*& engine : context->engine) {
        if (engine) qn_pro_DestroyEngine(engine);
        engine = nullptr;
    }
    for (_vm_screen*& w : context->work)
        if (w) qnReleaseImage(&w);
    context->created = 0;
    delete context;
    return 0;
}

int qnPanoLoadLayout(QN_PANO_CONTEXT* context, const char* layoutPath, const char* presetPath)
{
    if (!context) return 2;
    if (!context->created) return 0;
    if (!layoutPath) return 2;
    // The files are read into fresh records before the lock is taken, so rendering goes on
    // meanwhile and a layout that cannot be read leaves the present one in force.
    std::unique_ptr<QnViewLayout> read(new (std::nothrow) QnViewLayout);
    std::unique_ptr<QnViewPresets[]> presets(new (std::nothrow) QnViewPresets[QN_LAYOUT_MAX_VIEWS]);
    if (!read || !presets) return 4;
    *read = QnViewLayout{};
    std::fill(presets.get(), presets.get() + QN_LAYOUT_MAX_VIEWS, QnViewPresets{});
    if (!QnReadLayoutFile(layoutPath, *read)) {
        QNLogPrint("%s(%d) no layout in %s\n", __func__, __LINE__, layoutPath);
        return 2;
    }
    if (presetPath && *presetPath && !QnReadPresetFile(presetPath, *read, presets.get()))
        QNLogPrint("%s(%d) presets of %s not used\n", __func__, __LINE__, presetPath);
    // Views without a kind take no place: the later ones move up.
    int kept = 0;
    for (int n = 0; n < read->view_count; ++n) {
        if (read->views[n].kind < 1) continue;
        read->views[kept] = read->views[n];
        // The presets move with their view, or a tour would run on the wrong one. Kinds 1, 0, 3
        // leave two views, and the third view's presets end up at index 1.
        presets[kept] = presets[n];
        ++kept;
    }
    read->view_count = kept;

    std::unique_lock<std::mutex> hold = LockWithin(context->lock);
    if (!hold.owns_lock()) return 0;
    // The old views are taken out before the new ones are added, so that engine numbers start at 0
    // again and match the layout's.
    for (QN_PRO_ENGINE* engine : context->engine)
        if (engine) ClearEngine(engine);
    context->layout = std::move(read);
    context->views = 0;
    context->selected = -1;
    context->drag_active = context->control_active = 0;
    // context->views becomes the number actually added, so after a refusal the later calls do not
    // reach for views the engine lacks.
    int result = AddViews(*context, 0, context->runtime, context->views);
    const int64_t now = context->clock->MonotonicMs();
    for (int n = 0; n < context->views; ++n) {
        QnTourState& t = context->runtime[n].tour;
        QnTourLoad(t, presets[n], now);
        // The tour starts from the position the engine gives for the new view.
        qn_pro_GetDstPosi(context->engine[0], &t.position, n);
    }
    if (context->engine[1]) {
        int added = 0;
        const int second = AddViews(*context, 1, nullptr, added);
        // A refusal by the first engine is reported in preference to one by the second.
        if (result == 0) result = second;
    }
    return result;
}

int qnPanoProcessVideo(QN_PANO_CONTEXT* context, _vm_screen* source)
{
    if (!context) return 2;
    if (!context->created || !source) return 0;
    std::unique_lock<std::mutex> hold = LockWithin(context->lock);
    if (!hold.owns_lock()) return 0;
    const int64_t now = context->clock->MonotonicMs();
    for (int n = 0; n < context->views; ++n) {
        RuntimeView& v = context->runtime[n];
        // Tours advance on the frame clock just before rendering, so the frame already shows the
        // new position; they move the views of the first engine only.
        if (QnTourStep(v.tour, v.kind, now)) qn_pro_SetDstPosiByNo(context->engine[0], &v.tour.position, n);
    }
    QN_PRO_DST_INFO* table = nullptr;
    int records = 0;
    return qn_pro_ProcessVideo(context->engine[0], source, &table, &records);
}

int qnPanoMousePress(QN_PANO_CONTEXT* context, const QN_PANO_POINT* point)
{
    return UnderUiLock(context, point != nullptr, [&](QN_PANO_CONTEXT& c) {
        const WorkPoint p = ToWork(c, *point);
        const int hit = HitTest(c, p);
        // A press on another view, or on none, first returns the old selection to its normal look.
        if (hit != c.selected) SetState(c, c.selected, kNormal);
        c.selected = hit;
        if (hit < 0) return 0;
        SetState(c, hit, kPressed);
        c.drag_prev_x = p.x;
        c.drag_prev_y = p.y;
        c.drag_active = 1;
        c.control_active = 0;
        const QN_PRO_POINT inView = InView(c.runtime[hit], p);
        switch (c.layout->views[hit].control_mode) {
            case 1:
                // Mode 1 counts as controlled whatever the engine answers. Mode 2 does so only
                // when the engine accepts the point; if it refuses, the drag goes on in fixed
                // steps.
                qn_pro_ControlByDst(c.engine[0], hit, &inView, 0, 1, 1);
                c.control_active = 1;
                break;
            case 2: c.control_active = qn_pro_ControlByDst(c.engine[0], hit, &inView, 0, 1, 0) == 0; break;
            default: break;
        }
        // Comes after the switch, because the look of the other views depends on who handles the
        // drag.
        SetStateOnOthers(c, hit, c.control_active ? kOtherControlled : kOtherDragged);
        return 0;
    });
}

int qnPanoMouseMove(QN_PANO_CONTEXT* context, const QN_PANO_POINT* point)
{
    return UnderUiLock(context, point != nullptr, [&](QN_PANO_CONTEXT& c) {
        const WorkPoint p = ToWork(c, *point);
        // Without a drag a move is hovering: the highlight follows the pointer, and the looks
        // change only when it enters another view.
        if (!c.drag_active || c.selected < 0) {
            const int hit = HitTest(c, p);
            if (hit != c.selected) {
                SetState(c, c.selected, kNormal);
                SetState(c, hit, kReleased);
                c.selected = hit;
            }
            return 0;
        }
        const int n = c.selected;
        if (c.control_active) {
            const QN_PRO_POINT inView = InView(c.runtime[n], p);
            qn_pro_ControlByDst(c.engine[0], n, &inView, 0, 0, 1);
            return 0;
        }
        const int dx = p.x - c.drag_prev_x, dy = p.y - c.drag_prev_y;
        // Without this test a move of (0, 0) would get the angle 0 and push the view to the right.
        if (dx == 0 && dy == 0) return 0;
        int sx, sy;
        Sector(dx, dy, sx, sy);
        QN_PRO_DST_POSI delta = DragStep(c, n, p, sx, sy);
        // Both engines get the same change, addressed by the view's id rather than its number.
        for (QN_PRO_ENGINE* engine : c.engine)
            if (engine) qn_pro_ChangeDstPosiByID(engine, &delta, c.runtime[n].id);
        // The next direction is taken from this point, not from where the drag began, so the view
        // follows each turn of the pointer.
        c.drag_prev_x = p.x;
        c.drag_prev_y = p.y;
        return 0;
    });
}

int qnPanoMouseRelease(QN_PANO_CONTEXT* context, const QN_PANO_POINT* point)
{
    return UnderUiLock(context, point != nullptr, [&](QN_PANO_CONTEXT& c) {
        // The view under the pointer is looked up again, as a drag may end over another one than
        // it started on.
        const int hit = HitTest(c, ToWork(c, *point));
        SetState(c, c.selected, kNormal);
        SetStateOnOthers(c, hit, kNormal);
        // Comes last so that the view under the pointer keeps the hover look, even when it is the
        // one just set to normal.
        SetState(c, hit, kReleased);
        c.selected = hit;
        c.drag_active = c.control_active = 0;
        return 0;
    });
}

int qnPanoWheel(QN_PANO_CONTEXT* context, int delta)
{
    return UnderUiLock(context, true, [&](QN_PANO_CONTEXT& c) {
        // Turning the wheel ends all tours, even when no view is selected.
        for (int n = 0; n < c.views; ++n) c.runtime[n].tour.enabled = 0;
        const int n = c.selected;
        if (n < 0 || n >= c.views || delta == 0) return 0;
        const int sign = delta > 0 ? 1 : -1;
        const QnLayoutView& layout = c.layout->views[n];
        // These modes get the full wheel delta; the cases below use only its direction, one unit a
        // call.
        if (layout.control_mode == 1 || layout.control_mode == 2) {
            qn_pro_ControlByDst(c.engine[0], n, nullptr, delta, 0, 1);
            return 0;
        }
        if (c.runtime[n].aimer_active) {
            qn_pro_SetDstAimerByNo(c.engine[0], nullptr, n, 1, sign);
            return 0;
        }
        // A change of zero in all fields but the zoom leaves the rest of the position alone.
        QN_PRO_DST_POSI change{};
        switch (layout.kind) {
            case QN_PRO_DST_ZOOM:
                // A negative zoom in the layout marks a view whose zoom the wheel must not change;
                // the cases below follow the same rule.
                if (layout.posi.zoom.exponent < 0) return 0;
                change.zoom.exponent = float(sign);
                break;
            case QN_PRO_DST_ROTATE_ZOOM:
                if (layout.posi.rotate_zoom.exponent < 0) return 0;
                change.rotate_zoom.exponent = float(sign);
                break;
            case QN_PRO_DST_DPTZ:
                if (layout.posi.dptz.zoom < 0) return 0;
                change.dptz.zoom = float(sign);
                break;
            case QN_PRO_DST_STRETCH:
                if (layout.posi.stretch.zoom < 0) return 0;
                change.stretch.zoom = sign;
                break;
            default: return 0;
        }
        qn_pro_ChangeDstPosiByNo(c.engine[0], &change, n);
        return 0;
    });
}

int qnPanoSetTour(QN_PANO_CONTEXT* context, int view, int on)
{
    if (!Usable(context)) return 0;
    std::unique_lock<std::mutex> hold = LockWithin(context->lock);
    if (!hold.owns_lock()) return 0;
    QN_PANO_CONTEXT& c = *context;
    int first = view, last = view;
    // -1 stands for all views and -2 for the selected one. Without a selection the latter becomes
    // -1 here and is turned away by the range test.
    if (view == -1) {
        first = 0;
        last = c.views - 1;
    } else if (view == -2) {
        first = last = c.selected;
    }
    if (first < 0 || last >= c.views) return 0;
    const int64_t now = c.clock->MonotonicMs();
    for (int n = first; n <= last; ++n) {
        QnTourState& t = c.runtime[n].tour;
        QN_PRO_DST_POSI current{};
        // Switching on makes the view's present position the tour's home; switching off leaves the
        // stored one.
        if (on && qn_pro_GetDstPosi(c.engine[0], &current, n) == 0) t.home = current;
        QnTourSwitch(t, on != 0, now);
    }
    return 1;
}

void qnPanoSetClock(QN_PANO_CONTEXT* context, const platform::Clock* clock)
{
    // The clock is borrowed and must outlive its use here; null goes back to the system clock. No
    // lock is taken, so it should be set while no frame is being rendered.
    if (context) context->clock = clock ? clock : &platform::Clock::System();
}

QN_PRO_ENGINE* qnPanoEngine(QN_PANO_CONTEXT* context, int second)
{
    // Null also when the context was created without a second engine and that one is asked for.
    return context ? context->engine[second ? 1 : 0] : nullptr;
}

int qnPanoViewCount(QN_PANO_CONTEXT* context)
{
    return context ? context->views : 0;
}

bool qnPanoViewRect(QN_PANO_CONTEXT* context, int view, int32_t rect[4])
{
    if (!context || view < 0 || view >= context->views) return false;
    // Left, top, right and bottom in pixels of the first work picture, read without the lock.
    std::copy(context->runtime[view].rect, context->runtime[view].rect + 4, rect);
    return true;
}

QnPanoHold* qnPanoHoldLock(QN_PANO_CONTEXT* context)
{
    if (!context) return nullptr;
    // Waits without a limit, unlike the other calls, which give up and return 0 while this hold
    // lasts. The holding thread must not make such a call itself.
    return new QnPanoHold{std::unique_lock<std::mutex>(context->lock)};
}

void qnPanoReleaseLock(QnPanoHold* hold)
{
    // Unlocks through the record's destructor. It has to happen on the thread that took the hold
    // and before the context is destroyed; null is accepted.
    delete hold;
}
