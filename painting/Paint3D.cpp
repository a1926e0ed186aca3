/*
 * Paints on a mesh by casting a ray from a screen point and turning the texture coordinate where
 * it meets this painter's collider into a pixel of a render texture. Start finds the collider and
 * may run Init, which has to succeed before touches have an effect. Drawing hands its pixel to the
 * shared stroke code, while ClickDraw hands the texture coordinate to the shared stamp code. Both
 * depend on HitOurMesh to decide whether the touch counts.
 */
#include "painting/Paint3D.h"

#include "engine/log/Log.h"
#include "engine/log/ModuleLog.h"
#include "engine/math/Rect.h"
#include "engine/physics/MeshCollider.h"
#include "engine/physics/Physics.h"
#include "engine/render/Camera.h"
#include "engine/render/Material.h"
#include "engine/render/RenderTexture.h"
#include "painting/MaterialPainterReflect.h"
#include "painting/PaintStroke.h"

using engine::Color;
using engine::Rect;
using engine::Vector2;
using engine::Vector3;

void Paint3D::Start() {
    // A collider already set is kept. Without one the automatic Init is skipped as well; an
    // explicit Init still works, but HitOurMesh then reports a miss every time.
    if (!m_Collider) m_Collider = GetComponent<engine::MeshCollider>();
    if (!m_Collider) {
        engine::Log::Error("MeshCollider 不能为null!");
        return;
    }
    if (isAutoInit) Init();
}

// The checks come before the flag is set, so a failed call changes nothing and can be repeated
// once the missing picture or material is supplied.
void Paint3D::Init() {
    if (m_inited) return;
    if (!m_sourceTex) {
        engine::Log::Error("m_sourceTex 不能为null!");
        return;
    }
    if (!penMat || !canvasMat) {
        engine::ModuleLog::Error("Paint3D: the pen or canvas material is missing; not initialised");
        return;
    }
    // Has to be set before the SetIsErase calls below, which leave the pen material alone while
    // the painter is not initialised.
    m_inited = true;
    if (!m_rt) m_rt = MakeCanvas();
    if (canvasMat2) {
        SetUpOverlay();
    } else {
        canvasMat->SetTexture("_SourceTex", m_sourceTex);
        canvasMat->SetTexture("_RenderTex", m_rt);
        // Runs the eraser switch's material settings for the stored mode.
        SetIsErase(!m_isEraser);
        // Restores the stored value. With the eraser off, the first call passes true and writes
        // the erasing settings, then this one passes false and writes the painting settings; one
        // call with the current value would return at once.
        SetIsErase(!m_isEraser);
    }
    if (isShowSource) ShowTexture(m_sourceTex);
    else ResetCanvas(m_rt);
}

// Unlike ClearCanvas, the fill depends on the eraser: opaque black when erasing, transparent black
// otherwise. Erasing scales down what the canvas holds, so a pen alpha of 0.25 takes an alpha of 1
// to 0.75, while an alpha of 0 would leave nothing to remove.
void Paint3D::ResetCanvas(std::shared_ptr<engine::RenderTexture> rt) {
    engine::RenderTexture* target = rt ? rt.get() : m_rt.get();
    if (!target) return;
    PaintStroke::Clear(target, Color(0, 0, 0, m_isEraser ? 1.0f : 0.0f));
}

// Needs a non-null camera, and writes uv only when it returns true.
bool Paint3D::HitOurMesh(Vector3 screenPos, engine::Camera* camera, Vector2& uv) const {
    if (!PaintStroke::IsFinite(screenPos)) {
        engine::ModuleLog::Warning("Paint3D: touch position is not finite; nothing drawn");
        return false;
    }
    engine::RaycastHit hit;
    if (!engine::Physics::Raycast(camera->ScreenPointToRay(screenPos), hit)) return false;
    // The one hit returned must be our own collider, so a touch that lands on another object
    // counts as a miss.
    if (!m_Collider || hit.collider.Get() != m_Collider.Get()) return false;
    uv = hit.textureCoord;
    return true;
}

void Paint3D::Drawing(Vector3 screenPos, engine::Ref<engine::Camera> camera,
                      std::shared_ptr<engine::Material> canvasMaterial) {
    if (!m_inited || !penMat) return;
    if (!canvasMaterial) canvasMaterial = canvasMat;
    if (!canvasMaterial) return;
    // The target comes from the material, not from m_rt, so passing canvasMat2 after the overlay
    // set-up paints on the second canvas.
    auto* target = dynamic_cast<engine::RenderTexture*>(canvasMaterial->GetTexture("_RenderTex"));
    if (!target) return;
    engine::Camera* cam = camera.Get();
    if (!cam) {
        engine::ModuleLog::Warning("Paint3D: Drawing needs a camera (none given, or it was destroyed); nothing drawn");
        return;
    }
    // Tested here as well as in HitOurMesh, because a miss there ends the stroke, whereas a bad
    // position only skips this call.
    if (!PaintStroke::IsFinite(screenPos)) {
        engine::ModuleLog::Warning("Paint3D: touch position is not finite; nothing drawn");
        return;
    }
    Vector2 uv;
    if (!HitOurMesh(screenPos, cam, uv)) {
        // Ending the stroke makes the next hit start afresh instead of drawing a line across the
        // gap where the touch was off the mesh.
        m_isDrawing = false;
        return;
    }
    const float w = static_cast<float>(target->Width()), h = static_cast<float>(target->Height());
    // On a 512 x 256 target uv (0.25, 0.75) becomes pixel (128, 64). The empty rectangle is not
    // used, since the overlap test is off.
    StrokeTo(*target, Vector3(uv.x * w, h - uv.y * h, 0), false, Rect());
}

