#include "painting/Paint3D.h"

#include <cmath>

#include "engine/log/Log.h"
#include "engine/log/ModuleLog.h"
#include "engine/loop/Time.h"
#include "engine/math/Rect.h"
#include "engine/physics/MeshCollider.h"
#include "engine/physics/Physics.h"
#include "engine/render/Camera.h"
#include "engine/render/GL.h"
#include "engine/render/Graphics.h"
#include "engine/render/Material.h"
#include "engine/render/RenderTexture.h"
#include "engine/render/Texture.h"
#include "painting/PaintStroke.h"

using engine::Color;
using engine::Rect;
using engine::Vector2;
using engine::Vector3;

namespace {
constexpr const char* kOwner = "Paint3D";

void ClearTarget(engine::RenderTexture* rt, Color c) { PaintStroke::Clear(rt, c); }
}  // namespace

void Paint3D::SetSourceTex(std::shared_ptr<engine::Texture> texture) {
    m_sourceTex = std::move(texture);
    if (canvasMat2) canvasMat2->SetTexture("_SourceTex", m_sourceTex);
    else if (canvasMat) canvasMat->SetTexture("_SourceTex", m_sourceTex);
}

void Paint3D::SetRenderTexture(std::shared_ptr<engine::RenderTexture> rt) {
    m_rt = std::move(rt);
    if (canvasMat) canvasMat->SetTexture("_RenderTex", m_rt);
}

void Paint3D::SetRenderTexture2(std::shared_ptr<engine::RenderTexture> rt) {
    m_rt2 = std::move(rt);
    if (canvasMat2) canvasMat2->SetTexture("_RenderTex", m_rt2);
}

void Paint3D::SetIsErase(bool erase) {
    if (erase == m_isEraser) return;
    m_isEraser = erase;
    if (!m_inited || !penMat) return;
    penMat->SetFloat("_Cutoff", 0.0f);
    if (erase) {
        penMat->SetFloat("_BlendSrc", 0);
        penMat->SetFloat("_BlendDst", 10);
        return;
    }
    penMat->SetFloat("_BlendSrc", 5);
    penMat->SetFloat("_BlendDst", LineMode() ? 10.0f : (paintType == PaintType::None ? 5.0f : 1.0f));
}

void Paint3D::Start() {
    if (!m_Collider) m_Collider = GetComponent<engine::MeshCollider>();
    if (!m_Collider) {
        engine::Log::Error("MeshCollider 不能为null!");
        return;
    }
    if (isAutoInit) Init();
}

std::shared_ptr<engine::RenderTexture> Paint3D::MakeCanvas() const {
    auto rt = std::make_shared<engine::RenderTexture>(m_renderTexWidth, m_renderTexHeight, 0,
                                                      engine::RenderTextureFormat::ARGB32);
    rt->filterMode = engine::FilterMode::Bilinear;
    rt->useMipMap = m_renderTexMipmap;
    rt->Create();
    return rt;
}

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
    m_inited = true;
    if (!m_rt) m_rt = MakeCanvas();
    if (canvasMat2) {
        canvasMat->SetTexture("_MainTex", m_rt);
        if (!m_rt2) {
            m_rt2 = MakeCanvas();
            ClearTarget(m_rt2.get(), Color(0, 0, 0, 0));
        }
        canvasMat2->SetTexture("_SourceTex", m_sourceTex);
        canvasMat2->SetTexture("_RenderTex", m_rt2);
        penMat->SetFloat("_BlendSrc", 5);
        penMat->SetFloat("_BlendDst", 10);
        canvasMat2->SetFloat("_BlendSrc", 1);
        canvasMat2->SetFloat("_BlendDst", 0);
    } else {
        canvasMat->SetTexture("_SourceTex", m_sourceTex);
        canvasMat->SetTexture("_RenderTex", m_rt);
        // Runs the eraser switch's material settings for the stored mode.
        SetIsErase(!m_isEraser);
        SetIsErase(!m_isEraser);
    }
    if (isShowSource) ShowTexture(m_sourceTex);
    else ResetCanvas(m_rt);
}

void Paint3D::ShowTexture(std::shared_ptr<engine::Texture> texture) {
    if (!m_rt || !texture) return;
    if (!PaintStroke::Drawable(texture.get())) {
        engine::ModuleLog::Warning("Paint3D: the picture was destroyed or is empty; nothing shown");
        return;
    }
    engine::Graphics::Blit(texture.get(), m_rt.get());
    engine::RenderTexture::SetActive(nullptr);
}

