/*
 * Registers the members that both painters share, so that the two lists stay alike. A painter's
 * own Reflect calls Head, Pen, Body, Palette and Tail in that order and adds its own fields
 * between them; the newer painter, for example, puts its eraser texture after Pen. Tail also
 * registers the properties and methods, with the stroke overloads taken from Strokes. Fields hand
 * over bare member pointers, while properties go through getters and setters.
 */
#pragma once
// The members both render-texture painters show to templates and scripts,
// in declaration order. Serialized m_ fields are for templates only.

#include "engine/core/Reflector.h"
#include "engine/render/Camera.h"
#include "engine/render/Material.h"
#include "engine/render/RenderTexture.h"
#include "engine/render/Shader.h"
#include "engine/render/Texture.h"
#include "painting/RenderTexturePainterBase.h"

// RenderTexturePainterBase names this template as a friend, which is what lets it take the
// addresses of protected m_ members through T.
template <typename T>
struct RenderTexturePainterReflect {
    using A = engine::Access;

    // Fields up to `paintType`, which each painter declares itself.
    static void Head(engine::Reflector<T>& r) {
        // The base is given as engine::Behaviour, not RenderTexturePainterBase, so the shared
        // members are registered afresh on each painter type. The template keyword is needed
        // because the type of r depends on T.
        r.template Base<engine::Behaviour>()
            .Field("m_SortingLayerName", &T::m_SortingLayerName, A::Template)
            .Field("m_SortingOrder", &T::m_SortingOrder, A::Template)
            .Field("useSourceTexSize", &T::useSourceTexSize, A::All)
            .Field("m_canvasWidth", &T::m_canvasWidth, A::Template)
            .Field("m_canvasHeight", &T::m_canvasHeight, A::Template)
            .Field("m_canvasColor", &T::m_canvasColor, A::Template);
    }

    // From `useVectorGraphic` to `penTex`.
    static void Pen(engine::Reflector<T>& r) {
        r.Field("useVectorGraphic", &T::useVectorGraphic, A::All).Field("penTex", &T::penTex, A::All);
    }

    // From `m_sourceTex` to `drawLerpDamp`, then `m_isEraser`.
    static void Body(engine::Reflector<T>& r) {
        // The m_ entries bypass the setters, so a live quad or material is not told of a change.
        // m_isEraser, for instance, decides which pen material Init makes, while a running painter
        // is switched through the isErase property. m_cullMode has no property in Tail.
        r.Field("m_sourceTex", &T::m_sourceTex, A::Template)
            .Field("m_maskTex", &T::m_maskTex, A::Template)
            .Field("m_paintShader", &T::m_paintShader, A::Template)
            .Field("m_scribbleShader", &T::m_scribbleShader, A::Template)
            .Field("m_cullMode", &T::m_cullMode, A::Template)
            .Field("m_penColor", &T::m_penColor, A::Template)
            .Field("brushScale", &T::brushScale, A::All)
            .Field("drawLerpDamp", &T::drawLerpDamp, A::All)
            .Field("m_isEraser", &T::m_isEraser, A::Template);
    }

    // `paintColorful`, `colorChangeRate`.
    static void Palette(engine::Reflector<T>& r) {
        r.Field("paintColorful", &T::paintColorful, A::All).Field("colorChangeRate", &T::colorChangeRate, A::All);
    }

