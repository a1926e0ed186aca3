/*
 * Turns touches into picture coordinates (0 to 1 across the canvas, y up) and draws them into a
 * render texture with the pen material. Init checks the materials, binds the canvas and sets
 * m_inited; until then both stroke methods return at once. Each sends its touch through
 * PictureCoordinates, after which Drawing hands canvas pixels to StrokeTo and ClickDraw hands the
 * coordinates to StampAt for a single stamp. ResetCanvas and ShowScribbleComplete work on the
 * whole canvas instead, and the last part exposes the class to scripts.
 */
#include "painting/Painter.h"

#include <cmath>

#include "engine/core/Transform.h"
#include "engine/log/Log.h"
#include "engine/log/ModuleLog.h"
#include "engine/physics/MeshCollider.h"
#include "engine/physics/Physics.h"
#include "engine/render/Camera.h"
#include "engine/render/Material.h"
#include "engine/render/RenderTexture.h"
#include "painting/CanvasColors.h"
#include "painting/MaterialPainterReflect.h"
#include "painting/PaintStroke.h"

using engine::Color;
using engine::Vector2;
using engine::Vector3;

// --- set-up -------------------------------------------------------------

void Painter::Start() {
    if (isAutoInit) Init();
}

void Painter::Init() {
    if (m_inited) return;
    // Failing here leaves m_inited false, so Init can be called again once both materials are set.
    if (!penMat || !canvasMat) {
        engine::Log::Error("Pen And CanvasMat is Null.");
        return;
    }
    m_inited = true;
    // Has to come before the ResetCanvas call below, which derives its clear colour from
    // m_canvasColor. A material without the property leaves the stored colour in use.
    if (canvasMat->HasProperty("_Color")) m_canvasColor = canvasMat->GetColor("_Color");
    if (paintType == PaintType::ScribbleOverlay) {
        if (!canvasMat2) {
            engine::Log::Error("canvasMat2 is Null.");
            return;
        }
        SetUpOverlay();
    } else {
        // A render texture assigned before Init is kept; a new one is made only when there is
        // none.
        if (!m_rt) m_rt = MakeCanvas();
        if (paintType == PaintType::Scribble) {
            // Scribble binds two textures, the picture and the canvas whose alpha reveals it. The
            // line types show the canvas itself, so it becomes the main texture.
            canvasMat->SetTexture("_SourceTex", m_sourceTex);
            canvasMat->SetTexture("_RenderTex", m_rt);
        } else {
            canvasMat->SetMainTexture(m_rt);
        }
        // Runs the eraser switch's material settings for the stored mode.
        SetIsErase(!m_isEraser);
        // Reads the flag anew after the call above: a stored false passes true first and then
        // false, which brings the stored mode back.
        SetIsErase(!m_isEraser);
    }
    if (m_isUGUI)
        engine::ModuleLog::Warning("Painter: no UI raw image to show the canvas on; picture coordinates use the pivot");
    if (isShowSource) ShowTexture(m_sourceTex);
    else ResetCanvas();
}

// --- canvas operations --------------------------------------------------

void Painter::ResetCanvas(std::shared_ptr<engine::RenderTexture> rt) {
    // A given texture takes precedence over the painter's own canvas. With neither there is
    // nothing to clear, and PaintStroke::Clear refuses a destroyed one.
    engine::RenderTexture* target = rt ? rt.get() : m_rt.get();
    if (!target) return;
    PaintStroke::Clear(target, CanvasResetColor(m_canvasColor, m_isEraser, LineMode()));
}

void Painter::ShowScribbleComplete() {
    if (paintType != PaintType::Scribble && paintType != PaintType::ScribbleOverlay && paintType != PaintType::None)
        return;
    if (!m_rt) return;
    // Completing means opposite things in the two modes: the eraser ends with the canvas cleared
    // to the erased colour, the pen with the whole picture on it. Without a source picture the pen
    // case leaves the canvas as it is.
    if (m_isEraser) {
        PaintStroke::Clear(m_rt.get(), CanvasErasedColor(m_canvasColor));
    } else if (m_sourceTex) {
        ShowTexture(m_sourceTex);
    }
}

// --- strokes ------------------------------------------------------------

