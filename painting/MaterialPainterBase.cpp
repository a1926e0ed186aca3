/*
 * Turns points on a render texture into pen strokes and single stamps, and wires the canvases and
 * the source picture into the materials. A stroke runs through StrokeTo, which remembers the
 * previous point and a drawing flag from call to call until the flag is dropped. A tap runs
 * through ResolveStampDefaults and then StampAt, and touches neither of them. Both paths draw
 * inside a PaintStroke::CanvasScope and draw nothing when the scope is not valid. The overlay
 * set-up, strokes and stamp defaults use penMat without testing it, so the caller must have
 * checked it.
 */
#include "painting/MaterialPainterBase.h"

#include <cmath>
#include <string>

#include "engine/log/ModuleLog.h"
#include "engine/loop/Time.h"
#include "engine/render/Graphics.h"
#include "engine/render/Material.h"
#include "engine/render/RenderTexture.h"
#include "engine/render/Texture.h"
#include "painting/EraserSwitch.h"
#include "painting/PaintStroke.h"

using engine::Color;
using engine::Rect;
using engine::Vector2;
using engine::Vector3;

// --- properties ---------------------------------------------------------

void MaterialPainterBase::SetSourceTex(std::shared_ptr<engine::Texture> texture) {
    m_sourceTex = std::move(texture);
    if (canvasMat2) canvasMat2->SetTexture("_SourceTex", m_sourceTex);
    else if (canvasMat) canvasMat->SetTexture("_SourceTex", m_sourceTex);
}

void MaterialPainterBase::SetRenderTexture(std::shared_ptr<engine::RenderTexture> rt) {
    m_rt = std::move(rt);
    if (canvasMat) canvasMat->SetTexture("_RenderTex", m_rt);
}

void MaterialPainterBase::SetRenderTexture2(std::shared_ptr<engine::RenderTexture> rt) {
    m_rt2 = std::move(rt);
    if (canvasMat2) canvasMat2->SetTexture("_RenderTex", m_rt2);
}

void MaterialPainterBase::SetIsErase(bool erase) {
    // An unchanged value returns before the material is touched, so a caller that wants the
    // settings written again has to flip the flag and flip it back.
    if (erase == m_isEraser) return;
    m_isEraser = erase;
    // The flag is stored before this test, so a switch made before initialisation is kept even
    // though no material changes yet.
    if (!m_inited || !penMat) return;
    const Mode mode = PaintMode();
    const PenKind kind = LineMode()            ? PenKind::Line
                         : mode == Mode::Plain ? PenKind::Plain
                                               : PenKind::Scribble;
    ApplyEraserSwitch(*penMat, erase, kind, PenHasLineFactor());
}

// --- set-up -------------------------------------------------------------

std::shared_ptr<engine::RenderTexture> MaterialPainterBase::MakeCanvas() const {
    auto rt = std::make_shared<engine::RenderTexture>(m_renderTexWidth, m_renderTexHeight, 0,
                                                      engine::RenderTextureFormat::ARGB32);
    rt->filterMode = engine::FilterMode::Bilinear;
    rt->useMipMap = m_renderTexMipmap;
    rt->Create();
    return rt;
}

void MaterialPainterBase::SetUpOverlay() {
    if (!m_rt) m_rt = MakeCanvas();
    canvasMat->SetTexture("_MainTex", m_rt);
    // A second canvas that was supplied keeps its contents; only one made here is cleared. The
    // first canvas is not cleared in either case, so the caller has to fill or reset it
    // afterwards.
    if (!m_rt2) {
        m_rt2 = MakeCanvas();
        PaintStroke::Clear(m_rt2.get(), Color(0, 0, 0, 0));
    }
    canvasMat2->SetTexture("_SourceTex", m_sourceTex);
    canvasMat2->SetTexture("_RenderTex", m_rt2);
    // Source alpha over one minus source alpha: a pen pixel with alpha 0.25 adds a quarter of its
    // colour and keeps three quarters of the canvas.
    penMat->SetFloat("_BlendSrc", 5);
    penMat->SetFloat("_BlendDst", 10);
    canvasMat2->SetFloat("_BlendSrc", 1);
    canvasMat2->SetFloat("_BlendDst", 0);
}

// --- canvas operations --------------------------------------------------

void MaterialPainterBase::ShowTexture(std::shared_ptr<engine::Texture> texture) {
    if (!m_rt || !texture) return;
    // A non-null pointer is not enough, because the shared object can outlive the texture it
    // stands for.
    if (!PaintStroke::Drawable(texture.get())) {
        engine::ModuleLog::Warning(std::string(Owner()) + ": the picture was destroyed or is empty; nothing shown");
        return;
    }
    engine::Graphics::Blit(texture.get(), m_rt.get());
    // Leaves no render texture active, so later drawing does not land in the canvas by accident.
    engine::RenderTexture::SetActive(nullptr);
}

void MaterialPainterBase::ClearCanvas(std::shared_ptr<engine::RenderTexture> rt) {
    engine::RenderTexture* target = rt ? rt.get() : m_rt.get();
    if (!target) return;
    PaintStroke::Clear(target, Color(0, 0, 0, 0));
}

