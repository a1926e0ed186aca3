#include "engine/render/MeshRenderer.h"

#include <algorithm>

#include "engine/core/Transform.h"
#include "engine/render/Material.h"
#include "engine/render/MeshFilter.h"

namespace engine {

Bounds MeshRenderer::bounds() const {
    const MeshFilter* filter = GetComponent<MeshFilter>();
    const Mesh* mesh = filter ? filter->sharedMesh() : nullptr;
    if (!mesh) return Bounds(GetTransform().Position(), Vector3::zero());
    const Matrix4x4 m = GetTransform().LocalToWorldMatrix();
    const Vector3 lo = mesh->bounds().min(), hi = mesh->bounds().max();
    Bounds out(m.MultiplyPoint3x4(lo), Vector3::zero());
    for (int i = 0; i < 8; ++i)
        out.Encapsulate(m.MultiplyPoint3x4({i & 1 ? hi.x : lo.x, i & 2 ? hi.y : lo.y, i & 4 ? hi.z : lo.z}));
    return out;
}

void MeshRenderer::Render(const CameraDrawContext& context) {
    const MeshFilter* filter = GetComponent<MeshFilter>();
    const Mesh* mesh = filter ? filter->sharedMesh() : nullptr;
    if (!mesh || mesh->triangles().empty()) return;
    GeometryView g;
    g.positions = mesh->vertices().data();
    g.vertexCount = mesh->vertexCount();
    if (mesh->uv().size() == mesh->vertices().size()) g.uv = mesh->uv().data();
    if (mesh->colors().size() == mesh->vertices().size()) g.colors = mesh->colors().data();
    g.indices = mesh->triangles().data();
    g.indexCount = static_cast<int>(mesh->triangles().size());
    const Matrix4x4 model = GetTransform().LocalToWorldMatrix();
    for (Material* m : sharedMaterials())
        if (m) DrawGeometry(context, model, g, *m);
}

}  // namespace engine