Painter::Hit Painter::PictureCoordinates(Vector3 pos, engine::Camera* camera, bool posIsUV, Vector2& uv) {
    if (!PaintStroke::IsFinite(pos)) {
        engine::ModuleLog::Warning("Painter: touch position is not finite; nothing drawn");
        return Hit::Ignored;
    }
    // With colliders set, posIsUV has no effect: the touch is cast as a ray from the camera, and
    // the coordinates come from the mesh that was hit.
    if (!m_colliders.empty()) {
        if (!camera) return Hit::Ignored;
        engine::RaycastHit hit;
        // Only a ray that hits nothing clears m_isDrawing and reports Ended. A hit on a foreign
        // collider is Ignored and leaves that flag alone.
        if (!engine::Physics::Raycast(camera->ScreenPointToRay(pos), hit)) {
            m_isDrawing = false;
            return Hit::Ended;
        }
        bool ours = false;
        // Entries whose collider is unset or destroyed are passed over, and one match in the list
        // is enough.
        for (const auto& c : m_colliders)
            if (c && c.Get() == hit.collider.Get()) ours = true;
        if (!ours) return Hit::Ignored;
        uv = hit.textureCoord;
        return Hit::Ok;
    }
    // With posIsUV the position is already a local point, so no camera is needed; otherwise it
    // goes from screen to world to this transform's space.
    Vector3 local = pos;
    if (!posIsUV) {
        if (!camera) return Hit::Ignored;
        local = GetTransform().InverseTransformPoint(camera->ScreenToWorldPoint(pos));
    }
    // UI points are in pixels from the pivot, other points in units of 100 pixels from the canvas
    // centre. At width 512 with pivot 0.5, a UI x of 128 gives (128 + 256) / 512 = 0.75, and so
    // does a non-UI x of 1.28. Results are not clamped, so points off the canvas fall outside 0 to
    // 1.
    const float w = static_cast<float>(m_renderTexWidth), h = static_cast<float>(m_renderTexHeight);
    if (m_isUGUI) uv = {(local.x + uiPivot.x * w) / w, (local.y + uiPivot.y * h) / h};
    else uv = {(local.x * 100 + w * 0.5f) / w, (local.y * 100 + h * 0.5f) / h};
    // A canvas width or height of 0 divides by zero above and is caught here.
    if (!std::isfinite(uv.x) || !std::isfinite(uv.y)) {
        engine::ModuleLog::Warning("Painter: touch does not map onto the canvas; nothing drawn");
        return Hit::Ignored;
    }
    return Hit::Ok;
}

void Painter::Drawing(Vector3 screenPosOrUV, engine::Ref<engine::Camera> camera, std::shared_ptr<engine::RenderTexture> rt,
                      bool drawOutside, bool posIsUV) {
    if (!m_inited || !penMat) return;
    if (!rt) rt = m_rt;
    if (!rt || !rt->IsAlive()) return;
    engine::Camera* cam = camera.Get();
    // A local point without colliders is the one case that needs no camera. Unlike ClickDraw, this
    // method does not fall back to the main camera.
    const bool needsCamera = !m_colliders.empty() || !posIsUV;
    if (needsCamera && !cam) {
        engine::ModuleLog::Warning("Painter: Drawing needs a camera (none given, or it was destroyed); nothing drawn");
        return;
    }
    Vector2 uv;
    if (PictureCoordinates(screenPosOrUV, cam, posIsUV, uv) != Hit::Ok) return;
    const float w = static_cast<float>(m_renderTexWidth), h = static_cast<float>(m_renderTexHeight);
    // Flips y, since canvas pixels count downwards: with height 512, uv.y 0.25 becomes 512 - 128 =
    // 384. The scale is the configured size, even when the caller passes its own texture.
    StrokeTo(*rt, Vector3(uv.x * w, h - uv.y * h, 0), !drawOutside, ConfiguredRect());
}

void Painter::ClickDraw(Vector3 screenPosOrUV, engine::Ref<engine::Camera> camera, std::shared_ptr<engine::Texture> pen,
                        float penScale, std::shared_ptr<engine::Material> drawMat,
                        std::shared_ptr<engine::RenderTexture> rt, bool posIsUV) {
    if (!m_inited || !penMat) return;
    engine::Camera* cam = camera.Get() ? camera.Get() : engine::Camera::Main();
    // Must succeed before the stamp, because rt is dereferenced below and is null by default.
    if (!ResolveStampDefaults(pen, drawMat, rt)) return;
    if ((!m_colliders.empty() || !posIsUV) && !cam) {
        engine::ModuleLog::Warning("Painter: no camera (none given, none alive, no main camera); nothing drawn");
        return;
    }
    Vector2 uv;
    if (PictureCoordinates(screenPosOrUV, cam, posIsUV, uv) != Hit::Ok) return;
    // Tests the touched point alone, not the stamp's extent: 0 is accepted and 1 is refused.
    // Drawing has no such test and passes outside points on to StrokeTo.
    if (!(uv.x >= 0 && uv.x < 1 && uv.y >= 0 && uv.y < 1)) return;
    StampAt(uv, pen.get(), penScale, drawMat.get(), *rt, true);
}