void MaterialPainterBase::DrawRT2OtherRT(std::shared_ptr<engine::RenderTexture> rt,
                                         std::shared_ptr<engine::RenderTexture> otherRt,
                                         std::shared_ptr<engine::Material> drawMat) {
    if (!drawMat) drawMat = penMat;
    if (!rt || !otherRt || !rt->IsAlive() || !otherRt->IsAlive()) return;
    const float w = static_cast<float>(rt->Width()), h = static_cast<float>(rt->Height());
    // The scope and the rectangle below both take the size of the source, not of otherRt; keep the
    // two equal so that the picture fills the drawing area.
    PaintStroke::CanvasScope scope(otherRt.get(), w, h);
    if (scope.Valid()) engine::Graphics::DrawTexture(Rect(0, 0, w, h), rt.get(), drawMat.get());
}

// --- strokes ------------------------------------------------------------

void MaterialPainterBase::StrokeTo(engine::RenderTexture& target, Vector3 current, bool testOverlap, Rect canvas) {
    // The first point of a stroke becomes its own predecessor. Starting at (100, 50) gives a
    // segment from (100, 50) to itself, and a next point of (110, 50) gives one from (100, 50) to
    // (110, 50).
    if (!m_isDrawing) {
        m_isDrawing = true;
        m_prevMousePosition = current;
    }
    // The stepped colour replaces m_penColor, so a colour set from outside does not last in this
    // mode. Index and time are fields that a new stroke does not reset.
    if (PaintMode() == Mode::ColorfulLine)
        m_penColor = PaintStroke::PaletteStep(m_penColor, paintColorful, m_colorfulIndex, m_colorfulTime,
                                              engine::Time::deltaTime, colorChangeRate);
    // In the other modes the material's tint stays as it is and the colour travels only in
    // segment.color.
    if (LineMode()) penMat->SetColor(m_penColor);
    {
        PaintStroke::CanvasScope scope(&target, static_cast<float>(target.Width()), static_cast<float>(target.Height()));
        // Returning here skips the update of the previous point, so the next call that draws
        // starts from the last point recorded.
        if (!scope.Valid()) return;
        PaintStroke::Segment segment;
        segment.from = Vector2(m_prevMousePosition);
        segment.to = Vector2(current);
        segment.vector = useVectorGraphic;
        segment.brush = penMat->MainTexture();
        segment.brushScale = brushScale;
        segment.lerpDamp = drawLerpDamp;
        segment.testOverlap = testOverlap;
        // Without the overlap test every stamp that reaches the target
        // counts; stamped strokes skip only those that cannot reach `canvas`.
        segment.canvas = testOverlap ? canvas
                                     : Rect(0, 0, static_cast<float>(target.Width()), static_cast<float>(target.Height()));
        segment.material = penMat.get();
        segment.color = m_penColor;
        PaintStroke::DrawSegment(segment, Owner());
    }
    m_prevMousePosition = current;
}

bool MaterialPainterBase::ResolveStampDefaults(std::shared_ptr<engine::Texture>& pen,
                                               std::shared_ptr<engine::Material>& drawMat,
                                               std::shared_ptr<engine::RenderTexture>& rt) const {
    // When the pen material has no main texture either, pen stays null and the result can still be
    // true; StampAt then warns and draws nothing.
    if (!pen && penMat->MainTexture()) pen = penMat->MainTexture()->Shared<engine::Texture>();
    if (!drawMat) drawMat = penMat;
    if (!rt) rt = m_rt;
    return rt && rt->IsAlive();
}

void MaterialPainterBase::StampAt(Vector2 uv, engine::Texture* pen, float penScale, engine::Material* drawMat,
                                  engine::RenderTexture& rt, bool tintPen) {
    // The first test rejects NaN and infinity, the second zero and negative scales.
    if (!std::isfinite(penScale) || !(penScale > 0)) {
        engine::ModuleLog::Warning(std::string(Owner()) + ": pen scale is not above 0; nothing drawn");
        return;
    }
    if (!PaintStroke::Drawable(pen)) {
        engine::ModuleLog::Warning(std::string(Owner()) + ": no usable pen texture; nothing drawn");
        return;
    }
    // Comes after both checks, so a rejected stamp leaves the material's tint alone.
    if (tintPen) penMat->SetColor(m_penColor);
    const float rw = static_cast<float>(rt.Width()), rh = static_cast<float>(rt.Height());
    const float pw = static_cast<float>(pen->Width()) * penScale, ph = static_cast<float>(pen->Height()) * penScale;
    // v grows upwards while canvas pixels count down from the top, hence the flip. On a 256 x 256
    // canvas uv (0.25, 0.25) gives the centre (64, 192), and a 32 x 32 pen at scale 0.5 covers 16
    // x 16 pixels from (56, 184).
    const Vector2 centre(uv.x * rw, rh - uv.y * rh);
    PaintStroke::CanvasScope scope(&rt, rw, rh);
    if (scope.Valid()) PaintStroke::DrawStamp(Rect(centre.x - pw * 0.5f, centre.y - ph * 0.5f, pw, ph), pen, drawMat, Owner());
}
