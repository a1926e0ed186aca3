#pragma once
// Draws the MeshFilter's mesh of its object with each of its materials.

#include "engine/render/Renderer.h"

namespace engine {

class MeshRenderer : public Renderer {
public:
    MeshRenderer() { SetReceivesFrameCalls(false); }
    Bounds GetBounds() const override;
    void Render(const CameraDrawContext& context) override;
};

}  // namespace engine
