#pragma once
// The Lua-only members of LuaFramework.LuaComponent: the static Get(go,
// table) and the read-only luaTable.

namespace LuaFramework {

void RegisterLuaComponentLuaFunctions();

}  // namespace LuaFramework