// --- reflection ---------------------------------------------------------

namespace {

// Scripts may leave out the trailing arguments that have defaults.
void ReflectStrokes(engine::Reflector<Painter>& r) {
    using engine::Camera;
    using engine::Ref;
    using Pen = std::shared_ptr<engine::Texture>;
    using Mat = std::shared_ptr<engine::Material>;
    using Rt = std::shared_ptr<engine::RenderTexture>;
    // A member function pointer carries no default arguments, so each shorter signature needs a
    // lambda that lets the C++ call fill in the rest. A default changed in the header therefore
    // reaches scripts too.
    r.Method("Drawing", &Painter::Drawing)
        .Method("Drawing", [](Painter& p, Vector3 pos) { p.Drawing(pos); })
        .Method("Drawing", [](Painter& p, Vector3 pos, Ref<Camera> cam) { p.Drawing(pos, cam); })
        .Method("Drawing", [](Painter& p, Vector3 pos, Ref<Camera> cam, Rt rt) { p.Drawing(pos, cam, rt); })
        .Method("Drawing", [](Painter& p, Vector3 pos, Ref<Camera> cam, Rt rt, bool outside) {
            p.Drawing(pos, cam, rt, outside);
        })
        .Method("ClickDraw", &Painter::ClickDraw)
        .Method("ClickDraw", [](Painter& p, Vector3 pos) { p.ClickDraw(pos); })
        .Method("ClickDraw", [](Painter& p, Vector3 pos, Ref<Camera> cam) { p.ClickDraw(pos, cam); })
        .Method("ClickDraw", [](Painter& p, Vector3 pos, Ref<Camera> cam, Pen pen) { p.ClickDraw(pos, cam, pen); })
        .Method("ClickDraw", [](Painter& p, Vector3 pos, Ref<Camera> cam, Pen pen, float scale) {
            p.ClickDraw(pos, cam, pen, scale);
        })
        .Method("ClickDraw", [](Painter& p, Vector3 pos, Ref<Camera> cam, Pen pen, float scale, Mat mat) {
            p.ClickDraw(pos, cam, pen, scale, mat);
        })
        .Method("ClickDraw", [](Painter& p, Vector3 pos, Ref<Camera> cam, Pen pen, float scale, Mat mat, Rt rt) {
            p.ClickDraw(pos, cam, pen, scale, mat, rt);
        });
}

}  // namespace

void Painter::Reflect(engine::Reflector<Painter>& r) {
    using A = engine::Access;
    using R = MaterialPainterReflect<Painter>;
    r.Base<engine::Behaviour>().Field("paintType", &Painter::paintType, A::All);
    R::Settings(r);
    r.Field("m_isUGUI", &Painter::m_isUGUI, A::Template);
    R::Materials(r);
    r.Field("m_uv", &Painter::m_uv, A::Template)
        .Field("m_canvasColor", &Painter::m_canvasColor, A::Template)
        .Field("m_colliders", &Painter::m_colliders, A::Template)
        .Property("sourceTex", &Painter::SourceTex, &Painter::SetSourceTex, A::Script)
        .Property("renderTexture", &Painter::GetRenderTexture, &Painter::SetRenderTexture, A::Script)
        .Property("renderTexture2", &Painter::GetRenderTexture2, &Painter::SetRenderTexture2, A::Script)
        .Property("penColor", &Painter::PenColor, &Painter::SetPenColor, A::Script)
        .Property("isErase", &Painter::IsErase, &Painter::SetIsErase, A::Script)
        .Property("renderTexWidth", &Painter::RenderTexWidth, A::ScriptRead)
        .Property("renderTexHeight", &Painter::RenderTexHeight, A::ScriptRead)
        .Property("isInited", &Painter::IsInited, A::ScriptRead);
    // The stroke overloads are handed over as a function, because their signatures belong to this
    // painter.
    R::Strokes(r, &ReflectStrokes);
    // ResetCanvas is overloaded, so its address is ambiguous until Overload names the signature
    // wanted.
    r.Method("ResetCanvas", engine::Overload<void()>(&Painter::ResetCanvas))
        .Method("ResetCanvas", engine::Overload<void(std::shared_ptr<engine::RenderTexture>)>(&Painter::ResetCanvas));
    R::ClearCanvas(r);
    r.Method("ShowScribbleComplete", &Painter::ShowScribbleComplete)
        .Enum<PaintType>("PaintType", {{"Scribble", PaintType::Scribble},
                                       {"ScribbleOverlay", PaintType::ScribbleOverlay},
                                       {"DrawLine", PaintType::DrawLine},
                                       {"DrawColorfulLine", PaintType::DrawColorfulLine},
                                       {"None", PaintType::None}});
}
