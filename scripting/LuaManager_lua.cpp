// LuaManager's members as scripts call them: errors of the scripts they run
// are raised in the calling script (the host catches nothing). On a closed
// host each logs an error and returns nothing. No C++ object with a
// destructor is alive where these raise.
#include <lua.hpp>

#include <cstring>

#include "engine/core/Reflector.h"
#include "engine/log/ModuleLog.h"
#include "engine/lua/LuaClasses.h"
#include "engine/lua/LuaHandles.h"
#include "scripting/LuaLoader.h"
#include "scripting/LuaManager.h"

namespace LuaFramework {
namespace {

LuaManager* Self(lua_State* L) {
    engine::luabind::LuaHandle* handle = engine::luabind::ToHandle(L, 1);
    engine::Object* object = handle ? handle->Get() : nullptr;
    return dynamic_cast<LuaManager*>(object);
}

void LogClosed(const char* what) { engine::ModuleLog::Error(std::string("LuaManager: ") + what + " on a closed host"); }

// The binding's refusal of a call, raised here (no C++ object is alive).
int Invalid(lua_State* L, const char* what) {
    luaL_where(L, 1);
    lua_pushfstring(L, "invalid arguments to method: LuaFramework.LuaManager.%s", what);
    lua_concat(L, 2);
    return lua_error(L);
}

// The manager at argument 1, with the binding's errors for what is none:
// not a handle, or one of another class (invalid arguments), or one whose
// host is gone (indexing a nil value).
LuaManager* Manager(lua_State* L, const char* what) {
    engine::luabind::LuaHandle* handle = engine::luabind::ToHandle(L, 1);
    if (handle && !handle->Get()) luaL_error(L, "attempt to index %s on a nil value", what);
    LuaManager* manager = Self(L);
    if (!manager) Invalid(L, what);
    return manager;
}

// Argument `index` as a text (numbers are not texts here), else the refusal.
void CheckText(lua_State* L, int index, const char* what) {
    if (lua_type(L, index) != LUA_TSTRING) Invalid(L, what);
}

// The manager when its host runs, or nullptr (logged when closed).
LuaManager* Open(LuaManager* manager, const char* what) {
    if (!manager->Lua() || !manager->Loader()) {
        LogClosed(what);
        return nullptr;
    }
    return manager;
}

int DoFile(lua_State* L) {
    LuaManager* manager = Manager(L, "DoFile");
    CheckText(L, 2, "DoFile");
    manager = Open(manager, "DoFile");
    const char* filename = lua_tostring(L, 2);
    if (!manager) return 0;
    const int base = lua_gettop(L);
    if (detail::PushScriptChunk(L, *manager->Loader(), filename) != detail::ChunkStatus::Loaded) return lua_error(L);
    lua_call(L, 0, LUA_MULTRET);
    return lua_gettop(L) - base;
}

int RequireFile(lua_State* L) {
    LuaManager* manager = Manager(L, "RequireFile");
    CheckText(L, 2, "RequireFile");
    manager = Open(manager, "RequireFile");
    if (!manager) return 0;
    lua_getglobal(L, "require");
    lua_pushvalue(L, 2);
    lua_call(L, 1, 1);
    return 1;
}

int DoLuaString(lua_State* L) {
    LuaManager* manager = Manager(L, "DoLuaString");
    CheckText(L, 2, "DoLuaString");
    if (!lua_isnoneornil(L, 3)) CheckText(L, 3, "DoLuaString");
    manager = Open(manager, "DoLuaString");
    std::size_t size = 0;
    const char* data = lua_tolstring(L, 2, &size);
    const char* chunkName = lua_isnoneornil(L, 3) ? "=DoLuaString" : lua_tostring(L, 3);
    if (!manager) return 0;
    const int base = lua_gettop(L);
    lua_pushstring(L, chunkName[0] == '@' || chunkName[0] == '=' ? "" : "@");
    lua_pushstring(L, chunkName);
    lua_concat(L, 2);
    if (luaL_loadbuffer(L, data, size, lua_tostring(L, -1)) != 0) return lua_error(L);
    lua_remove(L, -2);
    lua_call(L, 0, LUA_MULTRET);
    return lua_gettop(L) - base;
}

// CallFunction(name, args): args a list (table) or the values after the
// name. A list of the results, or nil when there is no such function.
int CallFunction(lua_State* L) {
    LuaManager* manager = Manager(L, "CallFunction");
    CheckText(L, 2, "CallFunction");
    manager = Open(manager, "CallFunction");
    std::size_t length = 0;
    const char* name = lua_tolstring(L, 2, &length);
    if (!manager) return 0;
    const int top = lua_gettop(L);
    lua_pushvalue(L, LUA_GLOBALSINDEX);
    std::size_t start = 0;
    while (start <= length) {
        if (!lua_istable(L, -1)) break;
        const char* dot = static_cast<const char*>(memchr(name + start, '.', length - start));
        const std::size_t end = dot ? static_cast<std::size_t>(dot - name) : length;
        lua_pushlstring(L, name + start, end - start);
        lua_rawget(L, -2);
        lua_remove(L, -2);
        start = end + 1;
    }
    if (start <= length || !lua_isfunction(L, -1)) {
        lua_pushnil(L);
        return 1;
    }
    const int function = lua_gettop(L);
    int nargs = 0;
    if (top == 3 && lua_istable(L, 3)) {
        nargs = static_cast<int>(lua_objlen(L, 3));
        luaL_checkstack(L, nargs, "too many arguments");
        for (int i = 1; i <= nargs; ++i) lua_rawgeti(L, 3, i);
    } else {
        nargs = top - 2;
        luaL_checkstack(L, nargs, "too many arguments");
        for (int i = 3; i <= top; ++i) lua_pushvalue(L, i);
    }
    lua_call(L, nargs, LUA_MULTRET);
    const int results = lua_gettop(L) - function + 1;
    lua_createtable(L, results, 0);
    for (int i = 1; i <= results; ++i) {
        lua_pushvalue(L, function - 1 + i);
        lua_rawseti(L, -2, i);
    }
    return 1;
}

int Close(lua_State* L) {
    LuaManager* manager = Manager(L, "Close");
    manager->Close(true);
    return 0;
}

// host.Lua: the Lua state, as scripts hold one (its main thread); nil on a
// closed host or one of another state.
int LuaGetter(lua_State* L) {
    LuaManager* manager = Self(L);
    engine::LuaState* state = manager ? manager->Lua() : nullptr;
    if (!state || !state->IsOpen() || engine::LuaState::From(L) != state) {
        lua_pushnil(L);
        return 1;
    }
    lua_State* main = state->L();
    if (main == L) {
        lua_pushthread(L);
    } else {
        lua_pushthread(main);
        lua_xmove(main, L, 1);
    }
    return 1;
}

}  // namespace

void OpenLuaManagerFunctions(engine::LuaState& state) {
    lua_State* L = state.L();
    const engine::TypeInfo* type = engine::TypeRegistry::Find<LuaManager>();
    if (!L || !type) return;
    const int top = lua_gettop(L);
    engine::luabind::PushInstanceMetatable(L, *type);
    lua_getfield(L, -1, "__members");
    if (lua_istable(L, -1)) {
        const luaL_Reg functions[] = {{"DoFile", DoFile},           {"RequireFile", RequireFile},
                                      {"DoLuaString", DoLuaString}, {"CallFunction", CallFunction},
                                      {"Close", Close},             {nullptr, nullptr}};
        for (const luaL_Reg* f = functions; f->name; ++f) {
            lua_pushcfunction(L, f->func);
            lua_setfield(L, -2, f->name);
        }
        // A read-only member, boxed as the binding's Lua-only getters are.
        lua_createtable(L, 1, 0);
        lua_pushcfunction(L, LuaGetter);
        lua_rawseti(L, -2, 1);
        lua_setfield(L, -2, "Lua");
    }
    lua_settop(L, top);
}

}  // namespace LuaFramework