// Leaves the drawing flag and the previous point alone, so a tap does not break a stroke under
// way.
void Paint3D::ClickDraw(Vector3 screenPos, engine::Ref<engine::Camera> camera, std::shared_ptr<engine::Texture> pen,
                        float penScale, std::shared_ptr<engine::Material> drawMat,
                        std::shared_ptr<engine::RenderTexture> rt) {
    if (!m_inited || !penMat) return;
    engine::Camera* cam = PaintStroke::ResolveCamera(camera, Owner());
    if (!cam) return;
    if (!ResolveStampDefaults(pen, drawMat, rt)) return;
    Vector2 uv;
    if (!HitOurMesh(screenPos, cam, uv)) return;
    // The pen colour is not applied to taps here.
    StampAt(uv, pen.get(), penScale, drawMat.get(), *rt, false);
}

namespace {

// Scripts may leave out the trailing arguments that have defaults.
void ReflectStrokes(engine::Reflector<Paint3D>& r) {
    using engine::Camera;
    using engine::Ref;
    using Pen = std::shared_ptr<engine::Texture>;
    using Mat = std::shared_ptr<engine::Material>;
    // A member pointer carries no default arguments, so each shorter form is a lambda whose C++
    // call fills them in.
    r.Method("Drawing", &Paint3D::Drawing)
        .Method("Drawing", [](Paint3D& p, Vector3 pos) { p.Drawing(pos); })
        .Method("Drawing", [](Paint3D& p, Vector3 pos, Ref<Camera> cam) { p.Drawing(pos, cam); })
        .Method("ClickDraw", &Paint3D::ClickDraw)
        .Method("ClickDraw", [](Paint3D& p, Vector3 pos) { p.ClickDraw(pos); })
        .Method("ClickDraw", [](Paint3D& p, Vector3 pos, Ref<Camera> cam) { p.ClickDraw(pos, cam); })
        .Method("ClickDraw", [](Paint3D& p, Vector3 pos, Ref<Camera> cam, Pen pen) { p.ClickDraw(pos, cam, pen); })
        .Method("ClickDraw", [](Paint3D& p, Vector3 pos, Ref<Camera> cam, Pen pen, float scale) {
            p.ClickDraw(pos, cam, pen, scale);
        })
        .Method("ClickDraw", [](Paint3D& p, Vector3 pos, Ref<Camera> cam, Pen pen, float scale, Mat mat) {
            p.ClickDraw(pos, cam, pen, scale, mat);
        });
}

}  // namespace

void Paint3D::Reflect(engine::Reflector<Paint3D>& r) {
    using A = engine::Access;
    using R = MaterialPainterReflect<Paint3D>;
    r.Base<engine::Behaviour>().Field("paintType", &Paint3D::paintType, A::All);
    R::Settings(r);
    R::Materials(r);
    r.Field("m_Collider", &Paint3D::m_Collider, A::Template)
        .Property("sourceTex", &Paint3D::SourceTex, &Paint3D::SetSourceTex, A::Script)
        .Property("isInited", &Paint3D::IsInited, A::ScriptRead)
        .Property("renderTexture", &Paint3D::GetRenderTexture, &Paint3D::SetRenderTexture, A::Script)
        .Property("renderTexture2", &Paint3D::GetRenderTexture2, &Paint3D::SetRenderTexture2, A::Script)
        .Property("isErase", &Paint3D::IsErase, &Paint3D::SetIsErase, A::Script);
    // ReflectStrokes is passed as a callback so that its entries land between ShowTexture and
    // DrawRT2OtherRT.
    R::Strokes(r, &ReflectStrokes);
    r.Method("ResetCanvas", &Paint3D::ResetCanvas).Method("ResetCanvas", [](Paint3D& p) { p.ResetCanvas(); });
    R::ClearCanvas(r);
    // Scripts reach its enumeration through Painter's and the painters' own; it is registered for templates.
    r.Enum<PaintType>("PaintType", {{"Scribble", PaintType::Scribble},
                                    {"DrawLine", PaintType::DrawLine},
                                    {"DrawColorfulLine", PaintType::DrawColorfulLine},
                                    {"None", PaintType::None}});
}
