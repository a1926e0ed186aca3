#pragma once
// Registers the physics library's colliders and hit records with the type
// registry, so that object templates can add and configure colliders and
// scripts can reach them. Safe to call more than once.

namespace engine {

void RegisterPhysicsTypes();

}  // namespace engine
