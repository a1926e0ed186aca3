#pragma once
// Run-time settings the binding layer reads: development search folders,
// the operating-system folder name, debugger paths. Fixed when first read
// (after a process-state reset, when first read again).

#include <string>

namespace LuaFramework {

class LuaConst {
public:
    // The binding layer's own script folder under "<data>/LuaFramework/".
    static constexpr const char* kBindingScriptFolder = "LuaBinding";

    static const std::string& luaDir();         // application data folder + "/Lua"
    static const std::string& bindingLuaDir();  // data folder + "/LuaFramework/LuaBinding/Lua"
    static const std::string& osDir();          // "Android"
    static const std::string& luaResDir();      // persistent data folder + "/" + osDir + "/Lua"
    static const std::string& zbsDir();         // luaResDir + "/mobdebug/"
    static constexpr bool openLuaSocket = false;
    static constexpr bool openLuaDebugger = false;
};

}  // namespace LuaFramework
