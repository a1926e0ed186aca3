#pragma once
// Paints onto a 3D mesh: a touch is ray-cast into the scene, and a hit on
// the component's mesh collider puts the brush at the hit's texture
// coordinate on the render texture the canvas material shows as
// "_RenderTex". Materials are supplied from outside, as for Painter; a
// second canvas material gives the two-canvas overlay.

#include "engine/core/Reflector.h"
#include "engine/core/Ref.h"
#include "engine/math/Vector2.h"
#include "engine/math/Vector3.h"
#include "painting/MaterialPainterBase.h"

namespace engine {
class Camera;
class MeshCollider;
}  // namespace engine

class Paint3D : public MaterialPainterBase {
public:
    enum class PaintType : int { Scribble = 0, DrawLine = 1, DrawColorfulLine = 2, None = 100 };

    PaintType paintType = PaintType::Scribble;

    // Scene-editor settings, also for code that builds painters itself.
    engine::MeshCollider* GetCollider() const { return m_Collider.Get(); }
    void SetCollider(engine::MeshCollider* collider) { m_Collider = collider; }

    // --- methods ---
    void Init();
    void Drawing(engine::Vector3 screenPos, engine::Ref<engine::Camera> camera = {},
                 std::shared_ptr<engine::Material> canvasMaterial = nullptr);
    void ClickDraw(engine::Vector3 screenPos, engine::Ref<engine::Camera> camera = {},
                   std::shared_ptr<engine::Texture> pen = nullptr, float penScale = 1.0f,
                   std::shared_ptr<engine::Material> drawMat = nullptr,
                   std::shared_ptr<engine::RenderTexture> rt = nullptr);
    void ResetCanvas(std::shared_ptr<engine::RenderTexture> rt = nullptr);

    static void Reflect(engine::Reflector<Paint3D>& r);

protected:
    void Start() override;
    const char* Owner() const override { return "Paint3D"; }
    Mode PaintMode() const override { return ModeOf(paintType); }
    bool PenHasLineFactor() const override { return false; }

private:
    // The hit's texture coordinate when the touch meets our collider.
    bool HitOurMesh(engine::Vector3 screenPos, engine::Camera* camera, engine::Vector2& uv) const;

    engine::Ref<engine::MeshCollider> m_Collider;
};
