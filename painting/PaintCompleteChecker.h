#pragma once
// Coverage checker of RenderTexturePainter. Its strokes only cover, and
// delete what they cover without keeping it: a reverse ClickDraw can
// restore only what a ClickDraw covered.

#include <memory>

#include "engine/core/Ref.h"
#include "painting/PaintCompleteCheckerBase.h"
#include "painting/ScribbleCheckData.h"

class RenderTexturePainter;

class PaintCompleteChecker : public PaintCompleteCheckerBase {
public:
    std::shared_ptr<ScribbleCheckData> checkData;

    RenderTexturePainter* GetPainter() const { return m_painter.Get(); }
    void Drawing(engine::Vector3 screenPos, engine::Ref<engine::Camera> camera = {}) {
        StrokeTo(screenPos, std::move(camera), false);
    }

    static void Reflect(engine::Reflector<PaintCompleteChecker>& r);

protected:
    std::shared_ptr<CheckPointList> DataPoints() override { return checkData ? checkData->checkPoints : nullptr; }
    CheckPointList& NewData(engine::Vector2 gridSize) override;
    bool PainterBrush(engine::Vector2& size) const override;
    bool StrokesRecordCovered() const override { return false; }
    const char* CheckerName() const override { return "PaintCompleteChecker"; }
    void FindPainter() override;

private:
    engine::Ref<RenderTexturePainter> m_painter;
};
