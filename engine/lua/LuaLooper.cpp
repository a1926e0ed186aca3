/*
 * Calls up to three Lua values from the frame callbacks, through registry references taken in
 * Start. SetLuaState has to come before Start, or no beat is fetched; setting a state later drops
 * the old references, and the beats stay silent until Start runs again. The state is reached
 * through Open, which gives nullptr once it is closed.
 */
#include "engine/lua/LuaLooper.h"

#include <lua.hpp>

#include "engine/loop/Time.h"
#include "engine/lua/LuaState.h"

namespace engine {

LuaLooper::~LuaLooper() { Release(); }

void LuaLooper::SetLuaState(LuaState& state) {
    Release();
    m_token = state.Token();
}

LuaState* LuaLooper::Open() const { return m_token && m_token->IsOpen() ? m_token->owner : nullptr; }

// Fetching the beats allocates: done under protection (LuaState::Protected).
int LuaLooper::FetchBeats(lua_State* L) {
    auto* self = static_cast<LuaLooper*>(lua_touserdata(L, 1));
    const char* names[kBeats] = {kUpdateBeat, kLateUpdateBeat, kFixedUpdateBeat};
    for (int beat = 0; beat < kBeats; ++beat) {
        // Raw: under strict globals an undeclared name would raise.
        lua_pushstring(L, names[beat]);
        lua_rawget(L, LUA_GLOBALSINDEX);
        // luaL_ref pops the value it stores, so a nil is popped by hand; its -1 is what Fire
        // skips.
        self->m_refs[beat] = lua_isnil(L, -1) ? (lua_pop(L, 1), -1) : luaL_ref(L, LUA_REGISTRYINDEX);
    }
    return 0;
}

void LuaLooper::Start() {
    if (LuaState* state = Open()) state->Protected(&LuaLooper::FetchBeats, this, "fetching the beats");
}

void LuaLooper::Fire(Beat beat, int nargs, double a, double b) {
    LuaState* state = Open();
    if (!state || m_refs[beat] < 0) return;
    lua_State* L = state->L();
    // Enough for the beat and its two numbers at most.
    if (!lua_checkstack(L, 4)) return;
    lua_rawgeti(L, LUA_REGISTRYINDEX, m_refs[beat]);
    if (nargs > 0) lua_pushnumber(L, a);
    if (nargs > 1) lua_pushnumber(L, b);
    state->Call(nargs, 0);  // logs its error
}

void LuaLooper::Update() { Fire(kUpdate, 2, Time::deltaTime, Time::unscaledDeltaTime); }

void LuaLooper::LateUpdate() {
    Fire(kLate, 0);
    if (LuaState* state = Open()) state->CollectGarbage(LUA_GCSTEP);
}

void LuaLooper::FixedUpdate() { Fire(kFixed, 1, Time::fixedDeltaTime); }

void LuaLooper::OnDestroy() { Release(); }

void LuaLooper::Release() {
    if (LuaState* state = Open()) {
        for (int& ref : m_refs) {
            if (ref >= 0) luaL_unref(state->L(), LUA_REGISTRYINDEX, ref);
        }
    }
    // Reset even when the state is closed, so a second Release (OnDestroy, then the destructor)
    // frees nothing twice.
    for (int& ref : m_refs) ref = -1;
}

}  // namespace engine
