/*
 * Finds the mesh through the MeshFilter on the same object, then either computes its world-space
 * box or submits its arrays for drawing. Both paths look the mesh up afresh on each call, so a
 * swapped or destroyed mesh takes effect at the next one.
 */
#include "engine/render/MeshRenderer.h"

#include <algorithm>

#include "engine/core/Transform.h"
#include "engine/render/Material.h"
#include "engine/render/MeshFilter.h"

namespace engine {

Bounds MeshRenderer::GetBounds() const {
    const MeshFilter* filter = GetComponent<MeshFilter>();
    const Mesh* mesh = filter ? filter->SharedMesh() : nullptr;
    if (!mesh) return Bounds(GetTransform().Position(), Vector3::Zero());
    const Matrix4x4 m = GetTransform().LocalToWorldMatrix();
    const Vector3 lo = mesh->GetBounds().Min(), hi = mesh->GetBounds().Max();
    Bounds out(m.MultiplyPoint3x4(lo), Vector3::Zero());
    // Rotation can make any corner the outermost, so all eight are transformed. Bits of i choose
    // the side per axis: 5 (binary 101) takes hi.x, lo.y, hi.z.
    for (int i = 0; i < 8; ++i)
        out.Encapsulate(m.MultiplyPoint3x4({i & 1 ? hi.x : lo.x, i & 2 ? hi.y : lo.y, i & 4 ? hi.z : lo.z}));
    return out;
}

void MeshRenderer::Render(const CameraDrawContext& context) {
    const MeshFilter* filter = GetComponent<MeshFilter>();
    const Mesh* mesh = filter ? filter->SharedMesh() : nullptr;
    if (!mesh || mesh->Triangles().empty()) return;
    GeometryView g;
    g.positions = mesh->Vertices().data();
    g.vertexCount = mesh->VertexCount();
    // An optional array is passed only when it has one element per vertex, as the same indices
    // address it.
    if (mesh->UV().size() == mesh->Vertices().size()) g.uv = mesh->UV().data();
    if (mesh->Colors().size() == mesh->Vertices().size()) g.colors = mesh->Colors().data();
    g.indices = mesh->Triangles().data();
    g.indexCount = static_cast<int>(mesh->Triangles().size());
    const Matrix4x4 model = GetTransform().LocalToWorldMatrix();
    for (const auto& m : HeldMaterials())
        if (m) DrawGeometry(context, model, g, *m);
}

}  // namespace engine
