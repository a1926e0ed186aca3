#include "painting/Painter.h"

#include <cmath>

#include "engine/core/Transform.h"
#include "engine/log/Log.h"
#include "engine/log/ModuleLog.h"
#include "engine/loop/Time.h"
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
constexpr const char* kOwner = "Painter";

void ClearTarget(engine::RenderTexture* rt, Color c) { PaintStroke::Clear(rt, c); }
}  // namespace

// --- properties ---------------------------------------------------------

void Painter::SetSourceTex(std::shared_ptr<engine::Texture> texture) {
    m_sourceTex = std::move(texture);
    if (canvasMat2) canvasMat2->SetTexture("_SourceTex", m_sourceTex);
    else if (canvasMat) canvasMat->SetTexture("_SourceTex", m_sourceTex);
}

void Painter::SetRenderTexture(std::shared_ptr<engine::RenderTexture> rt) {
    m_rt = std::move(rt);
    if (canvasMat) canvasMat->SetTexture("_RenderTex", m_rt);
}

void Painter::SetRenderTexture2(std::shared_ptr<engine::RenderTexture> rt) {
    m_rt2 = std::move(rt);
    if (canvasMat2) canvasMat2->SetTexture("_RenderTex", m_rt2);
}

void Painter::SetIsErase(bool erase) {
    if (erase == m_isEraser) return;
    m_isEraser = erase;
    if (!m_inited || !penMat) return;
    engine::Material& pen = *penMat;
    pen.SetFloat("_Cutoff", 0.0f);
    if (erase) {
        pen.SetFloat("_BlendSrc", 0);
        pen.SetFloat("_BlendDst", 10);
        if (LineMode()) pen.SetFloat("_FactorA", 0);
        return;
    }
    pen.SetFloat("_BlendSrc", 5);
    if (LineMode()) {
        pen.SetFloat("_BlendDst", 10);
        pen.SetFloat("_FactorA", 1);
    } else if (paintType == PaintType::None) {
        pen.SetFloat("_BlendDst", 5);
    } else {
        pen.SetFloat("_BlendDst", 1);  // Scribble and ScribbleOverlay
    }
}

// --- set-up -------------------------------------------------------------

void Painter::Start() {
    if (isAutoInit) Init();
}

std::shared_ptr<engine::RenderTexture> Painter::MakeCanvas() const {
    auto rt = std::make_shared<engine::RenderTexture>(m_renderTexWidth, m_renderTexHeight, 0,
                                                      engine::RenderTextureFormat::ARGB32);
    rt->filterMode = engine::FilterMode::Bilinear;
    rt->useMipMap = m_renderTexMipmap;
    rt->Create();
    return rt;
}

void Painter::Init() {
    if (m_inited) return;
    if (!penMat || !canvasMat) {
        engine::Log::Error("Pen And CanvasMat is Null.");
        return;
    }
    m_inited = true;
    if (canvasMat->HasProperty("_Color")) m_canvasColor = canvasMat->GetColor("_Color");
    if (paintType == PaintType::ScribbleOverlay) {
        if (!canvasMat2) {
            engine::Log::Error("canvasMat2 is Null.");
            return;
        }
        if (!m_rt) m_rt = MakeCanvas();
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
        if (!m_rt) m_rt = MakeCanvas();
        if (paintType == PaintType::Scribble) {
            canvasMat->SetTexture("_SourceTex", m_sourceTex);
            canvasMat->SetTexture("_RenderTex", m_rt);
        } else {
            canvasMat->SetMainTexture(m_rt);
        }
        // Runs the eraser switch's material settings for the stored mode.
        SetIsErase(!m_isEraser);
        SetIsErase(!m_isEraser);
    }
    if (m_isUGUI)
        engine::ModuleLog::Warning("Painter: no UI raw image to show the canvas on; picture coordinates use the pivot");
    if (isShowSource) ShowTexture(m_sourceTex);
    else ResetCanvas();
}

// --- canvas operations --------------------------------------------------

void Painter::ShowTexture(std::shared_ptr<engine::Texture> texture) {
    if (!m_rt || !texture) return;
    if (!PaintStroke::Drawable(texture.get())) {
        engine::ModuleLog::Warning("Painter: the picture was destroyed or is empty; nothing shown");
        return;
    }
    engine::Graphics::Blit(texture.get(), m_rt.get());
    engine::RenderTexture::SetActive(nullptr);
}

void Painter::ResetCanvas(std::shared_ptr<engine::RenderTexture> rt) {
    engine::RenderTexture* target = rt ? rt.get() : m_rt.get();
    if (!target) return;
    Color clear = m_canvasColor;
    clear.a = m_isEraser ? 1.0f : 0.0f;
    if (LineMode() && !m_isEraser) clear = Color(0, 0, 0, 0);
    ClearTarget(target, clear);
}

void Painter::ClearCanvas(std::shared_ptr<engine::RenderTexture> rt) {
    engine::RenderTexture* target = rt ? rt.get() : m_rt.get();
    if (!target) return;
    ClearTarget(target, Color(0, 0, 0, 0));
}

