#pragma once
// Coverage checker of Painter. Its check data is a PainterCheckData and it
// works on a private copy of the points unless told otherwise. Like
// PaintCompleteChecker, its strokes delete what they cover.

#include "engine/core/Ref.h"
#include "painting/PaintCompleteCheckerFor.h"

class PainterProgressChecker : public PaintCompleteCheckerFor<Painter, PainterCheckData> {
public:
    PainterProgressChecker() { canResetData = true; }

    void Drawing(engine::Vector3 screenPos, engine::Ref<engine::Camera> camera = {}) {
        StrokeTo(screenPos, std::move(camera), false);
    }

    static void Reflect(engine::Reflector<PainterProgressChecker>& r);

protected:
    bool StrokesRecordCovered() const override { return false; }
    const char* CheckerName() const override { return "PainterProgressChecker"; }
};