    // From `isAutoInit` to the end, then properties and methods.
    static void Tail(engine::Reflector<T>& r) {
        // Where a setter updates live objects, as the one for sortingOrder does with the renderer,
        // a script's change takes hold at once. Properties given only a getter, such as isInited
        // and canvasMat, change through Init and Dispose.
        r.Field("isAutoInit", &T::isAutoInit, A::All)
            .Field("isAutoDestroy", &T::isAutoDestroy, A::All)
            .Field("isShowSource", &T::isShowSource, A::All)
            .Property("sortingLayerName", &T::SortingLayerName, &T::SetSortingLayerName, A::Script)
            .Property("sortingOrder", &T::SortingOrder, &T::SetSortingOrder, A::Script)
            .Property("renderTexture", &T::GetRenderTexture, A::ScriptRead)
            .Property("isInited", &T::IsInited, A::ScriptRead)
            .Property("penMat", &T::PenMat, A::ScriptRead)
            .Property("canvasMat", &T::CanvasMat, A::ScriptRead)
            .Property("isErase", &T::IsErase, &T::SetIsErase, A::Script)
            .Property("penColor", &T::PenColor, &T::SetPenColor, A::Script)
            .Property("canvasColor", &T::CanvasColor, &T::SetCanvasColor, A::Script)
            .Property("canvasAlpha", &T::CanvasAlpha, &T::SetCanvasAlpha, A::Script)
            .Property("sourceTexture", &T::SourceTexture, &T::SetSourceTexture, A::Script)
            .Property("maskTexture", &T::MaskTexture, &T::SetMaskTexture, A::Script)
            .Property("canvasWidth", &T::CanvasWidth, &T::SetCanvasWidth, A::Script)
            .Property("canvasHeight", &T::CanvasHeight, &T::SetCanvasHeight, A::Script)
            .Property("paintShader", &T::PaintShader, &T::SetPaintShader, A::Script)
            .Property("scribbleShader", &T::ScribbleShader, &T::SetScribbleShader, A::Script)
            .Method("Init", &T::Init);
        // Strokes returns nothing, so the chain stops here and starts again on r.
        Strokes(r);
        r.Method("EndDraw", &T::EndDraw)
            .Method("ResetCanvas", &T::ResetCanvas)
            .Method("ClearCanvas", &T::ClearCanvas)
            .Method("ShowScribbleComplete", &T::ShowScribbleComplete)
            .Method("CreateMat", &T::CreateMat)
            .Method("Dispose", &T::Dispose);
    }

private:
    // Scripts may leave out the trailing arguments that have defaults: a
    // missing camera is the main camera, a missing pen, material or target
    // the painter's own.
    static void Strokes(engine::Reflector<T>& r) {
        using engine::Camera;
        using engine::Material;
        using engine::Ref;
        using engine::Texture;
        using engine::Vector3;
        using TexturePtr = std::shared_ptr<Texture>;
        using MaterialPtr = std::shared_ptr<Material>;
        // Default arguments are not part of a member pointer, so &T::ClickDraw needs all six
        // arguments. Each lambda covers one shorter call and lets the C++ defaults fill the rest:
        // position, camera and pen leave scale 1 and the painter's own material and canvas. A new
        // trailing parameter on ClickDraw or Drawing needs a further lambda if scripts are to omit
        // it.
        r.Method("ClickDraw", &T::ClickDraw)
            .Method("ClickDraw", [](T& p, Vector3 pos) { p.ClickDraw(pos); })
            .Method("ClickDraw", [](T& p, Vector3 pos, Ref<Camera> cam) { p.ClickDraw(pos, cam); })
            .Method("ClickDraw", [](T& p, Vector3 pos, Ref<Camera> cam, TexturePtr pen) { p.ClickDraw(pos, cam, pen); })
            .Method("ClickDraw", [](T& p, Vector3 pos, Ref<Camera> cam, TexturePtr pen,
                                    float scale) { p.ClickDraw(pos, cam, pen, scale); })
            .Method("ClickDraw", [](T& p, Vector3 pos, Ref<Camera> cam, TexturePtr pen, float scale,
                                    MaterialPtr mat) { p.ClickDraw(pos, cam, pen, scale, mat); })
            .Method("Drawing", &T::Drawing)
            .Method("Drawing", [](T& p, Vector3 pos) { p.Drawing(pos); })
            .Method("Drawing", [](T& p, Vector3 pos, Ref<Camera> cam) { p.Drawing(pos, cam); });
    }
};
