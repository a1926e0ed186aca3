#include "engine/lua/LuaHandles.h"

#include <lua.hpp>

#include <cstring>
#include <new>
#include <string>

#include "engine/core/Reflector.h"
#include "engine/lua/LuaClasses.h"

namespace engine::luabind {

const char kHandleMarker = 0;

namespace {

const char kCacheKey = 0;   // registry: instance id -> handle, weak values
const char kMetaKey = 0;    // registry: the shared metamethods

int HandleGc(lua_State* L) {
    if (LuaHandle* handle = ToHandle(L, 1)) {
        handle->~LuaHandle();
        // No longer a handle, should anything still reach the userdata.
        std::memset(static_cast<void*>(handle), 0, sizeof(LuaHandle));
    }
    return 0;
}

int HandleEq(lua_State* L) {
    const LuaHandle* a = ToHandle(L, 1);
    const LuaHandle* b = ToHandle(L, 2);
    // The lifeline, not the address: a destroyed object's address may be
    // reused by a new one, which is another object.
    lua_pushboolean(L, a && b && a->lifeline && a->lifeline == b->lifeline);
    return 1;
}

void PushDescription(lua_State* L, const Object& object) {
    const std::string text = detail::DescribeObject(object);
    lua_pushlstring(L, text.data(), text.size());
}

int HandleToString(lua_State* L) {
    const LuaHandle* handle = ToHandle(L, 1);
    Object* object = handle ? handle->Get() : nullptr;
    if (!object) lua_pushliteral(L, "null");
    else PushDescription(L, *object);
    return 1;
}

}  // namespace

void OpenHandles(lua_State* L) {
    lua_pushlightuserdata(L, const_cast<char*>(&kCacheKey));
    lua_newtable(L);
    lua_newtable(L);
    lua_pushliteral(L, "v");
    lua_setfield(L, -2, "__mode");
    lua_setmetatable(L, -2);
    lua_rawset(L, LUA_REGISTRYINDEX);

    // One function value each: Lua calls __eq only when both operands
    // share the same metamethod.
    lua_pushlightuserdata(L, const_cast<char*>(&kMetaKey));
    lua_newtable(L);
    lua_pushcfunction(L, HandleGc);
    lua_setfield(L, -2, "__gc");
    lua_pushcfunction(L, HandleEq);
    lua_setfield(L, -2, "__eq");
    lua_pushcfunction(L, HandleToString);
    lua_setfield(L, -2, "__tostring");
    lua_rawset(L, LUA_REGISTRYINDEX);
}

void MarkHandleMetatable(lua_State* L, int metatable) {
    if (metatable < 0) metatable = lua_gettop(L) + metatable + 1;
    lua_pushlightuserdata(L, const_cast<char*>(&kMetaKey));
    lua_rawget(L, LUA_REGISTRYINDEX);
    for (const char* name : {"__gc", "__eq", "__tostring"}) {
        lua_getfield(L, -1, name);
        lua_setfield(L, metatable, name);
    }
    lua_pop(L, 1);
}

void* LuaHandle::SelfAsBase(const TypeInfo& owner) const {
    if (!Get()) return nullptr;
    // Along the registered base links; else the object may still be one
    // (a method taken from one class and called on another's object).
    if (void* base = self ? type->ToBase(self, owner) : nullptr) return base;
    return owner.Cast(*object);
}

void PushObject(lua_State* L, Object* object, std::shared_ptr<Asset> hold) {
    if (!object) {
        lua_pushnil(L);
        return;
    }
    luaL_checkstack(L, 6, "no room for a handle");
    lua_pushlightuserdata(L, const_cast<char*>(&kCacheKey));
    lua_rawget(L, LUA_REGISTRYINDEX);
    const int cache = lua_gettop(L);
    lua_rawgeti(L, cache, object->GetInstanceID());
    if (LuaHandle* cached = ToHandle(L, -1); cached && cached->object == object) {
        if (hold && !cached->hold) cached->hold = std::move(hold);
        lua_remove(L, cache);
        return;
    }
    lua_pop(L, 1);

    const TypeInfo* type = TypeRegistry::Of(*object);
    if (!type) type = TypeRegistry::Find<Object>();
    if (!hold) {
        if (auto* asset = dynamic_cast<Asset*>(object)) hold = asset->Shared();
    }
    // The metatable first: making it may raise, and a handle under
    // construction must not be left without its __gc.
    PushInstanceMetatable(L, *type);
    auto* handle = static_cast<LuaHandle*>(lua_newuserdata(L, sizeof(LuaHandle)));
    new (handle) LuaHandle();
    handle->marker = &kHandleMarker;
    handle->self = type->Cast(*object);
    handle->lifeline = object->GetLifeline();
    handle->hold = std::move(hold);
    handle->object = object;
    handle->type = type;
    lua_insert(L, -2);
    lua_setmetatable(L, -2);
    lua_pushvalue(L, -1);
    lua_rawseti(L, cache, object->GetInstanceID());
    lua_remove(L, cache);
}

}  // namespace engine::luabind