void Paint3D::ResetCanvas(std::shared_ptr<engine::RenderTexture> rt) {
    engine::RenderTexture* target = rt ? rt.get() : m_rt.get();
    if (!target) return;
    ClearTarget(target, Color(0, 0, 0, m_isEraser ? 1.0f : 0.0f));
}

void Paint3D::ClearCanvas(std::shared_ptr<engine::RenderTexture> rt) {
    engine::RenderTexture* target = rt ? rt.get() : m_rt.get();
    if (!target) return;
    ClearTarget(target, Color(0, 0, 0, 0));
}

void Paint3D::DrawRT2OtherRT(std::shared_ptr<engine::RenderTexture> rt, std::shared_ptr<engine::RenderTexture> otherRt,
                             std::shared_ptr<engine::Material> drawMat) {
    if (!drawMat) drawMat = penMat;
    if (!rt || !otherRt || !rt->IsAlive() || !otherRt->IsAlive()) return;
    const float w = static_cast<float>(rt->Width()), h = static_cast<float>(rt->Height());
    PaintStroke::CanvasScope scope(otherRt.get(), w, h);
    if (scope.Valid()) engine::Graphics::DrawTexture(Rect(0, 0, w, h), rt.get(), drawMat.get());
}

bool Paint3D::HitOurMesh(Vector3 screenPos, engine::Camera* camera, Vector2& uv) const {
    if (!PaintStroke::IsFinite(screenPos)) {
        engine::ModuleLog::Warning("Paint3D: touch position is not finite; nothing drawn");
        return false;
    }
    engine::RaycastHit hit;
    if (!engine::Physics::Raycast(camera->ScreenPointToRay(screenPos), hit)) return false;
    if (!m_Collider || hit.collider.Get() != m_Collider.Get()) return false;
    uv = hit.textureCoord;
    return true;
}

void Paint3D::Drawing(Vector3 screenPos, engine::Ref<engine::Camera> camera,
                      std::shared_ptr<engine::Material> canvasMaterial) {
    if (!m_inited || !penMat) return;
    if (!canvasMaterial) canvasMaterial = canvasMat;
    if (!canvasMaterial) return;
    auto* target = dynamic_cast<engine::RenderTexture*>(canvasMaterial->GetTexture("_RenderTex"));
    if (!target) return;
    engine::Camera* cam = camera.Get();
    if (!cam) {
        engine::ModuleLog::Warning("Paint3D: Drawing needs a camera (none given, or it was destroyed); nothing drawn");
        return;
    }
    if (!PaintStroke::IsFinite(screenPos)) {
        engine::ModuleLog::Warning("Paint3D: touch position is not finite; nothing drawn");
        return;
    }
    Vector2 uv;
    if (!HitOurMesh(screenPos, cam, uv)) {
        m_isDrawing = false;
        return;
    }
    const float w = static_cast<float>(target->Width()), h = static_cast<float>(target->Height());
    const Vector3 current(uv.x * w, h - uv.y * h, 0);
    if (!m_isDrawing) {
        m_isDrawing = true;
        m_prevMousePosition = current;
    }
    if (paintType == PaintType::DrawColorfulLine)
        m_penColor = PaintStroke::PaletteStep(m_penColor, paintColorful, m_colorfulIndex, m_colorfulTime,
                                              engine::Time::deltaTime, colorChangeRate);
    if (LineMode()) penMat->SetColor(m_penColor);
    {
        PaintStroke::CanvasScope scope(target, w, h);
        if (!scope.Valid()) return;
        PaintStroke::Segment segment;
        segment.from = Vector2(m_prevMousePosition);
        segment.to = Vector2(current);
        segment.vector = useVectorGraphic;
        segment.brush = penMat->MainTexture();
        segment.brushScale = brushScale;
        segment.lerpDamp = drawLerpDamp;
        segment.testOverlap = false;
        segment.material = penMat.get();
        segment.color = m_penColor;
        PaintStroke::DrawSegment(segment, kOwner);
    }
    m_prevMousePosition = current;
}

