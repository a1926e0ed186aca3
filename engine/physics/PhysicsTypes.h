#pragma once
// Registers the collider components with the type registry under their
// class names ("BoxCollider2D", "MeshCollider", ...) so object templates can
// add and configure them. Registering again does nothing.

namespace engine {

void RegisterPhysicsTypes();

}  // namespace engine