void Painter::ShowScribbleComplete() {
    if (paintType != PaintType::Scribble && paintType != PaintType::ScribbleOverlay && paintType != PaintType::None)
        return;
    if (!m_rt) return;
    if (m_isEraser) {
        Color clear = m_canvasColor;
        clear.a = 0;
        ClearTarget(m_rt.get(), clear);
    } else if (m_sourceTex) {
        ShowTexture(m_sourceTex);
    }
}

void Painter::DrawRT2OtherRT(std::shared_ptr<engine::RenderTexture> rt, std::shared_ptr<engine::RenderTexture> otherRt,
                             std::shared_ptr<engine::Material> drawMat) {
    if (!drawMat) drawMat = penMat;
    if (!rt || !otherRt || !rt->IsAlive() || !otherRt->IsAlive()) return;
    const float w = static_cast<float>(rt->Width()), h = static_cast<float>(rt->Height());
    PaintStroke::CanvasScope scope(otherRt.get(), w, h);
    if (scope.Valid()) engine::Graphics::DrawTexture(Rect(0, 0, w, h), rt.get(), drawMat.get());
}

// --- strokes ------------------------------------------------------------

Painter::Hit Painter::PictureCoordinates(Vector3 pos, engine::Camera* camera, bool posIsUV, Vector2& uv) {
    if (!PaintStroke::IsFinite(pos)) {
        engine::ModuleLog::Warning("Painter: touch position is not finite; nothing drawn");
        return Hit::Ignored;
    }
    if (!m_colliders.empty()) {
        if (!camera) return Hit::Ignored;
        engine::RaycastHit hit;
        if (!engine::Physics::Raycast(camera->ScreenPointToRay(pos), hit)) {
            m_isDrawing = false;
            return Hit::Ended;
        }
        bool ours = false;
        for (const auto& c : m_colliders)
            if (c && c.Get() == hit.collider.Get()) ours = true;
        if (!ours) return Hit::Ignored;
        uv = hit.textureCoord;
        return Hit::Ok;
    }
    Vector3 local = pos;
    if (!posIsUV) {
        if (!camera) return Hit::Ignored;
        local = GetTransform().InverseTransformPoint(camera->ScreenToWorldPoint(pos));
    }
    const float w = static_cast<float>(m_renderTexWidth), h = static_cast<float>(m_renderTexHeight);
    if (m_isUGUI) uv = {(local.x + uiPivot.x * w) / w, (local.y + uiPivot.y * h) / h};
    else uv = {(local.x * 100 + w * 0.5f) / w, (local.y * 100 + h * 0.5f) / h};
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
    const bool needsCamera = !m_colliders.empty() || !posIsUV;
    if (needsCamera && !cam) {
        engine::ModuleLog::Warning("Painter: Drawing needs a camera (none given, or it was destroyed); nothing drawn");
        return;
    }
    Vector2 uv;
    if (PictureCoordinates(screenPosOrUV, cam, posIsUV, uv) != Hit::Ok) return;
    const float w = static_cast<float>(m_renderTexWidth), h = static_cast<float>(m_renderTexHeight);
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
        PaintStroke::CanvasScope scope(rt.get(), static_cast<float>(rt->Width()), static_cast<float>(rt->Height()));
        if (!scope.Valid()) return;
        PaintStroke::Segment segment;
        segment.from = Vector2(m_prevMousePosition);
        segment.to = Vector2(current);
        segment.vector = useVectorGraphic;
        segment.brush = penMat->MainTexture();
        segment.brushScale = brushScale;
        segment.lerpDamp = drawLerpDamp;
        segment.testOverlap = !drawOutside;
        segment.canvas = ConfiguredRect();
        segment.material = penMat.get();
        segment.color = m_penColor;
        PaintStroke::DrawSegment(segment, kOwner);
    }
    m_prevMousePosition = current;
}

