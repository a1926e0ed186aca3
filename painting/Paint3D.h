#pragma once
// Paints onto a 3D mesh: a touch is ray-cast into the scene, and a hit on
// the component's mesh collider puts the brush at the hit's texture
// coordinate on the render texture the canvas material shows as
// "_RenderTex". Materials are supplied from outside, as for Painter; a
// second canvas material gives the two-canvas overlay.

#include <memory>
#include <vector>

#include "engine/core/Behaviour.h"
#include "engine/core/Reflector.h"
#include "engine/core/Ref.h"
#include "engine/math/Color.h"
#include "engine/math/Vector2.h"
#include "engine/math/Vector3.h"

namespace engine {
class Camera;
class Material;
class MeshCollider;
class RenderTexture;
class Texture;
}  // namespace engine

class Paint3D : public engine::Behaviour {
public:
    enum class PaintType : int { Scribble = 0, DrawLine = 1, DrawColorfulLine = 2, None = 100 };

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
    bool IsInited() const { return m_inited; }
    const std::shared_ptr<engine::RenderTexture>& GetRenderTexture() const { return m_rt; }
    void SetRenderTexture(std::shared_ptr<engine::RenderTexture> rt);
    const std::shared_ptr<engine::RenderTexture>& GetRenderTexture2() const { return m_rt2; }
    void SetRenderTexture2(std::shared_ptr<engine::RenderTexture> rt);
    bool IsErase() const { return m_isEraser; }
    void SetIsErase(bool erase);

    // Scene-editor settings, also for code that builds painters itself.
    void SetRenderTexSize(int width, int height) {
        m_renderTexWidth = width;
        m_renderTexHeight = height;
    }
    engine::Color PenColor() const { return m_penColor; }
    void SetPenColor(engine::Color c) { m_penColor = c; }
    engine::MeshCollider* GetCollider() const { return m_Collider.Get(); }
    void SetCollider(engine::MeshCollider* collider) { m_Collider = collider; }
    bool IsDrawing() const { return m_isDrawing; }

    // --- methods ---
    void Init();
    void ShowTexture(std::shared_ptr<engine::Texture> texture);
    void Drawing(engine::Vector3 screenPos, engine::Ref<engine::Camera> camera = {},
                 std::shared_ptr<engine::Material> canvasMaterial = nullptr);
    void ClickDraw(engine::Vector3 screenPos, engine::Ref<engine::Camera> camera = {},
                   std::shared_ptr<engine::Texture> pen = nullptr, float penScale = 1.0f,
                   std::shared_ptr<engine::Material> drawMat = nullptr,
                   std::shared_ptr<engine::RenderTexture> rt = nullptr);
    void DrawRT2OtherRT(std::shared_ptr<engine::RenderTexture> rt, std::shared_ptr<engine::RenderTexture> otherRt,
                        std::shared_ptr<engine::Material> drawMat = nullptr);
    void EndDraw() { m_isDrawing = false; }
    void ResetCanvas(std::shared_ptr<engine::RenderTexture> rt = nullptr);
    void ClearCanvas(std::shared_ptr<engine::RenderTexture> rt = nullptr);

    static void Reflect(engine::Reflector<Paint3D>& r);

protected:
    void Start() override;

private:
    // The hit's texture coordinate when the touch meets our collider.
    bool HitOurMesh(engine::Vector3 screenPos, engine::Camera* camera, engine::Vector2& uv) const;
    std::shared_ptr<engine::RenderTexture> MakeCanvas() const;
    bool LineMode() const { return paintType == PaintType::DrawLine || paintType == PaintType::DrawColorfulLine; }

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
    engine::Ref<engine::MeshCollider> m_Collider;
};
