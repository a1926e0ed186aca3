#pragma once
// The Lua-only entry points of LuaFramework.Util (those taking a Lua table
// or giving any number of results); RegisterResourcesTypes adds them.

namespace LuaFramework {

void RegisterUtilLuaFunctions();

}  // namespace LuaFramework
