#pragma once
// What scripts see of the frame loop: the `Time` values.

namespace engine {

void RegisterLoopTypes();

}  // namespace engine
