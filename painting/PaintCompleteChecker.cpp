#include "painting/PaintCompleteChecker.h"

#include "engine/core/Reflector.h"
#include "engine/render/Camera.h"
#include "engine/render/Texture.h"
#include "engine/render/Texture2D.h"
#include "painting/RenderTexturePainter.h"

CheckPointList& PaintCompleteChecker::NewData(engine::Vector2 gridSize) {
    checkData = std::make_shared<ScribbleCheckData>();
    checkData->gridSize = gridSize;
    return *checkData->checkPoints;
}

bool PaintCompleteChecker::PainterBrush(engine::Vector2& size) const {
    const RenderTexturePainter* painter = m_painter.Get();
    if (!painter || !painter->penTex || !painter->penTex->IsAlive()) return false;
    size = {static_cast<float>(painter->penTex->Width()) * painter->brushScale,
            static_cast<float>(painter->penTex->Height()) * painter->brushScale};
    return true;
}

void PaintCompleteChecker::FindPainter() { m_painter = GetComponent<RenderTexturePainter>(); }

void PaintCompleteChecker::Reflect(engine::Reflector<PaintCompleteChecker>& r) {
    using engine::Access;
    using Self = PaintCompleteChecker;
    r.Field("checkData", &Self::checkData, Access::All)
        .Field("canResetData", &Self::canResetData, Access::All)
        .Property("painter", &Self::GetPainter, Access::ScriptRead)
        .Property("Progress", &Self::Progress, Access::ScriptRead)
        .Method("SetDataByTexture", &Self::SetDataByTexture)
        .Method("Reset", &Self::Reset)
        .Method("ClickDraw", &Self::ClickDraw)
        .Method("CheckPosValid", &Self::CheckPosValid)
        .Method("Drawing", &Self::Drawing)
        .Method("EndDraw", &Self::EndDraw);
}
