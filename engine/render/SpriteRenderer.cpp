/*
 * Turns the held sprite into one four-vertex, six-index draw per held material, and into a
 * world-space box. Both start from the sprite's local vertices and the transform's local-to-world
 * matrix, and both test for a missing or destroyed sprite first. Colour and flips are read at each
 * draw, so changing them needs no rebuild.
 */
#include "engine/render/SpriteRenderer.h"

#include "engine/core/Transform.h"
#include "engine/render/Material.h"
#include "engine/render/Texture2D.h"

namespace engine {

namespace {
const std::shared_ptr<Material>& DefaultSpriteMaterial() {
    // Shared by every sprite renderer; its holder is never released.
    static auto* m = [] {
        auto* holder = new std::shared_ptr<Material>(std::make_shared<Material>(Shader::Find("Sprites/Default")));
        (*holder)->SetName("Sprites-Default");
        (*holder)->MarkBuiltIn();
        return holder;
    }();
    return *m;
}
}  // namespace

Material* SpriteRenderer::DefaultMaterial() { return DefaultSpriteMaterial().get(); }

SpriteRenderer::SpriteRenderer() {
    SetReceivesFrameCalls(false);
    SetSharedMaterial(DefaultSpriteMaterial());
}

Bounds SpriteRenderer::GetBounds() const {
    const Sprite* s = GetSprite();
    if (!s) return Bounds(GetTransform().Position(), Vector3::Zero());
    const Matrix4x4 m = GetTransform().LocalToWorldMatrix();
    // Seeding with a transformed corner keeps the world origin out of the box unless the sprite
    // really reaches it.
    Bounds out(m.MultiplyPoint3x4(s->Vertices()[0]), Vector3::Zero());
    for (const Vector3& v : s->Vertices()) out.Encapsulate(m.MultiplyPoint3x4(v));
    return out;
}

void SpriteRenderer::Render(const CameraDrawContext& context) {
    const Sprite* s = GetSprite();
    if (!s) return;
    // A live sprite always had a texture: none now means it was destroyed.
    const Texture* texture = s->GetTexture();
    if (!texture) texture = Texture2D::MissingTexture();
    Vector3 positions[4];
    for (int i = 0; i < 4; ++i) {
        positions[i] = s->Vertices()[static_cast<std::size_t>(i)];
        // Flips mirror a copy about the local origin, so the shared sprite is untouched and an
        // off-centre one shifts: x from -0.2 to 0.8 becomes -0.8 to 0.2.
        if (flipX) positions[i].x = -positions[i].x;
        if (flipY) positions[i].y = -positions[i].y;
    }
    GeometryView g;
    g.positions = positions;
    g.uv = s->UV().data();
    g.color = color;
    g.vertexCount = 4;
    g.indices = s->Triangles().data();
    g.indexCount = 6;
    const Matrix4x4 model = GetTransform().LocalToWorldMatrix();
    for (const auto& m : HeldMaterials())
        if (m) DrawGeometry(context, model, g, *m, texture);
}

}  // namespace engine
