/*
 * Converts the mask's two world corners into each target renderer's local space and passes them
 * on, with a relative turn, through that renderer's property block. One block object serves all
 * targets, so m_ClipRect ends up with the clip of the last one handled.
 */
#include "painting/SpriteMask2.h"

#include "engine/core/Reflector.h"
#include "engine/core/Transform.h"
#include "engine/render/Renderer.h"
#include "engine/render/Shader.h"
#include "painting/SpriteMaskShaders.h"

void SpriteMask2::UpdateClip() {
    if (maskRenderer.empty()) return;
    if (!_block) _block.emplace();
    engine::Vector3 first, second;
    WorldCorners(first, second);
    const engine::Transform& mask = GetTransform();
    static const int kRotation = engine::Shader::PropertyToID("_Rotation");
    for (const auto& ref : maskRenderer) {
        engine::Renderer* renderer = ref.Get();
        if (!renderer || !renderer->SharedMaterial()) continue;
        const engine::Transform& t = renderer->GetTransform();
        const engine::Vector3 a = t.InverseTransformPoint(first);
        const engine::Vector3 b = t.InverseTransformPoint(second);
        m_ClipRect = {a.x, a.y, b.x, b.y};
        // With the mask unturned and the renderer at 30 degrees about z, the difference is 30 and
        // -30 is written: the mask's turn as the sprite sees it.
        const engine::Vector3 turn = mask.InverseTransformDirection(t.EulerAngles() - mask.EulerAngles());
        // Reading the renderer's block before changing it keeps its other overrides when the block
        // is set again.
        renderer->GetPropertyBlock(*_block);
        _block->SetFloat(kRotation, -turn.z);
        _block->SetVector(engine::ShaderIds::MaskClip(), m_ClipRect);
        renderer->SetPropertyBlock(*_block);
    }
}

std::shared_ptr<engine::Shader> SpriteMask2::MaskShader() { return SpriteMaskLocalShader(); }

void SpriteMask2::Reflect(engine::Reflector<SpriteMask2>& r) {
    using engine::Access;
    r.Field("maskSize", &SpriteMask2::maskSize, Access::All)
        .Field("maskRenderer", &SpriteMask2::maskRenderer, Access::All)
        .Field("updateAlways", &SpriteMask2::updateAlways, Access::All)
        .Method("UpdateClip", &SpriteMask2::UpdateClip);
}
