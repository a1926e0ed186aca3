#pragma once
// What the two painters with supplied materials share (Painter for pictures
// and UI elements, Paint3D for meshes): a pen material whose main texture is
// the brush, one or two canvas materials set up elsewhere, canvas render
// textures of a configured size made on demand, the two-canvas overlay, and
// the drawing of a stroke segment or a stamp once a touch has become a point
// on the target. How a touch becomes that point, the eraser switch and the
// canvas reset are each painter's own.

#include <memory>
#include <vector>

#include "engine/core/Behaviour.h"
#include "engine/math/Color.h"
#include "engine/math/Rect.h"
#include "engine/math/Vector2.h"
#include "engine/math/Vector3.h"

namespace engine {
class Material;
class RenderTexture;
class Texture;
}  // namespace engine

class MaterialPainterBase : public engine::Behaviour {
public:
    bool useVectorGraphic = true;
    float brushScale = 1.0f;
    float drawLerpDamp = 0.02f;
    std::vector<engine::Color> paintColorful;
    float colorChangeRate = 1.0f;
    bool isAutoInit = false;
    bool isAutoDestroy = true;  // stored only
    bool isShowSource = false;
    std::shared_ptr<engine::Material> penMat;
    std::shared_ptr<engine::Material> canvasMat;
    std::shared_ptr<engine::Material> canvasMat2;

    // --- properties ---
    const std::shared_ptr<engine::Texture>& SourceTex() const { return m_sourceTex; }
    // Goes to the second canvas material when there is one, else to the first.
    void SetSourceTex(std::shared_ptr<engine::Texture> texture);
    bool IsInited() const { return m_inited; }
    const std::shared_ptr<engine::RenderTexture>& GetRenderTexture() const { return m_rt; }
    void SetRenderTexture(std::shared_ptr<engine::RenderTexture> rt);
    const std::shared_ptr<engine::RenderTexture>& GetRenderTexture2() const { return m_rt2; }
    void SetRenderTexture2(std::shared_ptr<engine::RenderTexture> rt);
    engine::Color PenColor() const { return m_penColor; }
    void SetPenColor(engine::Color c) { m_penColor = c; }
    bool IsErase() const { return m_isEraser; }
    // Stored always; once initialised the pen material follows (see
    // EraserSwitch.h).
    void SetIsErase(bool erase);

    // Scene-editor settings, also for code that builds painters itself.
    void SetRenderTexSize(int width, int height) {
        m_renderTexWidth = width;
        m_renderTexHeight = height;
    }
    bool IsDrawing() const { return m_isDrawing; }

    // --- methods ---
    // Copies a picture into the canvas.
    void ShowTexture(std::shared_ptr<engine::Texture> texture);
    // Draws `rt` over `otherRt` (a missing material means the pen material).
    void DrawRT2OtherRT(std::shared_ptr<engine::RenderTexture> rt, std::shared_ptr<engine::RenderTexture> otherRt,
                        std::shared_ptr<engine::Material> drawMat = nullptr);
    void EndDraw() { m_isDrawing = false; }
    // Clears `rt` (default the canvas) to transparent black.
    void ClearCanvas(std::shared_ptr<engine::RenderTexture> rt = nullptr);

protected:
    template <typename>
    friend struct MaterialPainterReflect;

    MaterialPainterBase() = default;

    // The painting kinds as this code tells them apart; the painters number
    // their own kinds differently. ScribbleOverlay scribbles.
    enum class Mode { Scribble, Line, ColorfulLine, Plain };
    template <typename PaintType>
    static Mode ModeOf(PaintType type) {
        return type == PaintType::DrawLine           ? Mode::Line
               : type == PaintType::DrawColorfulLine ? Mode::ColorfulLine
               : type == PaintType::None             ? Mode::Plain
                                                     : Mode::Scribble;
    }
    virtual Mode PaintMode() const = 0;
    bool LineMode() const { return PaintMode() == Mode::Line || PaintMode() == Mode::ColorfulLine; }
    // Class name for log lines.
    virtual const char* Owner() const = 0;
    // Whether the pen shader has the line modes' "_FactorA".
    virtual bool PenHasLineFactor() const = 0;

    // A render texture of the configured size: no depth, 32-bit ARGB,
    // bilinear, mipmaps as configured.
    std::shared_ptr<engine::RenderTexture> MakeCanvas() const;
    // The two-canvas overlay: the canvas shows as the first material's main
    // texture, a second canvas (made clear when missing) with the source
    // picture on the second material, which draws opaquely.
    void SetUpOverlay();

    // Continues the stroke to `current` (pixels of `target`): starts it when
    // none is under way, walks the palette of the colourful line, tints the
    // pen in line modes and draws the segment from the previous point.
    // `canvas` is the rectangle stamps are tested against when `testOverlap`;
    // without the test the whole target is open to them.
    void StrokeTo(engine::RenderTexture& target, engine::Vector3 current, bool testOverlap, engine::Rect canvas);
    // The defaults of a tap: the pen material's brush, the pen material, the
    // canvas. False when the target is missing or destroyed.
    bool ResolveStampDefaults(std::shared_ptr<engine::Texture>& pen, std::shared_ptr<engine::Material>& drawMat,
                              std::shared_ptr<engine::RenderTexture>& rt) const;
    // One stamp of `pen` × `penScale` centred at picture coordinate `uv` of
    // `rt` (nothing, with a warning, without a usable pen or scale);
    // `tintPen` first sets the pen material's tint to the pen colour.
    void StampAt(engine::Vector2 uv, engine::Texture* pen, float penScale, engine::Material* drawMat,
                 engine::RenderTexture& rt, bool tintPen);

    bool m_renderTexMipmap = false;
    std::shared_ptr<engine::Texture> m_sourceTex;
    int m_renderTexWidth = 256;
    int m_renderTexHeight = 256;
    engine::Color m_penColor{1, 1, 1, 1};
    bool m_isEraser = false;
    std::shared_ptr<engine::RenderTexture> m_rt;
    std::shared_ptr<engine::RenderTexture> m_rt2;
    bool m_inited = false;
    int m_colorfulIndex = 1;
    engine::Vector3 m_prevMousePosition;
    float m_colorfulTime = 0.0f;
    bool m_isDrawing = false;
};
