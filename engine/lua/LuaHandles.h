#pragma once
// Handles: the userdata a script holds for an engine object. One per object
// (cached by instance id in a weak table, so two reads give the same value).
// Assets are held strongly by their handle; scene objects and components are
// watched through their lifeline, so a handle to a destroyed object reads as
// a dead one (nil to scripts), never as a dangling pointer. A handle that Lua
// collects releases what it held.

#include <memory>

#include "engine/core/Asset.h"
#include "engine/core/Object.h"

#include <lua.hpp>

namespace engine {
class TypeInfo;
}

namespace engine::luabind {

struct LuaHandle {
    // Tells a handle from any other userdata of the same size.
    const void* marker = nullptr;
    std::shared_ptr<detail::Lifeline> lifeline;
    std::shared_ptr<Asset> hold;  // assets only
    Object* object = nullptr;
    const TypeInfo* type = nullptr;
    void* self = nullptr;  // the object as `type` (TypeInfo::Cast, done once)

    // The object, or nullptr once it was destroyed.
    Object* Get() const { return lifeline && lifeline->object ? object : nullptr; }
    // The object as `owner` (its type or a base), nullptr once destroyed or
    // when it is not one.
    void* SelfAs(const TypeInfo& owner) const {
        if (type == &owner) return Get() ? self : nullptr;
        return SelfAsBase(owner);
    }
    void* SelfAsBase(const TypeInfo& owner) const;
};

// Pushes the handle of `object` (nil for nullptr). An asset is held
// strongly: by `hold` when given, else by its own Shared() when it has one.
void PushObject(lua_State* L, Object* object, std::shared_ptr<Asset> hold = nullptr);
// Every handle holds this address: checked on every member access, it
// costs no Lua call (a metatable lookup would cost three).
extern const char kHandleMarker;

// The handle at `index`, or nullptr when the value is not one. A light
// userdata has no length (0), so only a full userdata of a handle's size is
// read.
inline LuaHandle* ToHandle(lua_State* L, int index) {
    void* data = lua_touserdata(L, index);
    if (!data || lua_objlen(L, index) != sizeof(LuaHandle)) return nullptr;
    auto* handle = static_cast<LuaHandle*>(data);
    return handle->marker == &kHandleMarker ? handle : nullptr;
}

// Sets up the cache and the handle metamethods of a new state.
void OpenHandles(lua_State* L);
// Gives a class metatable the handle metamethods (__gc, __eq, __tostring).
void MarkHandleMetatable(lua_State* L, int metatable);

}  // namespace engine::luabind
