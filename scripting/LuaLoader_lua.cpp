// The loader's face in a Lua state: a searcher in package.loaders, and
// script chunks loaded through the loader. No C++ object with a destructor
// is alive where these raise a Lua error.
#include <lua.hpp>

#include <cstring>
#include <exception>
#include <new>

#include "engine/lua/LuaState.h"
#include "scripting/LuaLoader.h"

namespace LuaFramework {
namespace {

using Weak = std::weak_ptr<LuaLoader*>;

int CollectWeak(lua_State* L) {
    static_cast<Weak*>(lua_touserdata(L, 1))->~Weak();
    return 0;
}

// The loader behind the searcher's upvalue, or nullptr once it was disposed.
LuaLoader* UpvalueLoader(lua_State* L) {
    const auto* weak = static_cast<Weak*>(lua_touserdata(L, lua_upvalueindex(1)));
    const auto self = weak ? weak->lock() : nullptr;
    return self ? *self : nullptr;
}

detail::ChunkStatus PushModule(lua_State* L, LuaLoader& loader, const char* name) {
    try {
        return detail::PushScriptChunk(L, loader, detail::ModuleScriptPath(name));
    } catch (const std::exception& e) {
        lua_pushfstring(L, "\n\tscript loader failed: %s", e.what());
        return detail::ChunkStatus::Missing;
    }
}

// Registry key of the table: module name -> its script path, for every
// module this loader's searcher loaded in the state.
const char kModuleScripts = 0;

// Pushes the script path of the module name at `index`, as
// detail::ModuleScriptPath gives it ("Comm.Util" -> "Comm/Util.lua").
void PushScriptPath(lua_State* L, int index) {
    std::size_t size = 0;
    const char* name = lua_tolstring(L, index, &size);
    if (size >= 4 && std::memcmp(name + size - 4, ".lua", 4) == 0) size -= 4;
    lua_pushlstring(L, name, size);
    luaL_gsub(L, lua_tostring(L, -1), ".", "/");
    lua_remove(L, -2);
    lua_pushliteral(L, ".lua");
    lua_concat(L, 2);
}

void PushModuleScripts(lua_State* L) {
    lua_pushlightuserdata(L, const_cast<char*>(&kModuleScripts));
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (lua_istable(L, -1)) return;
    lua_pop(L, 1);
    lua_newtable(L);
    lua_pushlightuserdata(L, const_cast<char*>(&kModuleScripts));
    lua_pushvalue(L, -2);
    lua_rawset(L, LUA_REGISTRYINDEX);
}

// The loader of a module already loaded under another of its names.
int LoadedValue(lua_State* L) {
    lua_pushvalue(L, lua_upvalueindex(1));
    return 1;
}

// Pushes the value of the module that the script at `path` became under
// another name ("Comm.Util", "Comm/Util" and "Comm/Util.lua" are one
// script), or returns false. A name cleared from package.loaded no longer
// counts, nor one still loading (require's marker, a light userdata).
bool PushLoadedAlias(lua_State* L, int path, int scripts) {
    lua_getfield(L, LUA_REGISTRYINDEX, "_LOADED");
    const int loaded = lua_gettop(L);
    if (!lua_istable(L, loaded)) return false;
    lua_pushnil(L);
    while (lua_next(L, scripts) != 0) {
        if (lua_rawequal(L, -1, path)) {
            lua_pushvalue(L, -2);
            lua_rawget(L, loaded);
            if (lua_toboolean(L, -1) && !lua_islightuserdata(L, -1)) return true;
            lua_pop(L, 1);
        }
        lua_pop(L, 1);
    }
    return false;
}

int Searcher(lua_State* L) {
    const char* name = luaL_checkstring(L, 1);
    LuaLoader* loader = UpvalueLoader(L);
    if (!loader) {
        lua_pushstring(L, "\n\tno script loader (the host is closed)");
        return 1;
    }
    // One script is one module per state, whichever name requires it.
    PushScriptPath(L, 1);
    const int path = lua_gettop(L);
    PushModuleScripts(L);
    const int scripts = lua_gettop(L);
    if (PushLoadedAlias(L, path, scripts)) {
        lua_pushcclosure(L, LoadedValue, 1);
        return 1;
    }
    lua_settop(L, scripts);
    const detail::ChunkStatus status = PushModule(L, *loader, name);
    if (status == detail::ChunkStatus::Broken) return lua_error(L);
    if (status == detail::ChunkStatus::Missing) {
        // require lists what each searcher tried, one "\n\t" line each.
        lua_pushliteral(L, "\n\t");
        lua_insert(L, -2);
        lua_concat(L, 2);
    }
    if (status == detail::ChunkStatus::Loaded) {
        lua_pushvalue(L, 1);
        lua_pushvalue(L, path);
        lua_rawset(L, scripts);
    }
    return 1;
}

}  // namespace

namespace detail {

std::string ModuleScriptPath(std::string_view moduleName) {
    std::string path(moduleName);
    if (path.ends_with(".lua")) path.resize(path.size() - 4);
    for (char& c : path)
        if (c == '.') c = '/';
    return path + ".lua";
}

ChunkStatus PushScriptChunk(lua_State* L, LuaLoader& loader, std::string_view fileName) {
    const std::string name(fileName);
    const auto bytes = loader.ReadFile(name);
    if (!bytes) {
        lua_pushfstring(L, "cannot open %s: no such script", name.c_str());
        return ChunkStatus::Missing;
    }
    const std::string chunkName = "@" + name;
    if (luaL_loadbuffer(L, reinterpret_cast<const char*>(bytes->data()), bytes->size(), chunkName.c_str()) != 0)
        return ChunkStatus::Broken;
    return ChunkStatus::Loaded;
}

}  // namespace detail

void LuaLoader::Install(engine::LuaState& state) {
    lua_State* L = state.L();
    if (!L || m_disposed) return;
    if (!m_self) m_self = std::make_shared<LuaLoader*>(this);
    const int top = lua_gettop(L);
    lua_getglobal(L, "package");
    lua_getfield(L, -1, "loaders");
    if (!lua_istable(L, -1)) {
        lua_settop(L, top);
        return;
    }
    const int loaders = lua_gettop(L);
    new (lua_newuserdata(L, sizeof(Weak))) Weak(m_self);
    lua_newtable(L);
    lua_pushcfunction(L, CollectWeak);
    lua_setfield(L, -2, "__gc");
    lua_setmetatable(L, -2);
    lua_pushcclosure(L, Searcher, 1);
    // Second, after package.preload's searcher: ahead of the file searchers.
    for (int i = static_cast<int>(lua_objlen(L, loaders)); i >= 2; --i) {
        lua_rawgeti(L, loaders, i);
        lua_rawseti(L, loaders, i + 1);
    }
    lua_rawseti(L, loaders, 2);
    // Every script comes through this loader: Lua's own file searchers must
    // not find one elsewhere (the working folder, the system's Lua folders),
    // nor a native module beside them.
    lua_pushliteral(L, "");
    lua_setfield(L, loaders - 1, "path");
    lua_pushliteral(L, "");
    lua_setfield(L, loaders - 1, "cpath");
    lua_settop(L, top);
}

}  // namespace LuaFramework
