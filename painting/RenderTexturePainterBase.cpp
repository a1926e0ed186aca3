/*
 * Turns screen positions into strokes on a render texture that is shown on a quad. Init sizes and
 * creates the texture, builds a canvas material that displays it and a pen material that draws
 * into it, and puts the quad on the component's own object. A stroke call maps the touch to
 * picture coordinates through the object's transform, converts these to canvas pixels and draws
 * there. Until Init has run, and again after Dispose, strokes do nothing. The setters defined here
 * store their value and pass it on to the live object if there is one.
 */
#include "painting/RenderTexturePainterBase.h"

#include <cmath>

#include "engine/core/Transform.h"
#include "engine/log/ModuleLog.h"
#include "engine/loop/Time.h"
#include "engine/render/Camera.h"
#include "engine/render/GL.h"
#include "engine/render/Graphics.h"
#include "engine/render/Material.h"
#include "engine/render/Mesh.h"
#include "engine/render/MeshFilter.h"
#include "engine/render/MeshRenderer.h"
#include "engine/render/RenderTexture.h"
#include "engine/render/Shader.h"
#include "engine/render/Texture.h"
#include "painting/CanvasColors.h"
#include "painting/EraserSwitch.h"
#include "painting/PaintStroke.h"
#include "painting/PaintingShaders.h"

using engine::Color;
using engine::Rect;
using engine::Vector2;
using engine::Vector3;

std::string RenderTexturePainterBase::Owner() const { return TypeName(); }

// --- properties ---------------------------------------------------------

void RenderTexturePainterBase::SetSortingLayerName(std::string name) {
    m_SortingLayerName = std::move(name);
    // The argument has been moved from by now, so the renderer gets the member. Without a renderer
    // the value waits for BuildQuad.
    if (auto* renderer = GetComponent<engine::MeshRenderer>()) renderer->SetSortingLayerName(m_SortingLayerName);
}

void RenderTexturePainterBase::SetSortingOrder(int order) {
    m_SortingOrder = order;
    if (auto* renderer = GetComponent<engine::MeshRenderer>()) renderer->SetSortingOrder(order);
}

void RenderTexturePainterBase::SetCanvasColor(Color c) {
    m_canvasColor = c;
    if (m_canvasMat) m_canvasMat->SetColor(c);
}

void RenderTexturePainterBase::SetCanvasAlpha(float alpha) {
    m_canvasColor.a = alpha;
    if (m_canvasMat) m_canvasMat->SetFloat("_Alpha", alpha);
}

void RenderTexturePainterBase::SetSourceTexture(std::shared_ptr<engine::Texture> texture) {
    // Only Init reads the picture's size, so a picture set later is shown on the canvas at its
    // existing size.
    m_sourceTex = std::move(texture);
    if (m_canvasMat) m_canvasMat->SetTexture("_SourceTex", m_sourceTex);
}

void RenderTexturePainterBase::SetMaskTexture(std::shared_ptr<engine::Texture> texture) {
    m_maskTex = std::move(texture);
    if (m_canvasMat) m_canvasMat->SetTexture("_MaskTex", m_maskTex);
}

void RenderTexturePainterBase::SetCanvasWidth(int width) {
    // Sizes below 2 are ignored and the former value stays; Init asks the same minimum of a source
    // picture.
    if (width < 2) return;
    m_canvasWidth = width;
    if (m_rt) m_rt->SetWidth(width);
}

void RenderTexturePainterBase::SetCanvasHeight(int height) {
    if (height < 2) return;
    m_canvasHeight = height;
    if (m_rt) m_rt->SetHeight(height);
}

void RenderTexturePainterBase::SetIsErase(bool erase) {
    if (erase == m_isEraser) return;
    m_isEraser = erase;
    // Before Init the flag alone is enough, since Init picks the pen material from it; later the
    // existing material has to be switched.
    if (!m_inited || !m_penMat) return;
    const PenKind kind = LineMode()                ? PenKind::Line
                         : PaintKind() == kNone     ? PenKind::Plain
                         : PaintKind() == kScribble ? PenKind::Scribble
                                                    : PenKind::Unknown;
    ApplyEraserSwitch(*m_penMat, erase, kind, true);
}

// --- set-up -------------------------------------------------------------

std::shared_ptr<engine::Material> RenderTexturePainterBase::CreateMat(std::shared_ptr<engine::Shader> shader, Color c,
                                                                      int src, int dst, float alpha,
                                                                      float cutoff) const {
    auto material = std::make_shared<engine::Material>(std::move(shader));
    material->SetFloat("_BlendSrc", static_cast<float>(src));
    material->SetFloat("_BlendDst", static_cast<float>(dst));
    material->SetColor("_Color", c);
    material->SetFloat("_Cutoff", cutoff);
    material->SetFloat("_Alpha", alpha);
    // The cull mode is read once per material, so SetCullMode affects only materials created
    // afterwards.
    material->SetFloat("_CullMode", static_cast<float>(m_cullMode));
    return material;
}

