/*
 * Keeps a Lua function alive for native code through a registry reference and calls it with engine
 * values. Pushing, calling and releasing first check the shared state token, so a closed state is
 * left alone. Call boxes its arguments and result as Value and goes through LuaState::Call, while
 * Invoke lets the native caller push its own arguments and runs lua_pcall itself. Both put the
 * stack top back, and both turn a Lua failure into a ScriptError when the call scope asks for it.
 */
#include "engine/lua/LuaFunction.h"

#include <lua.hpp>

#include <string>

#include "engine/log/ModuleLog.h"
#include "engine/lua/LuaStack.h"

namespace engine {

LuaFunction::LuaFunction(lua_State* L, int index) {
    LuaState* state = LuaState::From(L);
    // The token stays null here, so IsValid is false and the destructor has nothing to release.
    if (!state) return;
    m_token = state->Token();
    lua_pushvalue(L, index);
    m_ref = luaL_ref(L, LUA_REGISTRYINDEX);
}

LuaFunction::~LuaFunction() {
    if (IsValid() && m_ref != LUA_NOREF && m_ref != LUA_REFNIL) luaL_unref(m_token->state, LUA_REGISTRYINDEX, m_ref);
}

bool LuaFunction::Push() const {
    if (!IsValid()) return false;
    lua_rawgeti(m_token->state, LUA_REGISTRYINDEX, m_ref);
    return true;
}

bool LuaFunction::Push(lua_State* L) const {
    // Owners are compared, not lua_State pointers: a coroutine has its own pointer but belongs to
    // the same LuaState.
    if (!IsValid() || LuaState::From(L) != m_token->owner) return false;
    lua_rawgeti(L, LUA_REGISTRYINDEX, m_ref);  // threads share the registry
    return true;
}

Value LuaFunction::Call(ValueArgs args) const {
    if (!IsValid()) {
        ModuleLog::Error("a Lua function was called after its Lua state was closed");
        return {};
    }
    const ScriptErrorsRaised::CallScope scope;
    lua_State* L = m_token->state;
    LuaState* state = m_token->owner;
    const int top = lua_gettop(L);
    if (!lua_checkstack(L, static_cast<int>(args.size()) + 8)) {
        state->ReportError("too many arguments for a Lua function");
        return {};
    }
    Push();
    for (const Value& arg : args) luabind::PushValue(L, arg);
    Value result;
    std::string failure;
    if (state->Call(static_cast<int>(args.size()), 1, scope.Raises() ? &failure : nullptr))
        luabind::ReadValue(L, -1, result);
    // Restored before the throw, so whoever catches the ScriptError finds the stack as it was.
    lua_settop(L, top);
    if (!failure.empty()) throw ScriptError(failure);
    return result;
}

void LuaFunction::Invoke(ScriptFunction::Call& call) const {
    if (!IsValid()) {
        ModuleLog::Error("a Lua function was called after its Lua state was closed");
        return;
    }
    const ScriptErrorsRaised::CallScope scope;
    lua_State* L = m_token->state;
    // Kept: the function may close its own state (the token then goes quiet).
    LuaState* state = m_token->owner;
    const LuaState::NestedCall nested(*state);
    if (nested.Refused()) return;
    const int top = lua_gettop(L);
    if (!lua_checkstack(L, static_cast<int>(call.argCount) + 8)) {
        state->ReportError("too many arguments for a Lua function");
        return;
    }
    // The handler goes to top + 1 and the function to top + 2. lua_pcall replaces the function and
    // its arguments by the result, so with top = 3 the handler is at 4 and the result at 5.
    state->PushTraceback();
    lua_rawgeti(L, LUA_REGISTRYINDEX, m_ref);
    luabind::LuaResults args(L);
    call.PushArgs(args);
    if (lua_pcall(L, args.Count(), call.wantsResult ? 1 : 0, top + 1) != 0) {
        if (scope.Raises()) {
            // Copied out before lua_settop drops the message.
            std::string failure = LuaState::ErrorText(L, -1);
            lua_settop(L, top);
            throw ScriptError(failure);
        }
        state->ReportCallError(L);
    } else if (call.wantsResult) {
        const luabind::LuaArgs results(L, top + 2, 1);
        ScriptArg decoded[1];
        luabind::DecodeArgs(L, top + 2, 1, decoded);
        call.ReadResults(DirectArgs(decoded, 1, results));
    }
    lua_settop(L, top);
}

// The callable shares ownership, so the registry reference lasts as long as some copy of it does.
DynamicFunction LuaFunction::ToDynamic(std::shared_ptr<LuaFunction> function) {
    return [function = std::move(function)](ValueArgs args) { return function->Call(args); };
}

}  // namespace engine