void Paint3D::ClickDraw(Vector3 screenPos, engine::Ref<engine::Camera> camera, std::shared_ptr<engine::Texture> pen,
                        float penScale, std::shared_ptr<engine::Material> drawMat,
                        std::shared_ptr<engine::RenderTexture> rt) {
    if (!m_inited || !penMat) return;
    engine::Camera* cam = PaintStroke::ResolveCamera(camera, kOwner);
    if (!cam) return;
    if (!pen && penMat->MainTexture()) pen = penMat->MainTexture()->Shared<engine::Texture>();
    if (!drawMat) drawMat = penMat;
    if (!rt) rt = m_rt;
    if (!rt || !rt->IsAlive()) return;
    Vector2 uv;
    if (!HitOurMesh(screenPos, cam, uv)) return;
    if (!std::isfinite(penScale) || !(penScale > 0)) {
        engine::ModuleLog::Warning("Paint3D: pen scale is not above 0; nothing drawn");
        return;
    }
    if (!PaintStroke::Drawable(pen.get())) {
        engine::ModuleLog::Warning("Paint3D: no usable pen texture; nothing drawn");
        return;
    }
    const float rw = static_cast<float>(rt->Width()), rh = static_cast<float>(rt->Height());
    const float pw = static_cast<float>(pen->Width()) * penScale, ph = static_cast<float>(pen->Height()) * penScale;
    const Vector2 centre(uv.x * rw, rh - uv.y * rh);
    PaintStroke::CanvasScope scope(rt.get(), rw, rh);
    if (scope.Valid()) PaintStroke::DrawStamp(Rect(centre.x - pw * 0.5f, centre.y - ph * 0.5f, pw, ph), pen.get(), drawMat.get(), kOwner);
}

void Paint3D::Reflect(engine::Reflector<Paint3D>& r) {
    using A = engine::Access;
    r.Base<engine::Behaviour>()
        .Field("paintType", &Paint3D::paintType, A::All)
        .Field("useVectorGraphic", &Paint3D::useVectorGraphic, A::All)
        .Field("m_renderTexMipmap", &Paint3D::m_renderTexMipmap, A::Template)
        .Field("m_sourceTex", &Paint3D::m_sourceTex, A::Template)
        .Field("m_renderTexWidth", &Paint3D::m_renderTexWidth, A::Template)
        .Field("m_renderTexHeight", &Paint3D::m_renderTexHeight, A::Template)
        .Field("m_penColor", &Paint3D::m_penColor, A::Template)
        .Field("brushScale", &Paint3D::brushScale, A::All)
        .Field("drawLerpDamp", &Paint3D::drawLerpDamp, A::All)
        .Field("m_isEraser", &Paint3D::m_isEraser, A::Template)
        .Field("paintColorful", &Paint3D::paintColorful, A::All)
        .Field("colorChangeRate", &Paint3D::colorChangeRate, A::All)
        .Field("isAutoInit", &Paint3D::isAutoInit, A::All)
        .Field("isAutoDestroy", &Paint3D::isAutoDestroy, A::All)
        .Field("isShowSource", &Paint3D::isShowSource, A::All)
        .Field("penMat", &Paint3D::penMat, A::All)
        .Field("canvasMat", &Paint3D::canvasMat, A::All)
        .Field("canvasMat2", &Paint3D::canvasMat2, A::All)
        .Field("m_rt", &Paint3D::m_rt, A::Template)
        .Field("m_rt2", &Paint3D::m_rt2, A::Template)
        .Field("m_Collider", &Paint3D::m_Collider, A::Template)
        .Property("sourceTex", &Paint3D::SourceTex, &Paint3D::SetSourceTex, A::Script)
        .Property("isInited", &Paint3D::IsInited, A::ScriptRead)
        .Property("renderTexture", &Paint3D::GetRenderTexture, &Paint3D::SetRenderTexture, A::Script)
        .Property("renderTexture2", &Paint3D::GetRenderTexture2, &Paint3D::SetRenderTexture2, A::Script)
        .Property("isErase", &Paint3D::IsErase, &Paint3D::SetIsErase, A::Script)
        .Method("Init", &Paint3D::Init)
        .Method("ShowTexture", &Paint3D::ShowTexture)
        .Method("Drawing", &Paint3D::Drawing)
        .Method("ClickDraw", &Paint3D::ClickDraw)
        .Method("DrawRT2OtherRT", &Paint3D::DrawRT2OtherRT)
        .Method("EndDraw", &Paint3D::EndDraw)
        .Method("ResetCanvas", &Paint3D::ResetCanvas)
        .Method("ClearCanvas", &Paint3D::ClearCanvas);
    // Scripts reach its enumeration through Painter's and the painters' own; it is registered for templates.
    r.Enum<PaintType>("PaintType", {{"Scribble", PaintType::Scribble},
                                    {"DrawLine", PaintType::DrawLine},
                                    {"DrawColorfulLine", PaintType::DrawColorfulLine},
                                    {"None", PaintType::None}});
}