void RenderTexturePainterBase::Start() {
    if (isAutoInit) Init();
}

void RenderTexturePainterBase::OnDestroy() {
    // Also when only this component goes: its quad must not stay behind
    // showing a destroyed material. With the whole object going the quad's
    // components are already on their way out and this leaves them be.
    if (isAutoDestroy) Dispose();
}

void RenderTexturePainterBase::Init() {
    // Repeated calls leave the canvas and its strokes alone; Dispose clears the flag so that Init
    // can build anew.
    if (m_inited) return;
    m_inited = true;
    if (useSourceTexSize && m_sourceTex) {
        // The picture's size replaces the configured one only when both sides reach 2: 1024 x 768
        // is taken over, 1024 x 1 is not.
        if (m_sourceTex->Width() >= 2 && m_sourceTex->Height() >= 2) {
            m_canvasWidth = m_sourceTex->Width();
            m_canvasHeight = m_sourceTex->Height();
        } else {
            engine::ModuleLog::Warning(Owner() + ": source picture smaller than 2 x 2; canvas keeps " +
                                       std::to_string(m_canvasWidth) + " x " + std::to_string(m_canvasHeight));
        }
    }
    m_rt = std::make_shared<engine::RenderTexture>(m_canvasWidth, m_canvasHeight, 0,
                                                   engine::RenderTextureFormat::ARGB32);
    m_rt->filterMode = engine::FilterMode::Trilinear;
    m_rt->useMipMap = false;
    m_rt->Create();

    // Shaders not set on the component are the painting ones.
    std::shared_ptr<engine::Shader> paint = m_paintShader ? m_paintShader : PaintingShaders::Paint();
    std::shared_ptr<engine::Shader> scribble = m_scribbleShader ? m_scribbleShader : PaintingShaders::Scribble();
    // The kind picks the materials once, here; changing the paint type after Init alters how
    // Drawing treats colour but rebuilds no material.
    const int kind = PaintKind();
    if (kind == kDrawLine || kind == kDrawColorfulLine) {
        m_canvasColor = Color(1, 1, 1, 1);
        m_canvasMat = CreateMat(paint, m_canvasColor, 1, 10, 1, 0);
        m_canvasMat->SetTexture("_MainTex", m_rt);
    } else if (kind == kScribble) {
        m_canvasMat = CreateMat(scribble, m_canvasColor, 5, 10, 1, 0.02f);
        m_canvasMat->SetTexture("_SourceTex", m_sourceTex);
        m_canvasMat->SetTexture("_RenderTex", m_rt);
    } else {
        m_canvasMat = CreateMat(paint, m_canvasColor, 5, 10, 1, 0.02f);
        m_canvasMat->SetTexture("_MainTex", m_rt);
    }
    // The quad's renderer takes m_canvasMat, so this must follow its creation.
    BuildQuad();
    if (m_maskTex) m_canvasMat->SetTexture("_MaskTex", m_maskTex);

    // Erasing takes precedence over the kind. The canvas alpha set in these branches is read by
    // ResetCanvas further down, so the order matters.
    if (m_isEraser) {
        m_canvasColor.a = 1;
        m_penMat = CreateMat(paint, m_penColor, 0, 10, 1, 0.01f);
    } else if (kind == kDrawLine || kind == kDrawColorfulLine) {
        // Line pens pass their own opacity as the material's alpha too; the other pens use 1.
        m_penMat = CreateMat(paint, m_penColor, 5, 10, m_penColor.a, 0);
    } else if (kind == kScribble) {
        m_canvasColor.a = 0;
        m_penMat = CreateMat(paint, m_penColor, 5, 1, 1, 0.01f);
    } else {
        m_penMat = CreateMat(paint, m_penColor, 5, 10, 1, 0.01f);
    }

    if (!isShowSource) {
        ResetCanvas();
    } else if (m_rt && PaintStroke::Drawable(m_sourceTex.get())) {
        engine::Graphics::Blit(m_sourceTex.get(), m_rt.get());
        // Drops the canvas as the active target so that later rendering does not land in it.
        engine::RenderTexture::SetActive(nullptr);
    }
}

