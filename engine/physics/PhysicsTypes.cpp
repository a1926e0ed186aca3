/*
 * Hands five collider classes to TypeRegistry, each as a template argument plus a name string; the
 * name is a separate literal, so renaming a class leaves the name that templates use unchanged.
 */
#include "engine/physics/PhysicsTypes.h"

#include "engine/core/Reflector.h"
#include "engine/physics/BoxCollider.h"
#include "engine/physics/BoxCollider2D.h"
#include "engine/physics/CircleCollider2D.h"
#include "engine/physics/MeshCollider.h"
#include "engine/physics/PolygonCollider2D.h"

namespace engine {

void RegisterPhysicsTypes() {
    TypeRegistry::Register<BoxCollider2D>("BoxCollider2D");
    TypeRegistry::Register<CircleCollider2D>("CircleCollider2D");
    TypeRegistry::Register<PolygonCollider2D>("PolygonCollider2D");
    TypeRegistry::Register<BoxCollider>("BoxCollider");
    TypeRegistry::Register<MeshCollider>("MeshCollider");
}

}  // namespace engine
