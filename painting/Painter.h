#pragma once
// The painter for supplied materials: the pen material (its main texture is
// the brush) draws into a canvas render texture that a canvas material shows
// on renderers set up elsewhere. Touches come as screen positions, as local
// points (posIsUV), or through mesh colliders whose hit texture coordinate
// is the picture coordinate. ScribbleOverlay keeps a second canvas that
// scripts merge strokes into with DrawRT2OtherRT.

#include <memory>
#include <vector>

#include "engine/core/Behaviour.h"
#include "engine/core/Reflector.h"
#include "engine/core/Ref.h"
#include "engine/math/Color.h"
#include "engine/math/Rect.h"
#include "engine/math/Vector2.h"
#include "engine/math/Vector3.h"
#include "engine/physics/MeshCollider.h"

namespace engine {
class Camera;
class Material;
class RenderTexture;
class Texture;
}  // namespace engine

class Painter : public engine::Behaviour {
public:
    enum class PaintType : int { Scribble = 0, ScribbleOverlay = 1, DrawLine = 2, DrawColorfulLine = 3, None = 100 };

    PaintType paintType = PaintType::Scribble;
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
    void SetSourceTex(std::shared_ptr<engine::Texture> texture);
    int RenderTexWidth() const { return m_renderTexWidth; }
    int RenderTexHeight() const { return m_renderTexHeight; }
    bool IsInited() const { return m_inited; }
    const std::shared_ptr<engine::RenderTexture>& GetRenderTexture() const { return m_rt; }
    void SetRenderTexture(std::shared_ptr<engine::RenderTexture> rt);
    const std::shared_ptr<engine::RenderTexture>& GetRenderTexture2() const { return m_rt2; }
    void SetRenderTexture2(std::shared_ptr<engine::RenderTexture> rt);
    engine::Color PenColor() const { return m_penColor; }
    void SetPenColor(engine::Color c) { m_penColor = c; }
    bool IsErase() const { return m_isEraser; }
    void SetIsErase(bool erase);

    // Scene-editor settings, also for code that builds painters itself.
    void SetRenderTexSize(int width, int height) {
        m_renderTexWidth = width;
        m_renderTexHeight = height;
    }
    void SetRenderTexMipmap(bool mipmap) { m_renderTexMipmap = mipmap; }
    std::vector<engine::Ref<engine::MeshCollider>>& Colliders() { return m_colliders; }
    engine::Color CanvasColor() const { return m_canvasColor; }
    bool IsDrawing() const { return m_isDrawing; }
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
    void ShowTexture(std::shared_ptr<engine::Texture> texture);
    void Drawing(engine::Vector3 screenPosOrUV, engine::Ref<engine::Camera> camera = {},
                 std::shared_ptr<engine::RenderTexture> rt = nullptr, bool drawOutside = false, bool posIsUV = false);
    void ClickDraw(engine::Vector3 screenPosOrUV, engine::Ref<engine::Camera> camera = {},
                   std::shared_ptr<engine::Texture> pen = nullptr, float penScale = 1.0f,
                   std::shared_ptr<engine::Material> drawMat = nullptr,
                   std::shared_ptr<engine::RenderTexture> rt = nullptr, bool posIsUV = false);
    void DrawRT2OtherRT(std::shared_ptr<engine::RenderTexture> rt, std::shared_ptr<engine::RenderTexture> otherRt,
                        std::shared_ptr<engine::Material> drawMat = nullptr);
    void EndDraw() { m_isDrawing = false; }
    void ResetCanvas() { ResetCanvas(nullptr); }
    void ResetCanvas(std::shared_ptr<engine::RenderTexture> rt);
    void ClearCanvas(std::shared_ptr<engine::RenderTexture> rt = nullptr);
    void ShowScribbleComplete();

    static void Reflect(engine::Reflector<Painter>& r);

protected:
    void Start() override;

private:
    enum class Hit { Ok, Ended, Ignored };
    // Picture coordinates of a touch (see the class comment).
    Hit PictureCoordinates(engine::Vector3 pos, engine::Camera* camera, bool posIsUV, engine::Vector2& uv);
    std::shared_ptr<engine::RenderTexture> MakeCanvas() const;
    bool LineMode() const { return paintType == PaintType::DrawLine || paintType == PaintType::DrawColorfulLine; }
    engine::Rect ConfiguredRect() const {
        return {0, 0, static_cast<float>(m_renderTexWidth), static_cast<float>(m_renderTexHeight)};
    }

    bool m_renderTexMipmap = false;
    std::shared_ptr<engine::Texture> m_sourceTex;
    int m_renderTexWidth = 256;
    int m_renderTexHeight = 256;
    engine::Color m_penColor{1, 1, 1, 1};
    bool m_isEraser = false;
    bool m_isUGUI = false;
    std::shared_ptr<engine::RenderTexture> m_rt;
    std::shared_ptr<engine::RenderTexture> m_rt2;
    bool m_inited = false;
    int m_colorfulIndex = 1;
    engine::Vector3 m_prevMousePosition;
    float m_colorfulTime = 0.0f;
    bool m_isDrawing = false;
    engine::Rect m_uv{0, 0, 1, 1};
    engine::Color m_canvasColor{1, 1, 1, 0};
    std::vector<engine::Ref<engine::MeshCollider>> m_colliders;
};