void RenderTexturePainterBase::BuildQuad() {
    auto& object = GetSceneObject();
    auto* filter = object.GetComponent<engine::MeshFilter>();
    if (!filter) filter = &object.AddComponent<engine::MeshFilter>();
    auto* renderer = object.GetComponent<engine::MeshRenderer>();
    if (!renderer) renderer = &object.AddComponent<engine::MeshRenderer>();

    // Half the size in world units at 100 pixels per unit: 512 pixels give 2.56, a quad 5.12 wide.
    // ScreenToPicture relies on the same scale and on the quad being centred on the object.
    const float w = static_cast<float>(m_canvasWidth) * 0.005f;
    const float h = static_cast<float>(m_canvasHeight) * 0.005f;
    auto mesh = std::make_shared<engine::Mesh>("PainterQuad");
    mesh->SetVertices({{w, h, 0}, {w, -h, 0}, {-w, -h, 0}, {-w, h, 0}});
    mesh->SetUV({{1, 1}, {1, 0}, {0, 0}, {0, 1}});
    mesh->SetTriangles({0, 1, 2, 2, 3, 0});
    mesh->RecalculateBounds();
    mesh->RecalculateNormals();
    filter->SetSharedMesh(std::move(mesh));
    renderer->SetSharedMaterial(m_canvasMat);
    renderer->SetSortingLayerName(m_SortingLayerName);
    renderer->SetSortingOrder(m_SortingOrder);
}

// --- canvas operations --------------------------------------------------

void RenderTexturePainterBase::ResetCanvas() {
    if (!m_rt) return;
    // The fill depends on canvas colour, erase mode and line mode, unlike ClearCanvas, which uses
    // transparent black in every mode.
    PaintStroke::Clear(m_rt.get(), CanvasResetColor(m_canvasColor, m_isEraser, LineMode()));
}

void RenderTexturePainterBase::ClearCanvas() {
    if (m_rt) PaintStroke::Clear(m_rt.get(), Color(0, 0, 0, 0));
}

void RenderTexturePainterBase::ShowScribbleComplete() {
    const int kind = PaintKind();
    if (kind != kScribble && kind != kNone) return;
    if (!m_rt) return;
    // When erasing, complete means the whole canvas wiped; otherwise the canvas becomes a copy of
    // the picture.
    if (m_isEraser) {
        PaintStroke::Clear(m_rt.get(), CanvasErasedColor(m_canvasColor));
    } else if (m_sourceTex) {
        if (!PaintStroke::Drawable(m_sourceTex.get())) {
            engine::ModuleLog::Warning(Owner() + ": the source picture was destroyed or is empty; nothing shown");
            return;
        }
        engine::Graphics::Blit(m_sourceTex.get(), m_rt.get());
        engine::RenderTexture::SetActive(nullptr);
    }
}

void RenderTexturePainterBase::Dispose() {
    // With the flag down, Drawing and ClickDraw return at once and Init may run again. The destroy
    // steps below test for their object, so repeated calls are allowed.
    m_inited = false;
    if (m_rt) {
        ResetCanvas();
        // The texture must not be the active target while it is released.
        engine::RenderTexture::SetActive(nullptr);
        m_rt->Release();
        engine::DestroyImmediate(m_rt);
        m_rt.reset();
    }
    if (auto* filter = GetComponent<engine::MeshFilter>()) engine::DestroyImmediate(*filter);
    if (auto* renderer = GetComponent<engine::MeshRenderer>()) engine::DestroyImmediate(*renderer);
    if (m_canvasMat) engine::DestroyImmediate(m_canvasMat);
    if (m_penMat) engine::DestroyImmediate(m_penMat);
    m_canvasMat.reset();
    m_penMat.reset();
}

// --- strokes ------------------------------------------------------------

bool RenderTexturePainterBase::ScreenToPicture(Vector3 screenPos, engine::Ref<engine::Camera> camera,
                                               Vector2& uv) const {
    if (!PaintStroke::IsFinite(screenPos)) {
        engine::ModuleLog::Warning(Owner() + ": touch position is not finite; nothing drawn");
        return false;
    }
    engine::Camera* cam = PaintStroke::ResolveCamera(camera, Owner());
    if (!cam) return false;
    const Vector3 world = cam->ScreenToWorldPoint(screenPos);
    const Vector3 local = GetTransform().InverseTransformPoint(world) * 100.0f;
    const float w = static_cast<float>(m_canvasWidth), h = static_cast<float>(m_canvasHeight);
    // The origin is the quad's centre, hence the half size added: on a 512-pixel canvas a point
    // 1.28 units to the right gives local.x 128 and u (128 + 256) / 512 = 0.75. Points beyond the
    // edges give values outside 0..1, which are left for the caller to judge.
    uv = {(local.x + w * 0.5f) / w, (local.y + h * 0.5f) / h};
    // A canvas side of 0 or a collapsed transform shows up here as infinity or NaN.
    if (!std::isfinite(uv.x) || !std::isfinite(uv.y)) {
        engine::ModuleLog::Warning(Owner() + ": touch does not map onto the canvas (camera or transform degenerate)");
        return false;
    }
    return true;
}

