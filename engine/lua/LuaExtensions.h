#pragma once
// Lua-only entry points of a registered class: functions its reflection
// cannot express (taking or returning a Lua table as such, any number of
// results). A class's thin `<Class>_lua.cpp` adds them once at start:
//
//     engine::luabind::AddClassFunctions("LuaFramework.Util", {{"CallMethod", &CallMethod}});
//
// and every state sets them into the class table when it exposes the class.
// Wrappers follow the binding's rule for errors: a body that may hold C++
// objects returns kRaiseError after pushing the message, and Guarded<Body> raises
// it once the body's frame is gone.

#include <initializer_list>
#include <string>
#include <utility>

struct lua_State;

namespace engine::luabind {

using LuaCFunction = int (*)(lua_State*);
using NamedFunction = std::pair<const char*, LuaCFunction>;

// Adds (or replaces) functions of the class registered as `className`.
void AddClassFunctions(const std::string& className, std::initializer_list<NamedFunction> functions);
// Sets the functions added for `className` into the table at `table`.
void SetClassFunctions(lua_State* L, const std::string& className, int table);

// Read-only members of the class's instances: `getter(handle)` gives the
// value (the handle is known to be alive). Derived classes see them too.
void AddInstanceGetters(const std::string& className, std::initializer_list<NamedFunction> getters);
// Sets the getters added for `className` into its members table at `members`.
void SetInstanceGetters(lua_State* L, const std::string& className, int members);

constexpr int kRaiseError = -1;
int RaiseError(lua_State* L);  // lua_error on the message on top

template <int (*Body)(lua_State*)>
int Guarded(lua_State* L) {
    const int results = Body(L);
    if (results == kRaiseError) return RaiseError(L);
    return results;
}

}  // namespace engine::luabind
