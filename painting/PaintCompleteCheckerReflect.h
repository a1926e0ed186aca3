#pragma once
// The members every coverage checker shows to templates and scripts, in
// declaration order; the newer checker adds its own between these runs.

#include "engine/core/Reflector.h"
#include "engine/render/Camera.h"
#include "engine/render/Texture.h"
#include "engine/render/Texture2D.h"

template <typename T>
struct PaintCompleteCheckerReflect {
    using A = engine::Access;

    // `checkData`, `canResetData`.
    static void Data(engine::Reflector<T>& r) {
        r.Field("checkData", &T::checkData, A::All).Field("canResetData", &T::canResetData, A::All);
    }

    // `painter`, `Progress`, `SetDataByTexture`.
    static void Sampling(engine::Reflector<T>& r) {
        r.Property("painter", &T::GetPainter, A::ScriptRead)
            .Property("Progress", &T::Progress, A::ScriptRead)
            .Method("SetDataByTexture", &T::SetDataByTexture);
    }

    // From `Reset` to `EndDraw`.
    static void Touches(engine::Reflector<T>& r) {
        r.Method("Reset", &T::Reset)
            .Method("ClickDraw", &T::ClickDraw)
            .Method("CheckPosValid", &T::CheckPosValid)
            .Method("Drawing", &T::Drawing)
            .Method("EndDraw", &T::EndDraw);
    }
};
