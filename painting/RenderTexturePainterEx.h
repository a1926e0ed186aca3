#pragma once
// The render-texture painter a colouring screen uses: a finger scribbles a
// finished picture into view, draws plain or colour-cycling lines, or paints
// freely, each with an eraser mode (see RenderTexturePainterBase).

#include <memory>

#include "engine/core/Reflector.h"
#include "engine/math/Color.h"
#include "painting/RenderTexturePainterBase.h"

class RenderTexturePainterEx : public RenderTexturePainterBase {
public:
    enum class PaintType : int { Scribble = 0, DrawLine = 1, DrawColorfulLine = 2, None = 100 };

    PaintType paintType = PaintType::Scribble;
    std::shared_ptr<engine::Texture> penEraseTex;
    float lerpDrawMinDistance = 0.5f;
    engine::HSVColor colorfulOffset{0, 0, 0, 1};

    static void Reflect(engine::Reflector<RenderTexturePainterEx>& r);

protected:
    int PaintKind() const override { return static_cast<int>(paintType); }
    // Without an eraser brush the pen brush erases.
    engine::Texture* EraserStamp() const override { return penEraseTex ? penEraseTex.get() : penTex.get(); }
    float StampedMinDistance() const override { return m_isEraser ? 0.0f : lerpDrawMinDistance; }
    engine::Color AfterPaletteStep(engine::Color c) const override {
        return (engine::HSVColor::FromColor(c) + colorfulOffset).ToColor();
    }
};
