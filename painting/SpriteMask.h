#pragma once
// Clips sprites to a rectangle: every frame (by default) the mask's
// rectangle, in this object's local space, is turned into world corners
// and written as "_MaskClip" (min x, min y, max x, max y) with "_MaskType"
// into a list of shared materials. Materials on the "Crayon/SpriteMask"
// shader (MaskShader()) discard what falls outside.
//
// In that shader the clip is a world-space box, so a masked sprite may turn
// freely under a still window. With `None` the box is taken as written
// (a mask turned so that its corners swap shows nothing); the two rotating
// types take the box the two corners span in either order, so a mask
// turned by a half or quarter turn, or mirrored, still shows its window.

#include <cstdint>
#include <memory>
#include <vector>

#include "painting/SpriteMaskBase.h"

namespace engine {
class Material;
class Shader;
template <typename T>
class Reflector;
}  // namespace engine

class SpriteMask : public SpriteMaskBase {
public:
    enum class MaskType : std::int32_t { None = 0, MaskCanRotate = 1, MaskedCanRotate = 2 };

    MaskType maskType = MaskType::MaskedCanRotate;
    std::vector<std::shared_ptr<engine::Material>> maskMaterials;

    void UpdateClip() override;

    // The sprite shader that reads "_MaskType" and "_MaskClip".
    static std::shared_ptr<engine::Shader> MaskShader();

    static void Reflect(engine::Reflector<SpriteMask>& r);
};
