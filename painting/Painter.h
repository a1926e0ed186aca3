#pragma once
// The painter for supplied materials: the pen material (its main texture is
// the brush) draws into a canvas render texture that a canvas material shows
// on renderers set up elsewhere. Touches come as screen positions, as local
// points (posIsUV), or through mesh colliders whose hit texture coordinate
// is the picture coordinate. ScribbleOverlay keeps a second canvas that
// scripts merge strokes into with DrawRT2OtherRT.

#include <vector>

#include "engine/core/Reflector.h"
#include "engine/core/Ref.h"
#include "engine/math/Color.h"
#include "engine/math/Rect.h"
#include "engine/math/Vector2.h"
#include "engine/math/Vector3.h"
#include "engine/physics/MeshCollider.h"
#include "painting/MaterialPainterBase.h"

namespace engine {
class Camera;
}  // namespace engine

class Painter : public MaterialPainterBase {
public:
    enum class PaintType : int { Scribble = 0, ScribbleOverlay = 1, DrawLine = 2, DrawColorfulLine = 3, None = 100 };

    PaintType paintType = PaintType::Scribble;

    // --- properties ---
    int RenderTexWidth() const { return m_renderTexWidth; }
    int RenderTexHeight() const { return m_renderTexHeight; }

    // Scene-editor settings, also for code that builds painters itself.
    void SetRenderTexMipmap(bool mipmap) { m_renderTexMipmap = mipmap; }
    std::vector<engine::Ref<engine::MeshCollider>>& Colliders() { return m_colliders; }
    engine::Color CanvasColor() const { return m_canvasColor; }
    engine::Vector3 PrevMousePosition() const { return m_prevMousePosition; }
    int ColorfulIndex() const { return m_colorfulIndex; }
    // Stands in for the UI element's raw image and rectangle pivot, which
    // this engine has no toolkit for yet: the flag is kept, and picture
    // coordinates use the pivot below.
    bool IsUGUI() const { return m_isUGUI; }
    void SetIsUGUI(bool ugui) { m_isUGUI = ugui; }
    engine::Vector2 uiPivot{0.5f, 0.5f};

    // --- methods ---
    void Init();
    void Drawing(engine::Vector3 screenPosOrUV, engine::Ref<engine::Camera> camera = {},
                 std::shared_ptr<engine::RenderTexture> rt = nullptr, bool drawOutside = false, bool posIsUV = false);
    void ClickDraw(engine::Vector3 screenPosOrUV, engine::Ref<engine::Camera> camera = {},
                   std::shared_ptr<engine::Texture> pen = nullptr, float penScale = 1.0f,
                   std::shared_ptr<engine::Material> drawMat = nullptr,
                   std::shared_ptr<engine::RenderTexture> rt = nullptr, bool posIsUV = false);
    void ResetCanvas() { ResetCanvas(nullptr); }
    void ResetCanvas(std::shared_ptr<engine::RenderTexture> rt);
    void ShowScribbleComplete();

    static void Reflect(engine::Reflector<Painter>& r);

protected:
    void Start() override;
    const char* Owner() const override { return "Painter"; }
    Mode PaintMode() const override { return ModeOf(paintType); }
    bool PenHasLineFactor() const override { return true; }

private:
    enum class Hit { Ok, Ended, Ignored };
    // Picture coordinates of a touch (see the class comment).
    Hit PictureCoordinates(engine::Vector3 pos, engine::Camera* camera, bool posIsUV, engine::Vector2& uv);
    engine::Rect ConfiguredRect() const {
        return {0, 0, static_cast<float>(m_renderTexWidth), static_cast<float>(m_renderTexHeight)};
    }

    bool m_isUGUI = false;
    engine::Rect m_uv{0, 0, 1, 1};
    engine::Color m_canvasColor{1, 1, 1, 0};
    std::vector<engine::Ref<engine::MeshCollider>> m_colliders;
};
