/*
 * Adds reversible strokes and colour-filtered sampling to the shared checker. The sampling methods
 * differ only in the colour test, the sampling switch and the silhouette buffer they hand to
 * Sample; where a buffer was filled, SilhouetteSprite turns it into a sprite.
 */
#include "painting/PaintCompleteCheckerEx.h"

#include <vector>

#include "engine/render/Sprite.h"
#include "engine/render/Texture.h"
#include "engine/render/Texture2D.h"
#include "painting/PaintCompleteCheckerReflect.h"
#include "painting/RenderTexturePainterEx.h"

// The direction belongs to each call, so a stroke may turn from covering to restoring midway; the
// segment up to this touch uses the new direction.
void PaintCompleteCheckerEx::Drawing(engine::Vector3 screenPos, engine::Ref<engine::Camera> camera, bool isReverse) {
    m_drawingIsReverse = isReverse;
    StrokeTo(screenPos, std::move(camera), isReverse);
}

// Returns null when sampling was refused, and the earlier check data then stays. The silhouette
// shows all pixels above minAlpha, not just the black ones, and is not kept in newLineTexture.
std::shared_ptr<engine::Sprite> PaintCompleteCheckerEx::SetDataByTextureBlackLine(engine::Texture2D* texture,
                                                                                  engine::Texture* penTexture,
                                                                                  float brushScale,
                                                                                  std::uint8_t minAlpha) {
    std::vector<engine::Color32> colors;
    if (!Sample(texture, penTexture, brushScale, minAlpha, ColorTest::BlackLine, true, &colors)) return nullptr;
    return SilhouetteSprite(std::move(colors), texture->Width(), texture->Height(), nullptr);
}

// The result of Sample is dropped, so a refusal shows only in the log.
void PaintCompleteCheckerEx::SetDataByTextureNoWhiteAndAlpha(engine::Texture2D* texture, engine::Texture* penTexture,
                                                             float brushScale, std::uint8_t minAlpha) {
    Sample(texture, penTexture, brushScale, minAlpha, ColorTest::NotWhite, true, nullptr);
}

// With sampling off, the pen and scale are never looked at, so the pen may be null. On failure
// newLineTexture keeps the earlier silhouette.
std::shared_ptr<engine::Sprite> PaintCompleteCheckerEx::getTextureBlackLine(engine::Texture2D* texture,
                                                                            engine::Texture* penTexture,
                                                                            float brushScale, std::uint8_t minAlpha) {
    std::vector<engine::Color32> colors;
    if (!Sample(texture, penTexture, brushScale, minAlpha, ColorTest::BlackLine, false, &colors)) return nullptr;
    return SilhouetteSprite(std::move(colors), texture->Width(), texture->Height(), &newLineTexture);
}

void PaintCompleteCheckerEx::Reflect(engine::Reflector<PaintCompleteCheckerEx>& r) {
    using R = PaintCompleteCheckerReflect<PaintCompleteCheckerEx>;
    R::Data(r);
    // Registered between the shared runs to keep declaration order.
    r.Field("newLineTexture", &PaintCompleteCheckerEx::newLineTexture, engine::Access::All);
    R::Sampling(r);
    r.Method("SetDataByTextureBlackLine", &PaintCompleteCheckerEx::SetDataByTextureBlackLine)
        .Method("SetDataByTextureNoWhiteAndAlpha", &PaintCompleteCheckerEx::SetDataByTextureNoWhiteAndAlpha)
        .Method("getTextureBlackLine", &PaintCompleteCheckerEx::getTextureBlackLine);
    R::Touches(r);
}
