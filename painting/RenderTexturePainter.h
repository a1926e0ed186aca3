#pragma once
// The older render-texture painter: the interface of RenderTexturePainterEx
// without an eraser brush (the pen brush erases), without a minimum
// stamped-segment length and without the colour offset of the colourful line.

#include "engine/core/Reflector.h"
#include "painting/RenderTexturePainterBase.h"

class RenderTexturePainter : public RenderTexturePainterBase {
public:
    enum class PaintType : int { Scribble = 0, DrawLine = 1, DrawColorfulLine = 2, None = 100 };

    PaintType paintType = PaintType::Scribble;

    static void Reflect(engine::Reflector<RenderTexturePainter>& r);

protected:
    int PaintKind() const override { return static_cast<int>(paintType); }
};
