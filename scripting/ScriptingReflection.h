#pragma once
// Registers the script host's classes with the type registry, with the
// access scripts have: LuaFramework.LuaManager (Instance, IsInited, LuaGC,
// Close; DoFile, RequireFile, DoLuaString and CallFunction come from
// LuaManager_lua.cpp). Safe to call more than once.

namespace LuaFramework {

void RegisterScriptingTypes();

}  // namespace LuaFramework
