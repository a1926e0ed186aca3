/*
 * Exposes object creation through SceneManager to the reflection registry as two CreateObject
 * overloads, one taking a name and one also a parent Transform.
 */
#include "engine/scene/SceneReflection.h"

#include <string>

#include "engine/core/Reflector.h"
#include "engine/core/Transform.h"
#include "engine/scene/SceneManager.h"

namespace engine {
namespace {

void ReflectSceneManager(Reflector<SceneManager>& r) {
    r.StaticMethod("CreateObject", [](std::string name) { return &SceneManager::CreateObject(std::move(name)); })
        .StaticMethod("CreateObject", [](std::string name, Transform* parent) {
            // A null parent gives a root object, as the overload without one does.
            return &SceneManager::CreateObject(std::move(name), parent ? &parent->GetSceneObject() : nullptr);
        });
}

}  // namespace

void RegisterSceneTypes() { TypeRegistry::Register<SceneManager>("SceneManager", &ReflectSceneManager); }

}  // namespace engine
