#pragma once
// The members every coverage checker shows to templates and scripts, in
// declaration order; the newer checker adds its own between these runs.

#include <type_traits>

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

    // From `Reset` to `EndDraw`. Scripts may leave out the trailing
    // arguments that have defaults (a missing camera is the main camera,
    // a missing isReverse covers).
    static void Touches(engine::Reflector<T>& r) {
        using engine::Camera;
        using engine::Ref;
        using engine::Vector3;
        r.Method("Reset", &T::Reset)
            .Method("ClickDraw", &T::ClickDraw)
            .Method("ClickDraw", [](T& c, Vector3 pos) { c.ClickDraw(pos); })
            .Method("ClickDraw", [](T& c, Vector3 pos, Ref<Camera> cam) { c.ClickDraw(pos, cam); })
            .Method("CheckPosValid", &T::CheckPosValid)
            .Method("CheckPosValid", [](T& c, Vector3 pos) { return c.CheckPosValid(pos); })
            .Method("CheckPosValid", [](T& c, Vector3 pos, Ref<Camera> cam) { return c.CheckPosValid(pos, cam); })
            .Method("Drawing", &T::Drawing)
            .Method("Drawing", [](T& c, Vector3 pos) { c.Drawing(pos); });
        // The newer checker's strokes also take isReverse.
        if constexpr (std::is_invocable_v<decltype(&T::Drawing), T&, Vector3, Ref<Camera>, bool>)
            r.Method("Drawing", [](T& c, Vector3 pos, Ref<Camera> cam) { c.Drawing(pos, cam); });
        r.Method("EndDraw", &T::EndDraw);
    }
};
