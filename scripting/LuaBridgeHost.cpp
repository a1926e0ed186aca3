/*
 * Gives the bridges one route to the Lua host, plus lookups and references that hold up when
 * scripts fail or the host closes. Lookups walk dotted global paths one field at a time, each
 * under a protected call, and leave exactly one value on the stack whether they succeed or not, so
 * callers must drop it either way. LuaRef keeps a value in the registry and checks the state's
 * shared token before each use.
 */
#include "scripting/LuaBridgeHost.h"

#include <lua.hpp>

#include <utility>

#include "engine/log/ModuleLog.h"
#include "engine/lua/LuaHandles.h"
#include "engine/lua/LuaStack.h"
#include "scripting/LuaManager.h"

namespace LuaFramework {

engine::LuaState* LuaBridgeHost::Acquire() {
    engine::LuaState* state = LuaManager::Instance().Lua();
    return state && state->IsOpen() ? state : nullptr;
}

bool LuaBridgeHost::IsLive() { return LuaManager::IsInited(); }

bool LuaBridgeHost::RequireFile(std::string_view path) { return LuaManager::Instance().RequireFile(path); }

bool LuaBridgeHost::DoFile(std::string_view path) { return LuaManager::Instance().DoFile(path); }

std::string LuaBridgeHost::FilePart(std::string_view luaPath) {
    const std::size_t slash = luaPath.rfind('/');
    return std::string(slash == std::string_view::npos ? luaPath : luaPath.substr(slash + 1));
}

namespace {

// (table, key) -> table[key]
int GetField(lua_State* L) {
    lua_gettable(L, 1);
    return 1;
}

// Pushes the value at a dotted path of globals (nil when a step is missing).
void PushPath(engine::LuaState& state, std::string_view path) {
    lua_State* L = state.L();
    lua_pushvalue(L, LUA_GLOBALSINDEX);
    std::size_t start = 0;
    // For "Start.Awake" the first pass takes "Start" and sets start to 6; the second finds no dot,
    // takes "Awake" up to 11 and sets start to 12, which ends the loop. Removing the parent each
    // time keeps one value on the stack.
    while (start <= path.size()) {
        const std::size_t dot = std::min(path.find('.', start), path.size());
        const std::string key(path.substr(start, dot - start));
        LuaBridgeHost::PushField(state, -1, key.c_str());
        lua_remove(L, -2);
        start = dot + 1;
    }
}

}  // namespace

bool LuaBridgeHost::PushGlobalFunction(engine::LuaState& state, std::string_view path) {
    lua_State* L = state.L();
    // Four slots cover the deepest point: the current table, then the function, table and key that
    // PushField adds.
    if (!lua_checkstack(L, 4)) {
        lua_pushnil(L);  // lua_checkstack leaves room for one push
        return false;
    }
    PushPath(state, path);
    if (lua_isfunction(L, -1)) return true;
    engine::ModuleLog::Info("Lua function " + std::string(path) + " does not exist");
    return false;
}

void LuaBridgeHost::PushGlobal(engine::LuaState& state, std::string_view name) {
    lua_State* L = state.L();
    if (!lua_checkstack(L, 4)) {
        lua_pushnil(L);
        return;
    }
    PushPath(state, name);
    if (lua_isnil(L, -1)) engine::ModuleLog::Info("Lua table " + std::string(name) + " does not exist");
}

void LuaBridgeHost::PushField(engine::LuaState& state, int index, const char* key) {
    lua_State* L = state.L();
    // Made absolute because the pushes below would shift a relative index: with 5 values, -1
    // becomes 5. Pseudo-indices such as the registry stay as they are.
    if (index < 0 && index > LUA_REGISTRYINDEX) index = lua_gettop(L) + index + 1;
    if (!lua_istable(L, index)) {
        lua_pushnil(L);
        return;
    }
    // An __index metamethod may raise an error, so the read happens inside GetField, where Call
    // can catch it.
    lua_pushcfunction(L, GetField);
    lua_pushvalue(L, index);
    lua_pushstring(L, key);
    if (!state.Call(2, 1)) lua_pushnil(L);
}

// A bare string literal would choose this overload, as pointer to bool beats a conversion to
// string_view; wrap text in std::string_view.
void LuaBridgeHost::Push(lua_State* L, bool value) { lua_pushboolean(L, value); }
void LuaBridgeHost::Push(lua_State* L, int value) { lua_pushnumber(L, value); }
void LuaBridgeHost::Push(lua_State* L, float value) { lua_pushnumber(L, value); }
void LuaBridgeHost::Push(lua_State* L, std::string_view value) { lua_pushlstring(L, value.data(), value.size()); }
void LuaBridgeHost::Push(lua_State* L, engine::Object* object) { engine::luabind::PushObject(L, object); }
void LuaBridgeHost::Push(lua_State* L, const engine::Value& value) { engine::luabind::PushValue(L, value); }

LuaRef::LuaRef(engine::LuaState& state, int index) {
    lua_State* L = state.L();
    if (!L) return;
    m_token = state.Token();
    lua_pushvalue(L, index);
    // luaL_ref pops the copy, leaving the caller's stack unchanged. For nil it returns -1, so the
    // reference reads as empty.
    m_ref = luaL_ref(L, LUA_REGISTRYINDEX);
}

LuaRef::~LuaRef() { Reset(); }

// The source gets -1, so its destructor does not release the slot that has moved here.
LuaRef::LuaRef(LuaRef&& other) noexcept : m_token(std::move(other.m_token)), m_ref(std::exchange(other.m_ref, -1)) {}

LuaRef& LuaRef::operator=(LuaRef&& other) noexcept {
    if (this != &other) {
        // Frees the slot held so far, which would otherwise stay in the registry.
        Reset();
        m_token = std::move(other.m_token);
        m_ref = std::exchange(other.m_ref, -1);
    }
    return *this;
}

bool LuaRef::Push() const {
    if (!*this) return false;
    lua_rawgeti(m_token->state, LUA_REGISTRYINDEX, m_ref);
    return true;
}

bool LuaRef::Push(lua_State* L) const {
    // A slot number means something only in its own state; in another it could name an unrelated
    // value.
    if (!*this || engine::LuaState::From(L) != m_token->owner) return false;
    lua_rawgeti(L, LUA_REGISTRYINDEX, m_ref);  // threads share the registry
    return true;
}

void LuaRef::Reset() {
    // Skipped once the state is closed, so a late destructor does not touch it. A second Reset
    // finds nothing to release.
    if (*this) luaL_unref(m_token->state, LUA_REGISTRYINDEX, m_ref);
    m_ref = -1;
    m_token.reset();
}

}  // namespace LuaFramework
