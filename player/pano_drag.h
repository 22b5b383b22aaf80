// How a drag step moves a view of the panorama control context that is
// dragged by steps (control mode 0): the picture under the pointer goes the
// way the pointer went, for every kind of view.
#pragma once

#include "qn_dewarp.h"

// The view being dragged, in its own pixels.
struct QnDragView {
    QN_PRO_ENGINE* engine = nullptr;
    int number = 0; // in the engine
    int kind = 0;
    int width = 0, height = 0;
    float pointer_x = 0, pointer_y = 0; // where the pointer is now
    QN_PRO_DST_POSI start{};            // the layout's position
};

// The change of position (for qn_pro_ChangeDstPosiByID) that moves the
// view's picture by `pixels` view pixels in the direction (dx, dy), each
// -1, 0 or 1 (x to the right, y down the screen). A kind that cannot move
// that way gets a change of nothing.
QN_PRO_DST_POSI QnDragStep(const QnDragView& view, float pixels, int dx, int dy);
