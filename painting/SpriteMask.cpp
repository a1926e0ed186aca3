/*
 * Copies a world-space clip rectangle and the mask type into shared materials. The base class
 * decides when UpdateClip runs and supplies the two world corners. The shader from MaskShader
 * reads the stored values when it draws.
 */
#include "painting/SpriteMask.h"

#include "engine/core/Reflector.h"
#include "engine/render/Material.h"
#include "engine/render/Shader.h"
#include "painting/SpriteMaskShaders.h"

void SpriteMask::UpdateClip() {
    if (maskMaterials.empty()) return;
    engine::Vector3 first, second;
    WorldCorners(first, second);
    // The corners go in unsorted: under a mask turned by 180 degrees, x is greater than z, and the
    // shader sorts them only for a nonzero mask type.
    m_ClipRect = {first.x, first.y, second.x, second.y};
    for (const auto& material : maskMaterials) {
        if (!material || !material->IsAlive()) continue;
        material->SetFloat(engine::ShaderIds::MaskType(), static_cast<float>(maskType));
        material->SetVector(engine::ShaderIds::MaskClip(), m_ClipRect);
    }
}

std::shared_ptr<engine::Shader> SpriteMask::MaskShader() { return SpriteMaskWorldShader(); }

void SpriteMask::Reflect(engine::Reflector<SpriteMask>& r) {
    using engine::Access;
    r.Enum<MaskType>("MaskType", {{"None", MaskType::None},
                                  {"MaskCanRotate", MaskType::MaskCanRotate},
                                  {"MaskedCanRotate", MaskType::MaskedCanRotate}})
        .Field("maskType", &SpriteMask::maskType, Access::All)
        .Field("maskSize", &SpriteMask::maskSize, Access::All)
        .Field("maskMaterials", &SpriteMask::maskMaterials, Access::All)
        .Field("updateAlways", &SpriteMask::updateAlways, Access::All)
        .Method("UpdateClip", &SpriteMask::UpdateClip);
}
