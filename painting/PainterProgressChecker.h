#pragma once
// Coverage checker of Painter. Its check data is a PainterCheckData and it
// works on a private copy of the points unless told otherwise. Like
// PaintCompleteChecker, its strokes delete what they cover.

#include <memory>

#include "engine/core/Ref.h"
#include "painting/PaintCompleteCheckerBase.h"
#include "painting/PainterCheckData.h"

class Painter;

class PainterProgressChecker : public PaintCompleteCheckerBase {
public:
    PainterProgressChecker() { canResetData = true; }

    std::shared_ptr<PainterCheckData> checkData;

    Painter* GetPainter() const { return m_painter.Get(); }
    void Drawing(engine::Vector3 screenPos, engine::Ref<engine::Camera> camera = {}) {
        StrokeTo(screenPos, std::move(camera), false);
    }

    static void Reflect(engine::Reflector<PainterProgressChecker>& r);

protected:
    std::shared_ptr<CheckPointList> DataPoints() override { return checkData ? checkData->checkPoints : nullptr; }
    CheckPointList& NewData(engine::Vector2 gridSize) override;
    bool PainterBrush(engine::Vector2& size) const override;
    bool StrokesRecordCovered() const override { return false; }
    const char* CheckerName() const override { return "PainterProgressChecker"; }
    void FindPainter() override;

private:
    engine::Ref<Painter> m_painter;
};
