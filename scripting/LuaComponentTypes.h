#pragma once
// Registers the script bridges for templates and scripts: AssetsRef,
// LuaBehaviour, LuaComponent and its family, with the access scripts have.
// Safe to call more than once.

namespace LuaFramework {

void RegisterLuaBridgeTypes();

}  // namespace LuaFramework
