/*
 * Describes the collider and ray-hit types to the reflection system, under the names scripts and
 * other users of the registry see. Each Reflect function lists one type's members with their
 * access, and RegisterPhysicsTypes hands these functions to the registry by address. Setters are
 * registered instead of raw fields where the collider has to react to a change.
 */
#include "engine/physics/PhysicsReflection.h"

#include <vector>

#include "engine/core/Reflector.h"
#include "engine/physics/BoxCollider.h"
#include "engine/physics/BoxCollider2D.h"
#include "engine/physics/CircleCollider2D.h"
#include "engine/physics/MeshCollider.h"
#include "engine/physics/PolygonCollider2D.h"
#include "engine/physics/RaycastHit.h"
#include "engine/physics/RaycastHit2D.h"

namespace engine {
namespace {

// isTrigger can be a plain field because queries read it afresh for each candidate. The offset
// goes through its setter, and depth has no setter at all, so it can only be read.
void ReflectCollider2D(Reflector<Collider2D>& r) {
    r.Base<Behaviour>()
        .Field("isTrigger", &Collider2D::isTrigger, Access::All)
        .Property("offset", &Collider2D::Offset, &Collider2D::SetOffset, Access::All)
        .Property("depth", &Collider2D::Depth, Access::ScriptRead)
        .Method("OverlapPoint", &Collider2D::OverlapPoint);
}

void ReflectBoxCollider2D(Reflector<BoxCollider2D>& r) {
    r.Base<Collider2D>().Property("size", &BoxCollider2D::Size, &BoxCollider2D::SetSize, Access::All);
}

void ReflectCircleCollider2D(Reflector<CircleCollider2D>& r) {
    r.Base<Collider2D>().Property("radius", &CircleCollider2D::Radius, &CircleCollider2D::SetRadius, Access::All);
}

// The getter lambda's deduced return type is a value, so a caller receives its own copy of the
// points: changing that copy does nothing until it is assigned back. The setter takes its list by
// value and moves it on, which saves a second copy.
void ReflectPolygonCollider2D(Reflector<PolygonCollider2D>& r) {
    r.Base<Collider2D>().Property(
        "points", [](const PolygonCollider2D& c) { return c.Points(); },
        [](PolygonCollider2D& c, std::vector<Vector2> points) { c.SetPoints(std::move(points)); }, Access::All);
}

// Collider and Collider2D each derive from Behaviour directly, so a member added to one family
// does not appear on the other.
void ReflectCollider(Reflector<Collider>& r) {
    r.Base<Behaviour>().Field("isTrigger", &Collider::isTrigger, Access::All);
}

void ReflectBoxCollider(Reflector<BoxCollider>& r) {
    r.Base<Collider>()
        .Property("center", &BoxCollider::Center, &BoxCollider::SetCenter, Access::All)
        .Property("size", &BoxCollider::Size, &BoxCollider::SetSize, Access::All);
}

// Assigning goes through SetSharedMesh, which reports the shape change to the index. The getter
// gives null for a destroyed mesh even while the collider still holds it.
void ReflectMeshCollider(Reflector<MeshCollider>& r) {
    r.Base<Collider>().Property("sharedMesh", &MeshCollider::SharedMesh, &MeshCollider::SetSharedMesh, Access::All);
}

// A hit is a plain result with no base type, and its fields are registered for reading only.
void ReflectRaycastHit2D(Reflector<RaycastHit2D>& r) {
    r.Field("collider", &RaycastHit2D::collider, Access::ScriptRead)
        .Field("point", &RaycastHit2D::point, Access::ScriptRead)
        .Field("normal", &RaycastHit2D::normal, Access::ScriptRead)
        .Field("distance", &RaycastHit2D::distance, Access::ScriptRead)
        .Field("fraction", &RaycastHit2D::fraction, Access::ScriptRead);
}

void ReflectRaycastHit(Reflector<RaycastHit>& r) {
    r.Field("collider", &RaycastHit::collider, Access::ScriptRead)
        .Field("point", &RaycastHit::point, Access::ScriptRead)
        .Field("normal", &RaycastHit::normal, Access::ScriptRead)
        .Field("distance", &RaycastHit::distance, Access::ScriptRead)
        .Field("triangleIndex", &RaycastHit::triangleIndex, Access::ScriptRead)
        .Field("barycentricCoordinate", &RaycastHit::barycentricCoordinate, Access::ScriptRead)
        .Field("textureCoord", &RaycastHit::textureCoord, Access::ScriptRead);
}

}  // namespace

// Each base is registered ahead of the types that name it, Collider2D and Collider before their
// shapes. A new collider type needs both a Reflect function above and a line here.
void RegisterPhysicsTypes() {
    TypeRegistry::Register<Collider2D>("Collider2D", &ReflectCollider2D);
    TypeRegistry::Register<BoxCollider2D>("BoxCollider2D", &ReflectBoxCollider2D);
    TypeRegistry::Register<CircleCollider2D>("CircleCollider2D", &ReflectCircleCollider2D);
    TypeRegistry::Register<PolygonCollider2D>("PolygonCollider2D", &ReflectPolygonCollider2D);
    TypeRegistry::Register<Collider>("Collider", &ReflectCollider);
    TypeRegistry::Register<BoxCollider>("BoxCollider", &ReflectBoxCollider);
    TypeRegistry::Register<MeshCollider>("MeshCollider", &ReflectMeshCollider);
    TypeRegistry::Register<RaycastHit2D>("RaycastHit2D", &ReflectRaycastHit2D);
    TypeRegistry::Register<RaycastHit>("RaycastHit", &ReflectRaycastHit);
}

}  // namespace engine
