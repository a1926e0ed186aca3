#pragma once
// The members Painter and Paint3D both show to templates and scripts, in
// declaration order; each painter declares the rest between these runs.
// Serialized m_ fields are for templates only.

#include "engine/core/Reflector.h"
#include "engine/render/Material.h"
#include "engine/render/RenderTexture.h"
#include "engine/render/Texture.h"
#include "painting/MaterialPainterBase.h"

template <typename T>
struct MaterialPainterReflect {
    using A = engine::Access;

    // From `useVectorGraphic` to `m_isEraser`, after `paintType`.
    static void Settings(engine::Reflector<T>& r) {
        r.Field("useVectorGraphic", &T::useVectorGraphic, A::All)
            .Field("m_renderTexMipmap", &T::m_renderTexMipmap, A::Template)
            .Field("m_sourceTex", &T::m_sourceTex, A::Template)
            .Field("m_renderTexWidth", &T::m_renderTexWidth, A::Template)
            .Field("m_renderTexHeight", &T::m_renderTexHeight, A::Template)
            .Field("m_penColor", &T::m_penColor, A::Template)
            .Field("brushScale", &T::brushScale, A::All)
            .Field("drawLerpDamp", &T::drawLerpDamp, A::All)
            .Field("m_isEraser", &T::m_isEraser, A::Template);
    }

    // From `paintColorful` to `m_rt2`.
    static void Materials(engine::Reflector<T>& r) {
        r.Field("paintColorful", &T::paintColorful, A::All)
            .Field("colorChangeRate", &T::colorChangeRate, A::All)
            .Field("isAutoInit", &T::isAutoInit, A::All)
            .Field("isAutoDestroy", &T::isAutoDestroy, A::All)
            .Field("isShowSource", &T::isShowSource, A::All)
            .Field("penMat", &T::penMat, A::All)
            .Field("canvasMat", &T::canvasMat, A::All)
            .Field("canvasMat2", &T::canvasMat2, A::All)
            .Field("m_rt", &T::m_rt, A::Template)
            .Field("m_rt2", &T::m_rt2, A::Template);
    }

    // From `Init` to `EndDraw`; `strokes` declares the painter's own
    // `Drawing` and `ClickDraw`. Scripts may leave out the trailing
    // arguments that have defaults (a missing material or target is the
    // painter's own).
    static void Strokes(engine::Reflector<T>& r, void (*strokes)(engine::Reflector<T>&)) {
        using RenderTexturePtr = std::shared_ptr<engine::RenderTexture>;
        r.Method("Init", &T::Init).Method("ShowTexture", &T::ShowTexture);
        strokes(r);
        r.Method("DrawRT2OtherRT", &T::DrawRT2OtherRT)
            .Method("DrawRT2OtherRT", [](T& p, RenderTexturePtr rt, RenderTexturePtr otherRt) { p.DrawRT2OtherRT(rt, otherRt); })
            .Method("EndDraw", &T::EndDraw);
    }

    // `ClearCanvas(rt)`, also without the target.
    static void ClearCanvas(engine::Reflector<T>& r) {
        r.Method("ClearCanvas", &T::ClearCanvas).Method("ClearCanvas", [](T& p) { p.ClearCanvas(); });
    }
};
