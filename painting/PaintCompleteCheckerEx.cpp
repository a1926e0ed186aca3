#include "painting/PaintCompleteCheckerEx.h"

#include <vector>

#include "engine/core/Reflector.h"
#include "engine/render/Camera.h"
#include "engine/render/Sprite.h"
#include "engine/render/Texture.h"
#include "engine/render/Texture2D.h"
#include "painting/RenderTexturePainterEx.h"

void PaintCompleteCheckerEx::Drawing(engine::Vector3 screenPos, engine::Ref<engine::Camera> camera, bool isReverse) {
    m_drawingIsReverse = isReverse;
    StrokeTo(screenPos, std::move(camera), isReverse);
}

std::shared_ptr<engine::Sprite> PaintCompleteCheckerEx::SetDataByTextureBlackLine(engine::Texture2D* texture,
                                                                                  engine::Texture* penTexture,
                                                                                  float brushScale,
                                                                                  std::uint8_t minAlpha) {
    std::vector<engine::Color32> colors;
    if (!Sample(texture, penTexture, brushScale, minAlpha, ColorTest::BlackLine, true, &colors)) return nullptr;
    return SilhouetteSprite(std::move(colors), texture->Width(), texture->Height(), nullptr);
}

void PaintCompleteCheckerEx::SetDataByTextureNoWhiteAndAlpha(engine::Texture2D* texture, engine::Texture* penTexture,
                                                             float brushScale, std::uint8_t minAlpha) {
    Sample(texture, penTexture, brushScale, minAlpha, ColorTest::NotWhite, true, nullptr);
}

std::shared_ptr<engine::Sprite> PaintCompleteCheckerEx::getTextureBlackLine(engine::Texture2D* texture,
                                                                            engine::Texture* penTexture,
                                                                            float brushScale, std::uint8_t minAlpha) {
    std::vector<engine::Color32> colors;
    if (!Sample(texture, penTexture, brushScale, minAlpha, ColorTest::BlackLine, false, &colors)) return nullptr;
    return SilhouetteSprite(std::move(colors), texture->Width(), texture->Height(), &newLineTexture);
}

CheckPointList& PaintCompleteCheckerEx::NewData(engine::Vector2 gridSize) {
    checkData = std::make_shared<ScribbleCheckData>();
    checkData->gridSize = gridSize;
    return *checkData->checkPoints;
}

bool PaintCompleteCheckerEx::PainterBrush(engine::Vector2& size) const {
    const RenderTexturePainterEx* painter = m_painter.Get();
    if (!painter || !painter->penTex || !painter->penTex->IsAlive()) return false;
    size = {static_cast<float>(painter->penTex->Width()) * painter->brushScale,
            static_cast<float>(painter->penTex->Height()) * painter->brushScale};
    return true;
}

void PaintCompleteCheckerEx::FindPainter() { m_painter = GetComponent<RenderTexturePainterEx>(); }

void PaintCompleteCheckerEx::Reflect(engine::Reflector<PaintCompleteCheckerEx>& r) {
    using engine::Access;
    using Self = PaintCompleteCheckerEx;
    r.Field("checkData", &Self::checkData, Access::All)
        .Field("canResetData", &Self::canResetData, Access::All)
        .Field("newLineTexture", &Self::newLineTexture, Access::All)
        .Property("painter", &Self::GetPainter, Access::ScriptRead)
        .Property("Progress", &Self::Progress, Access::ScriptRead)
        .Method("SetDataByTexture", &Self::SetDataByTexture)
        .Method("SetDataByTextureBlackLine", &Self::SetDataByTextureBlackLine)
        .Method("SetDataByTextureNoWhiteAndAlpha", &Self::SetDataByTextureNoWhiteAndAlpha)
        .Method("getTextureBlackLine", &Self::getTextureBlackLine)
        .Method("Reset", &Self::Reset)
        .Method("ClickDraw", &Self::ClickDraw)
        .Method("CheckPosValid", &Self::CheckPosValid)
        .Method("Drawing", &Self::Drawing)
        .Method("EndDraw", &Self::EndDraw);
}
