#pragma once
// A coverage checker tied to one painter type and one check-data record
// type: the record it samples into and counts from, and the painter on its
// own object whose brush sets the coverage size. The three checkers are
// this with their painter and record, plus what each adds.

#include <memory>

#include "engine/core/Ref.h"
#include "engine/math/Vector2.h"
#include "painting/PaintCompleteCheckerBase.h"
#include "painting/PainterCheckData.h"
#include "painting/ScribbleCheckData.h"

class Painter;
class RenderTexturePainter;
class RenderTexturePainterEx;

template <typename TPainter, typename TData>
class PaintCompleteCheckerFor : public PaintCompleteCheckerBase {
public:
    std::shared_ptr<TData> checkData;

    TPainter* GetPainter() const { return m_painter.Get(); }

protected:
    std::shared_ptr<CheckPointList> DataPoints() override { return checkData ? checkData->checkPoints : nullptr; }
    CheckPointList& NewData(engine::Vector2 gridSize) override {
        checkData = std::make_shared<TData>();
        checkData->gridSize = gridSize;
        return *checkData->checkPoints;
    }
    bool PainterBrush(engine::Vector2& size) const override;
    void FindPainter() override;

private:
    engine::Ref<TPainter> m_painter;
};

// Made once, in PaintCompleteCheckerFor.cpp, where the painters are complete.
extern template class PaintCompleteCheckerFor<RenderTexturePainterEx, ScribbleCheckData>;
extern template class PaintCompleteCheckerFor<RenderTexturePainter, ScribbleCheckData>;
extern template class PaintCompleteCheckerFor<Painter, PainterCheckData>;
