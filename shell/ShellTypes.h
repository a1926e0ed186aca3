#pragma once
// Registers the shell's classes with the type registry, with the access
// scripts have: LuaFramework.AppConst (constructible, its constants, mode
// flags and configuration) and SQLiteExtension.SQLite (its Instance, typed
// values chosen by the Lua argument types). Safe to call more than once.

void RegisterShellTypes();
