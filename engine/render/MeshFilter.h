#pragma once
// Holds the mesh a MeshRenderer on the same object draws: either a shared
// mesh owned elsewhere or one this filter owns.

#include <memory>

#include "engine/core/Component.h"
#include "engine/core/Ref.h"
#include "engine/render/Mesh.h"

namespace engine {

class MeshFilter : public Component {
public:
    MeshFilter() { SetReceivesFrameCalls(false); }

    Mesh* SharedMesh() const { return m_mesh.Get(); }
    void SetSharedMesh(Mesh* mesh) {
        m_owned.reset();
        m_mesh = Ref<Mesh>(mesh);
    }
    // Takes ownership; the mesh lives as long as this filter keeps it.
    Mesh* SetMesh(std::unique_ptr<Mesh> mesh) {
        m_owned = std::move(mesh);
        m_mesh = Ref<Mesh>(m_owned.get());
        return m_owned.get();
    }
    // The mesh, creating an owned empty one when there is none.
    Mesh* GetMesh() {
        if (!m_mesh) SetMesh(std::make_unique<Mesh>());
        return m_mesh.Get();
    }

private:
    std::unique_ptr<Mesh> m_owned;
    Ref<Mesh> m_mesh;
};

}  // namespace engine
