#include "painting/SpriteMask.h"

#include <algorithm>

#include "engine/core/Reflector.h"
#include "engine/core/Transform.h"
#include "engine/render/Material.h"
#include "engine/render/Shader.h"
#include "painting/SpriteMaskShaders.h"

namespace {
constexpr float kMinMaskSide = 0.0001f;
}

void SpriteMask::UpdateClip() {
    if (maskMaterials.empty()) return;
    maskSize.width = std::max(maskSize.width, kMinMaskSide);
    maskSize.height = std::max(maskSize.height, kMinMaskSide);
    const engine::Transform& t = GetTransform();
    const engine::Vector3 first = t.TransformPoint({maskSize.x, maskSize.y, 0.0f});
    const engine::Vector3 second = t.TransformPoint({maskSize.x + maskSize.width, maskSize.y + maskSize.height, 0.0f});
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
