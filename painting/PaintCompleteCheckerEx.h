#pragma once
// Coverage checker of RenderTexturePainterEx. Besides covering it can
// un-cover (reverse strokes restore the points they pass over), sample only
// the near-black lines or the non-white parts of a picture, and make a
// white silhouette sprite of a picture.

#include <cstdint>
#include <memory>

#include "engine/core/Ref.h"
#include "painting/PaintCompleteCheckerFor.h"

class PaintCompleteCheckerEx : public PaintCompleteCheckerFor<RenderTexturePainterEx, ScribbleCheckData> {
public:
    // The last silhouette made by getTextureBlackLine.
    std::shared_ptr<engine::Texture2D> newLineTexture;

    bool DrawingIsReverse() const { return m_drawingIsReverse; }

    // Continue a stroke; a reverse stroke restores the points it passes over.
    void Drawing(engine::Vector3 screenPos, engine::Ref<engine::Camera> camera = {}, bool isReverse = false);

    // Samples only opaque pixels whose three colour channels are all <= 9,
    // and returns the picture's silhouette sprite.
    std::shared_ptr<engine::Sprite> SetDataByTextureBlackLine(engine::Texture2D* texture, engine::Texture* penTexture,
                                                              float brushScale, std::uint8_t minAlpha);
    // Samples only opaque pixels with some colour channel <= 250.
    void SetDataByTextureNoWhiteAndAlpha(engine::Texture2D* texture, engine::Texture* penTexture, float brushScale,
                                         std::uint8_t minAlpha);
    // The silhouette sprite only (kept in newLineTexture); samples nothing.
    std::shared_ptr<engine::Sprite> getTextureBlackLine(engine::Texture2D* texture, engine::Texture* penTexture,
                                                        float brushScale, std::uint8_t minAlpha);

    static void Reflect(engine::Reflector<PaintCompleteCheckerEx>& r);

protected:
    bool StrokesRecordCovered() const override { return true; }
    const char* CheckerName() const override { return "PaintCompleteCheckerEx"; }

private:
    bool m_drawingIsReverse = false;
};