void Painter::ClickDraw(Vector3 screenPosOrUV, engine::Ref<engine::Camera> camera, std::shared_ptr<engine::Texture> pen,
                        float penScale, std::shared_ptr<engine::Material> drawMat,
                        std::shared_ptr<engine::RenderTexture> rt, bool posIsUV) {
    if (!m_inited || !penMat) return;
    engine::Camera* cam = camera.Get() ? camera.Get() : engine::Camera::Main();
    if (!pen && penMat->MainTexture()) pen = penMat->MainTexture()->Shared<engine::Texture>();
    if (!drawMat) drawMat = penMat;
    if (!rt) rt = m_rt;
    if (!rt || !rt->IsAlive()) return;
    if ((!m_colliders.empty() || !posIsUV) && !cam) {
        engine::ModuleLog::Warning("Painter: no camera (none given, none alive, no main camera); nothing drawn");
        return;
    }
    Vector2 uv;
    if (PictureCoordinates(screenPosOrUV, cam, posIsUV, uv) != Hit::Ok) return;
    if (!(uv.x >= 0 && uv.x < 1 && uv.y >= 0 && uv.y < 1)) return;
    if (!std::isfinite(penScale) || !(penScale > 0)) {
        engine::ModuleLog::Warning("Painter: pen scale is not above 0; nothing drawn");
        return;
    }
    if (!PaintStroke::Drawable(pen.get())) {
        engine::ModuleLog::Warning("Painter: no usable pen texture; nothing drawn");
        return;
    }
    penMat->SetColor(m_penColor);
    const float rw = static_cast<float>(rt->Width()), rh = static_cast<float>(rt->Height());
    const float pw = static_cast<float>(pen->Width()) * penScale, ph = static_cast<float>(pen->Height()) * penScale;
    const Vector2 centre(uv.x * rw, rh - uv.y * rh);
    PaintStroke::CanvasScope scope(rt.get(), rw, rh);
    if (scope.Valid()) PaintStroke::DrawStamp(Rect(centre.x - pw * 0.5f, centre.y - ph * 0.5f, pw, ph), pen.get(), drawMat.get(), kOwner);
}

// --- reflection ---------------------------------------------------------

void Painter::Reflect(engine::Reflector<Painter>& r) {
    using A = engine::Access;
    r.Base<engine::Behaviour>()
        .Field("paintType", &Painter::paintType, A::All)
        .Field("useVectorGraphic", &Painter::useVectorGraphic, A::All)
        .Field("m_renderTexMipmap", &Painter::m_renderTexMipmap, A::Template)
        .Field("m_sourceTex", &Painter::m_sourceTex, A::Template)
        .Field("m_renderTexWidth", &Painter::m_renderTexWidth, A::Template)
        .Field("m_renderTexHeight", &Painter::m_renderTexHeight, A::Template)
        .Field("m_penColor", &Painter::m_penColor, A::Template)
        .Field("brushScale", &Painter::brushScale, A::All)
        .Field("drawLerpDamp", &Painter::drawLerpDamp, A::All)
        .Field("m_isEraser", &Painter::m_isEraser, A::Template)
        .Field("m_isUGUI", &Painter::m_isUGUI, A::Template)
        .Field("paintColorful", &Painter::paintColorful, A::All)
        .Field("colorChangeRate", &Painter::colorChangeRate, A::All)
        .Field("isAutoInit", &Painter::isAutoInit, A::All)
        .Field("isAutoDestroy", &Painter::isAutoDestroy, A::All)
        .Field("isShowSource", &Painter::isShowSource, A::All)
        .Field("penMat", &Painter::penMat, A::All)
        .Field("canvasMat", &Painter::canvasMat, A::All)
        .Field("canvasMat2", &Painter::canvasMat2, A::All)
        .Field("m_rt", &Painter::m_rt, A::Template)
        .Field("m_rt2", &Painter::m_rt2, A::Template)
        .Field("m_uv", &Painter::m_uv, A::Template)
        .Field("m_canvasColor", &Painter::m_canvasColor, A::Template)
        .Field("m_colliders", &Painter::m_colliders, A::Template)
        .Property("sourceTex", &Painter::SourceTex, &Painter::SetSourceTex, A::Script)
        .Property("renderTexture", &Painter::GetRenderTexture, &Painter::SetRenderTexture, A::Script)
        .Property("renderTexture2", &Painter::GetRenderTexture2, &Painter::SetRenderTexture2, A::Script)
        .Property("penColor", &Painter::PenColor, &Painter::SetPenColor, A::Script)
        .Property("isErase", &Painter::IsErase, &Painter::SetIsErase, A::Script)
        .Property("renderTexWidth", &Painter::RenderTexWidth, A::ScriptRead)
        .Property("renderTexHeight", &Painter::RenderTexHeight, A::ScriptRead)
        .Property("isInited", &Painter::IsInited, A::ScriptRead)
        .Method("Init", &Painter::Init)
        .Method("ShowTexture", &Painter::ShowTexture)
        .Method("Drawing", &Painter::Drawing)
        .Method("ClickDraw", &Painter::ClickDraw)
        .Method("DrawRT2OtherRT", &Painter::DrawRT2OtherRT)
        .Method("EndDraw", &Painter::EndDraw)
        .Method("ResetCanvas", engine::Overload<void()>(&Painter::ResetCanvas))
        .Method("ResetCanvas", engine::Overload<void(std::shared_ptr<engine::RenderTexture>)>(&Painter::ResetCanvas))
        .Method("ClearCanvas", &Painter::ClearCanvas)
        .Method("ShowScribbleComplete", &Painter::ShowScribbleComplete)
        .Enum<PaintType>("PaintType", {{"Scribble", PaintType::Scribble},
                                       {"ScribbleOverlay", PaintType::ScribbleOverlay},
                                       {"DrawLine", PaintType::DrawLine},
                                       {"DrawColorfulLine", PaintType::DrawColorfulLine},
                                       {"None", PaintType::None}});
}
