#pragma once
// Registers the render library's components, assets and enumerations with
// the type registry, so that object templates can build cameras, sprite and
// mesh renderers, and scripts can reach them. Safe to call more than once.

namespace engine {

void RegisterRenderTypes();

}  // namespace engine