void RenderTexturePainterBase::StepPalette() {
    m_penColor = PaintStroke::PaletteStep(m_penColor, paintColorful, m_colorfulIndex, m_colorfulTime,
                                          engine::Time::deltaTime, colorChangeRate);
}

void RenderTexturePainterBase::Drawing(Vector3 screenPos, engine::Ref<engine::Camera> camera, bool drawOutside) {
    if (!m_inited || !m_penMat) return;
    Vector2 uv;
    if (!ScreenToPicture(screenPos, camera, uv)) return;
    const float w = static_cast<float>(m_canvasWidth), h = static_cast<float>(m_canvasHeight);
    // v runs up but canvas rows run down, so y is flipped: v 0.75 on a height of 512 becomes 512 -
    // 384 = 128.
    const Vector3 current(uv.x * w, h - uv.y * h, 0);
    // The first call after EndDraw has no earlier point, so its segment starts and ends at the
    // touch; without this it would join the previous stroke.
    if (!m_isDrawing) {
        m_isDrawing = true;
        m_prevMousePosition = current;
    }
    const int kind = PaintKind();
    if (kind == kDrawLine) {
        m_penMat->SetColor(m_penColor);
    } else if (kind == kDrawColorfulLine) {
        // The hook applies only if there are colours to step through. With an empty palette an
        // offset would shift the pen colour again on every call.
        const bool stepped = !paintColorful.empty();
        StepPalette();
        if (stepped) m_penColor = AfterPaletteStep(m_penColor);
        m_penMat->SetColor(m_penColor);
    }
    {
        PaintStroke::CanvasScope scope(m_rt.get(), w, h);
        // Returning here leaves m_prevMousePosition at the last accepted point, so the next
        // successful call bridges the gap.
        if (!scope.Valid()) return;
        PaintStroke::Segment segment;
        segment.from = Vector2(m_prevMousePosition);
        segment.to = Vector2(current);
        segment.vector = useVectorGraphic;
        segment.brush = penTex.get();
        segment.stamp = m_isEraser ? EraserStamp() : penTex.get();
        segment.brushScale = brushScale;
        segment.lerpDamp = drawLerpDamp;
        segment.minDistance = StampedMinDistance();
        segment.testOverlap = !drawOutside;
        segment.canvas = CanvasRect();
        segment.material = m_penMat.get();
        segment.color = m_penColor;
        PaintStroke::DrawSegment(segment, Owner());
    }
    m_prevMousePosition = current;
}

void RenderTexturePainterBase::ClickDraw(Vector3 screenPos, engine::Ref<engine::Camera> camera,
                                         std::shared_ptr<engine::Texture> pen, float penScale,
                                         std::shared_ptr<engine::Material> drawMat,
                                         std::shared_ptr<engine::RenderTexture> rt) {
    if (!m_inited || !m_penMat) return;
    if (!pen) pen = penTex;
    if (!drawMat) drawMat = m_penMat;
    if (!rt) rt = m_rt;
    Vector2 uv;
    if (!ScreenToPicture(screenPos, camera, uv)) return;
    // Unlike Drawing, a click must hit the canvas itself: 0 counts as inside, 1 as outside.
    if (!(uv.x >= 0 && uv.x < 1 && uv.y >= 0 && uv.y < 1)) return;
    if (!PaintStroke::Drawable(pen.get())) {
        engine::ModuleLog::Warning(Owner() + ": no usable pen texture; nothing drawn");
        return;
    }
    if (!std::isfinite(penScale) || !(penScale > 0)) {
        engine::ModuleLog::Warning(Owner() + ": pen scale is not above 0; nothing drawn");
        return;
    }
    const float w = static_cast<float>(m_canvasWidth), h = static_cast<float>(m_canvasHeight);
    const float x = uv.x * w, y = h - uv.y * h;
    const float pw = static_cast<float>(pen->Width()) * penScale, ph = static_cast<float>(pen->Height()) * penScale;
    // The stamp is centred on the touch: a 64 x 32 pen at scale 0.5, at x = y = 128, gives a 32 x
    // 16 rectangle from (112, 120).
    const Rect rect(x - pw * 0.5f, y - ph * 0.5f, pw, ph);
    if (!rect.Overlaps(CanvasRect())) return;
    m_penMat->SetColor(m_penColor);
    PaintStroke::CanvasScope scope(rt.get(), w, h);
    if (scope.Valid()) PaintStroke::DrawStamp(rect, pen.get(), drawMat.get(), Owner());
}
