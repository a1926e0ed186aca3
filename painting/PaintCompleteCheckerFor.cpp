/*
 * Supplies the parts of the checker template that need complete painter types. FindPainter stores
 * the painter, and PainterBrush later reads its brush through the BrushOf overload for that type.
 */
#include "painting/PaintCompleteCheckerFor.h"

#include "engine/render/Material.h"
#include "engine/render/Texture.h"
#include "painting/Painter.h"
#include "painting/RenderTexturePainter.h"
#include "painting/RenderTexturePainterEx.h"

namespace {

// The brush of each painter: the render-texture painters hold it, Painter's
// is its pen material's main texture.
const engine::Texture* BrushOf(const RenderTexturePainterBase& painter) { return painter.penTex.get(); }
// Null without a pen material, which PainterBrush reports as no brush.
const engine::Texture* BrushOf(const Painter& painter) {
    return painter.penMat ? painter.penMat->MainTexture() : nullptr;
}

}  // namespace

// Leaves `size` untouched on failure. A 64 x 32 pen at brushScale 0.5 gives 32 x 16 pixels.
template <typename TPainter, typename TData>
bool PaintCompleteCheckerFor<TPainter, TData>::PainterBrush(engine::Vector2& size) const {
    const TPainter* painter = m_painter.Get();
    if (!painter) return false;
    const engine::Texture* pen = BrushOf(*painter);
    if (!pen || !pen->IsAlive()) return false;
    size = {static_cast<float>(pen->Width()) * painter->brushScale,
            static_cast<float>(pen->Height()) * painter->brushScale};
    return true;
}

template <typename TPainter, typename TData>
void PaintCompleteCheckerFor<TPainter, TData>::FindPainter() {
    m_painter = GetComponent<TPainter>();
}

// These must match the extern declarations in the header; a new pairing needs a line in both
// places.
template class PaintCompleteCheckerFor<RenderTexturePainterEx, ScribbleCheckData>;
template class PaintCompleteCheckerFor<RenderTexturePainter, ScribbleCheckData>;
template class PaintCompleteCheckerFor<Painter, PainterCheckData>;
