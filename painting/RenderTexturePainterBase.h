#pragma once
// What the two render-texture painters share: a canvas render texture shown
// on a quad built on the component's own object, a pen material and a canvas
// material made from two shaders, and strokes fed by screen positions. The
// newer painter adds an eraser brush, a minimum stamped-segment length and a
// colour offset through the three hooks at the end.
//
// Canvas pixels have (0, 0) at the top-left, y down, under
// LoadPixelMatrix(0, width, height, 0); picture coordinates (u, v) run 0..1
// across the quad with v up, at 100 pixels per world unit.

#include <memory>
#include <string>
#include <vector>

#include "engine/core/Behaviour.h"
#include "engine/core/Ref.h"
#include "engine/math/Color.h"
#include "engine/math/Rect.h"
#include "engine/math/Vector2.h"
#include "engine/math/Vector3.h"

namespace engine {
class Camera;
class Material;
class RenderTexture;
class Shader;
class Texture;
}  // namespace engine

class RenderTexturePainterBase : public engine::Behaviour {
public:
    // The painting kinds, as both painters number them.
    enum Kind : int { kScribble = 0, kDrawLine = 1, kDrawColorfulLine = 2, kNone = 100 };

    bool useSourceTexSize = true;
    bool useVectorGraphic = true;
    std::shared_ptr<engine::Texture> penTex;
    float brushScale = 1.0f;
    float drawLerpDamp = 0.02f;
    std::vector<engine::Color> paintColorful;
    float colorChangeRate = 1.0f;
    bool isAutoInit = false;
    bool isAutoDestroy = true;
    bool isShowSource = false;

    // --- properties ---
    const std::string& SortingLayerName() const { return m_SortingLayerName; }
    void SetSortingLayerName(std::string name);
    int SortingOrder() const { return m_SortingOrder; }
    void SetSortingOrder(int order);
    engine::RenderTexture* GetRenderTexture() const { return m_rt.get(); }
    bool IsInited() const { return m_inited; }
    engine::Material* PenMat() const { return m_penMat.get(); }
    engine::Material* CanvasMat() const { return m_canvasMat.get(); }
    bool IsErase() const { return m_isEraser; }
    void SetIsErase(bool erase);
    engine::Color PenColor() const { return m_penColor; }
    void SetPenColor(engine::Color c) { m_penColor = c; }
    engine::Color CanvasColor() const { return m_canvasColor; }
    void SetCanvasColor(engine::Color c);
    float CanvasAlpha() const { return m_canvasColor.a; }
    void SetCanvasAlpha(float alpha);
    const std::shared_ptr<engine::Texture>& SourceTexture() const { return m_sourceTex; }
    void SetSourceTexture(std::shared_ptr<engine::Texture> texture);
    const std::shared_ptr<engine::Texture>& MaskTexture() const { return m_maskTex; }
    void SetMaskTexture(std::shared_ptr<engine::Texture> texture);
    int CanvasWidth() const { return m_canvasWidth; }
    void SetCanvasWidth(int width);
    int CanvasHeight() const { return m_canvasHeight; }
    void SetCanvasHeight(int height);
    const std::shared_ptr<engine::Shader>& PaintShader() const { return m_paintShader; }
    void SetPaintShader(std::shared_ptr<engine::Shader> shader) { m_paintShader = std::move(shader); }
    const std::shared_ptr<engine::Shader>& ScribbleShader() const { return m_scribbleShader; }
    void SetScribbleShader(std::shared_ptr<engine::Shader> shader) { m_scribbleShader = std::move(shader); }
    int CullMode() const { return m_cullMode; }
    void SetCullMode(int mode) { m_cullMode = mode; }

    // Stroke state, for whoever mirrors the strokes (and for tests).
    bool IsDrawing() const { return m_isDrawing; }
    engine::Vector3 PrevMousePosition() const { return m_prevMousePosition; }
    int ColorfulIndex() const { return m_colorfulIndex; }
    float ColorfulTime() const { return m_colorfulTime; }
    engine::Rect HitArea() const { return m_uv; }

    // --- methods ---
    void Init();
    // A missing camera means the main camera; `drawOutside` disables the
    // canvas-overlap test.
    void Drawing(engine::Vector3 screenPos, engine::Ref<engine::Camera> camera = {}, bool drawOutside = false);
    void ClickDraw(engine::Vector3 screenPos, engine::Ref<engine::Camera> camera = {},
                   std::shared_ptr<engine::Texture> pen = nullptr, float penScale = 1.0f,
                   std::shared_ptr<engine::Material> drawMat = nullptr,
                   std::shared_ptr<engine::RenderTexture> rt = nullptr);
    void EndDraw() { m_isDrawing = false; }
    void ResetCanvas();
    void ClearCanvas();
    void ShowScribbleComplete();
    std::shared_ptr<engine::Material> CreateMat(std::shared_ptr<engine::Shader> shader, engine::Color c, int src,
                                                int dst, float alpha, float cutoff) const;
    void Dispose();

    // Screen position to picture coordinates through the quad; false (with
    // a warning) when no camera can be found or the result is not finite.
    bool ScreenToPicture(engine::Vector3 screenPos, engine::Ref<engine::Camera> camera, engine::Vector2& uv) const;

protected:
    template <typename>
    friend struct RenderTexturePainterReflect;

    RenderTexturePainterBase() = default;

    void Start() override;
    void OnDestroy() override;

    // The painting kind as a Kind value.
    virtual int PaintKind() const = 0;
    // The stamp texture of the eraser.
    virtual engine::Texture* EraserStamp() const { return penTex.get(); }
    // Stamped segments no longer than this draw nothing.
    virtual float StampedMinDistance() const { return 0.0f; }
    // Applied to the pen colour after each palette step.
    virtual engine::Color AfterPaletteStep(engine::Color c) const { return c; }

    bool LineMode() const { return PaintKind() == kDrawLine || PaintKind() == kDrawColorfulLine; }
    // Class name for log lines.
    std::string Owner() const;

    std::string m_SortingLayerName = "Default";
    int m_SortingOrder = 0;
    int m_canvasWidth = 512;
    int m_canvasHeight = 512;
    engine::Color m_canvasColor{1, 1, 1, 0};
    std::shared_ptr<engine::Texture> m_sourceTex;
    std::shared_ptr<engine::Texture> m_maskTex;
    std::shared_ptr<engine::Shader> m_paintShader;
    std::shared_ptr<engine::Shader> m_scribbleShader;
    int m_cullMode = 2;
    engine::Color m_penColor{1, 0, 0, 1};
    bool m_isEraser = false;
    std::shared_ptr<engine::RenderTexture> m_rt;
    bool m_inited = false;
    std::shared_ptr<engine::Material> m_penMat;
    std::shared_ptr<engine::Material> m_canvasMat;
    int m_colorfulIndex = 1;
    engine::Vector3 m_prevMousePosition;
    float m_colorfulTime = 0.0f;
    bool m_isDrawing = false;
    engine::Rect m_uv{0, 0, 1, 1};

private:
    void BuildQuad();
    void StepPalette();
    engine::Rect CanvasRect() const {
        return {0, 0, static_cast<float>(m_canvasWidth), static_cast<float>(m_canvasHeight)};
    }
};
