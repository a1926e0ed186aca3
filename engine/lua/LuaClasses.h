#pragma once
// Lua classes made from the reflection (TypeInfo): for each object class an
// instance metatable (fields and properties through __index / __newindex,
// methods with overload choice by argument types, the base classes' members
// copied into one flat table), for each plain record a metatable of its
// methods (records are tables of their fields), and a class table at the
// class's name path (statics, constructors as New, nested types,
// enumerations as read-only tables of numbers with IntToEnum).
//
// A member with a single overload is called directly: its arguments are
// decoded once from the stack (DecodeArgs) and its thunk reads them inline
// (DirectArgs), with no overload choice and nothing boxed.

struct lua_State;

namespace engine {
class TypeInfo;
}

namespace engine::luabind {

void OpenClasses(lua_State* L);
// Exposes `type`, its bases and the type declaring it. Again: nothing.
void ExposeClass(lua_State* L, const TypeInfo& type);
// Pushes the instance metatable of an object type (exposing it first).
void PushInstanceMetatable(lua_State* L, const TypeInfo& type);

}  // namespace engine::luabind
