#include "painting/PainterProgressChecker.h"

#include "engine/core/Reflector.h"
#include "engine/render/Camera.h"
#include "engine/render/Material.h"
#include "engine/render/Texture.h"
#include "engine/render/Texture2D.h"
#include "painting/Painter.h"

CheckPointList& PainterProgressChecker::NewData(engine::Vector2 gridSize) {
    checkData = std::make_shared<PainterCheckData>();
    checkData->gridSize = gridSize;
    return *checkData->checkPoints;
}

bool PainterProgressChecker::PainterBrush(engine::Vector2& size) const {
    const Painter* painter = m_painter.Get();
    if (!painter || !painter->penMat) return false;
    // The brush is the pen material's main texture.
    const engine::Texture* pen = painter->penMat->MainTexture();
    if (!pen || !pen->IsAlive()) return false;
    size = {static_cast<float>(pen->Width()) * painter->brushScale,
            static_cast<float>(pen->Height()) * painter->brushScale};
    return true;
}

void PainterProgressChecker::FindPainter() { m_painter = GetComponent<Painter>(); }

void PainterProgressChecker::Reflect(engine::Reflector<PainterProgressChecker>& r) {
    using engine::Access;
    using Self = PainterProgressChecker;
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
