/*
 * Gives each component its own Lua instance, made by the script's `New` and held in `_table`.
 * Awake loads the class table, creates the instance and calls its Awake; later events look their
 * method up on that instance and pass it as self. If any step before that fails, `_table` stays
 * empty and the component is inert. OnDestroy calls the script a last time and then lets the
 * instance go.
 */
#include "scripting/LuaComponent.h"

#include <lua.hpp>

#include "engine/core/Reflector.h"
#include "engine/log/Log.h"
#include "engine/lua/LuaState.h"

namespace LuaFramework {

void LuaComponent::Awake() {
    engine::LuaState* lua = LuaBridgeHost::Acquire();
    if (luaPath.empty()) return;
    _name = LuaBridgeHost::FilePart(luaPath);
    if (!lua) {
        // A closed host: the load logs why nothing runs.
        if (useRequireLua) LuaBridgeHost::RequireFile(luaPath);
        else LuaBridgeHost::DoFile(luaPath);
        return;
    }
    lua_State* L = lua->L();
    const int top = lua_gettop(L);
    if (useRequireLua) {
        if (!LuaBridgeHost::RequireFile(luaPath)) {
            lua_settop(L, top);
            return;
        }
    } else {
        LuaBridgeHost::DoFile(luaPath);
        // Returns without lua_settop, because a closed host's stack must not be touched.
        if (!lua->IsOpen()) return;
        LuaBridgeHost::PushGlobal(*lua, _name);
    }
    // The script may have closed the host while loading.
    if (!lua->IsOpen()) return;
    // Both ways of loading leave their candidate on top: the module's value, or the global named
    // after the file.
    const int classTable = lua_gettop(L);
    if (!lua_istable(L, classTable)) {
        lua_settop(L, top);
        return;
    }
    LuaBridgeHost::PushField(*lua, classTable, "New");
    // `New` is called with no arguments, as Board.New() and not Board:New().
    if (!lua_isfunction(L, -1) || !lua->Call(0, 1)) {
        lua_settop(L, top);
        return;
    }
    // Any result other than a table is dropped, leaving the component without an instance.
    if (lua_istable(L, -1)) _table = LuaRef(*lua, -1);
    lua_settop(L, top);
    if (!_table) return;
    _table.Push();
    LuaBridgeHost::PushField(*lua, -1, "Awake");
    if (lua_isfunction(L, -1)) {
        // Puts the function below the instance, which becomes self, the first of the three
        // arguments.
        lua_insert(L, -2);  // Awake, table
        LuaBridgeHost::Push(L, &GetSceneObject());
        LuaBridgeHost::Push(L, engine::detail::RecordToValue(typeid(AssetsRef), &assetsRef));
        lua->Call(3, 0);
    }
    lua_settop(L, top);
}

bool LuaComponent::PushMethod(const char* function, lua_State*& L, int& top) const {
    if (!_table) return false;
    L = _table.State()->L();
    top = lua_gettop(L);
    // Reserved up front for the lookup and for the arguments pushed between PushMethod and Finish.
    if (!lua_checkstack(L, 24)) return false;
    _table.Push();
    LuaBridgeHost::PushField(*_table.State(), -1, function);
    if (!lua_isfunction(L, -1)) {
        lua_settop(L, top);
        return false;
    }
    lua_insert(L, -2);  // function, table
    return true;
}

bool LuaComponent::Finish(lua_State* L, int top, int argumentCount) const {
    engine::LuaState* lua = _table.State();
    // The extra argument is self, so one argument makes Call(2, 0). The answer is true even if the
    // call fails; a missing method is reported by PushMethod.
    if (lua) lua->Call(argumentCount + 1, 0);
    lua_settop(L, top);
    return true;
}

void LuaComponent::OnEnable() { CallMethodUnchecked("OnEnable"); }
void LuaComponent::Start() { CallMethodUnchecked("Start"); }
void LuaComponent::OnDisable() { CallMethod("OnDisable"); }
void LuaComponent::OnApplicationFocus(bool focus) { CallMethod("OnApplicationFocus", focus); }
void LuaComponent::OnApplicationPause(bool pause) { CallMethod("OnApplicationPause", pause); }

void LuaComponent::OnDestroy() {
    CallMethod("OnDestroy");
    // Must follow the script's OnDestroy, which needs the instance. It frees the registry slot, so
    // Lua may collect the table.
    _table.Reset();
}

void LuaComponent::Warn(const std::string& function) const {
    engine::Log::Warning(luaPath + ".lua中不能找到" + function + "方法");
}

void LuaComponent::CallLuaFun(const std::string& luaFunc) {
    // Silent without an instance; the warning is for a loaded script that lacks the method.
    if (_name.empty() || !LuaBridgeHost::IsLive() || !_table) return;
    if (!CallMethod(luaFunc.c_str())) Warn(luaFunc);
}

void LuaComponent::CSCallLuaFun(const std::string& param) {
    if (_name.empty() || !LuaBridgeHost::IsLive() || !_table) return;
    if (!CallMethod("OnCSCall", std::string_view(param))) Warn("OnCSCall");
}

LuaComponent* LuaComponent::Get(engine::SceneObject* go, lua_State* L, int classTable) {
    if (!go || !go->IsAlive()) return nullptr;
    // Made absolute because the pushes in the loop would shift a relative index.
    if (classTable < 0 && classTable > LUA_REGISTRYINDEX) classTable = lua_gettop(L) + classTable + 1;
    for (LuaComponent* component : go->GetComponents<LuaComponent>()) {
        if (!component->_table.Push(L)) continue;
        const bool hasMetatable = lua_getmetatable(L, -1);
        // Matches only when the instance's metatable is this very table, ignoring __eq; an
        // instance whose metatable is a derived class does not match.
        const bool match = hasMetatable && lua_rawequal(L, -1, classTable);
        // lua_getmetatable pushes nothing when there is no metatable, hence one or two values to
        // pop.
        lua_pop(L, hasMetatable ? 2 : 1);
        if (match) return component;
    }
    return nullptr;
}

}  // namespace LuaFramework
