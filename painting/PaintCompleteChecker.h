#pragma once
// Coverage checker of RenderTexturePainter. Its strokes only cover, and
// delete what they cover without keeping it: a reverse ClickDraw can
// restore only what a ClickDraw covered.

#include "engine/core/Ref.h"
#include "painting/PaintCompleteCheckerFor.h"

class PaintCompleteChecker : public PaintCompleteCheckerFor<RenderTexturePainter, ScribbleCheckData> {
public:
    void Drawing(engine::Vector3 screenPos, engine::Ref<engine::Camera> camera = {}) {
        StrokeTo(screenPos, std::move(camera), false);
    }

    static void Reflect(engine::Reflector<PaintCompleteChecker>& r);

protected:
    bool StrokesRecordCovered() const override { return false; }
    const char* CheckerName() const override { return "PaintCompleteChecker"; }
};
