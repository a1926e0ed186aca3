/*
 * Ties a component's life to functions of a global Lua table. Awake loads the script and sets
 * `_name`; later events join `_name` with a function name and look the path up afresh, so a
 * function the script replaces at run time is the one called. While `_name` is empty they do
 * nothing. OnEnable and Start may create the host through Acquire, while the others go through
 * LiveState.
 */
#include "scripting/LuaBehaviour.h"

#include <lua.hpp>

#include "engine/core/Reflector.h"
#include "engine/lua/LuaState.h"
#include "scripting/LuaBridgeHost.h"

namespace LuaFramework {

engine::LuaState* LuaBehaviour::LiveState() {
    // IsLive is asked first because Acquire would create a host, which an object torn down after
    // the host must not cause.
    return LuaBridgeHost::IsLive() ? LuaBridgeHost::Acquire() : nullptr;
}

void LuaBehaviour::Awake() {
    // Comes before the path check, so even a bridge without a script brings the host up.
    engine::LuaState* lua = LuaBridgeHost::Acquire();
    if (luaPath.empty()) return;
    _name = LuaBridgeHost::FilePart(luaPath);
    if (useRequireLua) {
        // The module's value is not needed, since the functions are found through the global
        // table.
        if (LuaBridgeHost::RequireFile(luaPath) && lua && lua->L()) lua_pop(lua->L(), 1);
    } else {
        LuaBridgeHost::DoFile(luaPath);
    }
    // The script may have closed the host.
    lua = LuaBridgeHost::Acquire();
    if (!lua) return;
    lua_State* L = lua->L();
    const int top = lua_gettop(L);
    if (LuaBridgeHost::PushGlobalFunction(*lua, _name + ".Awake")) {
        LuaBridgeHost::Push(L, &GetSceneObject());
        LuaBridgeHost::Push(L, engine::detail::RecordToValue(typeid(AssetsRef), &assetsRef));
        lua->Call(2, 0);
    }
    lua_settop(L, top);
}

void LuaBehaviour::CallNamed(engine::LuaState& lua, const char* function, const std::string* param) {
    lua_State* L = lua.L();
    const int top = lua_gettop(L);
    if (LuaBridgeHost::PushGlobalFunction(lua, _name + "." + function)) {
        if (param) LuaBridgeHost::Push(L, std::string_view(*param));
        lua.Call(param ? 1 : 0, 0);
    }
    // Also drops the non-function value that a failed lookup leaves.
    lua_settop(L, top);
}

void LuaBehaviour::OnEnable() {
    if (_name.empty()) return;
    if (engine::LuaState* lua = LuaBridgeHost::Acquire()) CallNamed(*lua, "OnEnable");
}

void LuaBehaviour::Start() {
    if (_name.empty()) return;
    if (engine::LuaState* lua = LuaBridgeHost::Acquire()) CallNamed(*lua, "Start");
}

void LuaBehaviour::OnDisable() {
    if (_name.empty()) return;
    if (engine::LuaState* lua = LiveState()) CallNamed(*lua, "OnDisable");
}

void LuaBehaviour::OnDestroy() {
    if (_name.empty()) return;
    if (engine::LuaState* lua = LiveState()) CallNamed(*lua, "OnDestroy");
}

void LuaBehaviour::CallLuaFun(const std::string& luaFunc) {
    if (_name.empty()) return;
    if (engine::LuaState* lua = LiveState()) CallNamed(*lua, luaFunc.c_str());
}

void LuaBehaviour::CSCallLuaFun(const std::string& param) {
    if (_name.empty()) return;
    if (engine::LuaState* lua = LiveState()) CallNamed(*lua, "OnCSCall", &param);
}

}  // namespace LuaFramework
