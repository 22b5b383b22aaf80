// Text written over a picture on its way to a window: the display library's
// draw callbacks get a canvas of 32-bit B, G, R, X rows.
#ifndef OSTRELS_PLAYER_CANVAS_TEXT_H
#define OSTRELS_PLAYER_CANVAS_TEXT_H

#include <cstdint>

#include "qn_ddshow.h"

// Writes `text` with its top left at (x, y) in colour 0xRRGGBB, on a
// transparent background; nothing without a canvas. Safe on any thread.
void DrawCanvasText(QN_DDR_CANVAS* canvas, int x, int y, uint32_t rgb, const char* text);

#endif
