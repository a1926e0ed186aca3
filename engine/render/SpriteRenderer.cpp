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

Bounds SpriteRenderer::bounds() const {
    const Sprite* s = sprite();
    if (!s) return Bounds(GetTransform().Position(), Vector3::zero());
    const Matrix4x4 m = GetTransform().LocalToWorldMatrix();
    Bounds out(m.MultiplyPoint3x4(s->vertices()[0]), Vector3::zero());
    for (const Vector3& v : s->vertices()) out.Encapsulate(m.MultiplyPoint3x4(v));
    return out;
}

void SpriteRenderer::Render(const CameraDrawContext& context) {
    const Sprite* s = sprite();
    if (!s || !s->texture()) return;
    Vector3 positions[4];
    for (int i = 0; i < 4; ++i) {
        positions[i] = s->vertices()[static_cast<std::size_t>(i)];
        if (flipX) positions[i].x = -positions[i].x;
        if (flipY) positions[i].y = -positions[i].y;
    }
    GeometryView g;
    g.positions = positions;
    g.uv = s->uv().data();
    g.color = color;
    g.vertexCount = 4;
    g.indices = s->triangles().data();
    g.indexCount = 6;
    const Matrix4x4 model = GetTransform().LocalToWorldMatrix();
    for (Material* m : sharedMaterials())
        if (m) DrawGeometry(context, model, g, *m, s->texture());
}

}  // namespace engine
