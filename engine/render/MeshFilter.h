#pragma once
// Holds the mesh a MeshRenderer on the same object draws. The filter holds
// its mesh like any holder of an asset; a destroyed mesh reads as none.

#include <memory>

#include "engine/core/Component.h"
#include "engine/render/Mesh.h"

namespace engine {

class MeshFilter : public Component {
public:
    MeshFilter() { SetReceivesFrameCalls(false); }

    // Null when none is set or it was destroyed.
    Mesh* SharedMesh() const { return m_mesh && m_mesh->IsAlive() ? m_mesh.get() : nullptr; }
    void SetSharedMesh(std::shared_ptr<Mesh> mesh) { m_mesh = std::move(mesh); }
    // The mesh, creating an empty one for this filter when there is none.
    Mesh* GetMesh() {
        if (!SharedMesh()) m_mesh = std::make_shared<Mesh>();
        return m_mesh.get();
    }

private:
    std::shared_ptr<Mesh> m_mesh;
};

}  // namespace engine
