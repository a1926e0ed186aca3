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

#include "engine/core/Ref.h"
#include "engine/render/MaterialPropertyBlock.h"
#include "painting/SpriteMaskBase.h"

namespace engine {
class Renderer;
class Shader;
template <typename T>
class Reflector;
}  // namespace engine

class SpriteMask2 : public SpriteMaskBase {
public:
    std::vector<engine::Ref<engine::Renderer>> maskRenderer;

    void UpdateClip() override;

    static std::shared_ptr<engine::Shader> MaskShader();

    static void Reflect(engine::Reflector<SpriteMask2>& r);

private:
    std::optional<engine::MaterialPropertyBlock> _block;
};
