#include "engine/render/SpriteRenderer.h"

#include "engine/core/Transform.h"
#include "engine/render/Material.h"
#include "engine/render/Texture2D.h"

namespace engine {

Material* SpriteRenderer::DefaultMaterial() {
    static Material* m = [] {
        auto* mat = new Material(Shader::Find("Sprites/Default"));  // shared by every sprite renderer
        mat->SetName("Sprites-Default");
        return mat;
    }();
    return m;
}

SpriteRenderer::SpriteRenderer() {
    SetReceivesFrameCalls(false);
    SetSharedMaterial(DefaultMaterial());
}

Bounds SpriteRenderer::GetBounds() const {
    const Sprite* s = GetSprite();
    if (!s) return Bounds(GetTransform().Position(), Vector3::Zero());
    const Matrix4x4 m = GetTransform().LocalToWorldMatrix();
    Bounds out(m.MultiplyPoint3x4(s->Vertices()[0]), Vector3::Zero());
    for (const Vector3& v : s->Vertices()) out.Encapsulate(m.MultiplyPoint3x4(v));
    return out;
}

void SpriteRenderer::Render(const CameraDrawContext& context) {
    const Sprite* s = GetSprite();
    if (!s || !s->GetTexture()) return;
    Vector3 positions[4];
    for (int i = 0; i < 4; ++i) {
        positions[i] = s->Vertices()[static_cast<std::size_t>(i)];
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
    for (Material* m : SharedMaterials())
        if (m) DrawGeometry(context, model, g, *m, s->GetTexture());
}

}  // namespace engine
