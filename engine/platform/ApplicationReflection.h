#pragma once
// What scripts see of the device: `Application` and `Screen`.

namespace engine {

void RegisterApplicationTypes();

}  // namespace engine
