#pragma once
// The colours the painters that own a canvas colour clear their canvas to.

#include "engine/math/Color.h"

// A fresh canvas: the canvas colour, opaque under the eraser (all covered,
// to be rubbed away) and transparent otherwise; lines start on transparent
// black.
inline engine::Color CanvasResetColor(engine::Color canvas, bool eraser, bool lineMode) {
    if (lineMode && !eraser) return {0, 0, 0, 0};
    canvas.a = eraser ? 1.0f : 0.0f;
    return canvas;
}

// An eraser canvas rubbed away completely.
inline engine::Color CanvasErasedColor(engine::Color canvas) {
    canvas.a = 0.0f;
    return canvas;
}
