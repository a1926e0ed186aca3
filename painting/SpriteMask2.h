#pragma once
// Clips each listed renderer to the mask's rectangle in that renderer's own
// local space, through per-renderer overrides ("_MaskClip" and "_Rotation",
// the mask's turn relative to the renderer, in degrees), so renderers that
// share one material can be masked differently. Materials on the
// "Crayon/SpriteMask2" shader (MaskShader()) discard fragments outside the
// rectangle whose diagonal runs between the clip's two corners and whose
// sides are turned by "_Rotation": a mask turned against the sprite clips a
// turned window.

#include <memory>
#include <optional>
#include <vector>

#include "engine/core/Behaviour.h"
#include "engine/core/Ref.h"
#include "engine/math/Rect.h"
#include "engine/math/Vector4.h"
#include "engine/render/MaterialPropertyBlock.h"

namespace engine {
class Renderer;
class Shader;
template <typename T>
class Reflector;
}  // namespace engine

class SpriteMask2 : public engine::Behaviour {
public:
    engine::Rect maskSize{0, 0, 1, 1};
    std::vector<engine::Ref<engine::Renderer>> maskRenderer;
    bool updateAlways = true;

    void UpdateClip();
    engine::Vector4 ClipRect() const { return m_ClipRect; }

    static std::shared_ptr<engine::Shader> MaskShader();

    static void Reflect(engine::Reflector<SpriteMask2>& r);

protected:
    void Start() override { UpdateClip(); }
    void LateUpdate() override {
        if (updateAlways) UpdateClip();
    }

private:
    engine::Vector4 m_ClipRect;
    std::optional<engine::MaterialPropertyBlock> _block;
};
