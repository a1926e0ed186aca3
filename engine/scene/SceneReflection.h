#pragma once
// What scripts see of the scene manager: new objects in the active scene.

namespace engine {

void RegisterSceneTypes();

}  // namespace engine
