/*
 * Keeps two process-wide maps from class name to a list of named C functions, one for class
 * functions and one for instance getters, and copies a class's list into a Lua table on request.
 * Adding needs no Lua state; setting reads the same maps later, so an entry added after a table
 * was filled reaches it only when it is filled again. One mutex guards both maps and is held while
 * they are read or changed, not during the Lua calls.
 */
#include "engine/lua/LuaExtensions.h"

#include <lua.hpp>

#include <map>
#include <mutex>
#include <vector>

namespace engine::luabind {
namespace {

using Table = std::map<std::string, std::vector<NamedFunction>, std::less<>>;

struct Extensions {
    std::mutex lock;
    Table functions;
    Table getters;
};

Extensions& All() {
    static Extensions extensions;
    return extensions;
}

void Add(Table Extensions::*table, const std::string& className, std::initializer_list<NamedFunction> functions) {
    Extensions& all = All();
    std::lock_guard<std::mutex> guard(all.lock);
    std::vector<NamedFunction>& list = (all.*table)[className];
    for (const NamedFunction& function : functions) {
        bool replaced = false;
        for (NamedFunction& existing : list) {
            // Compared as text, since equal names may be different pointers. A repeated name takes
            // the old entry's place.
            if (std::string_view(existing.first) == function.first) {
                existing.second = function.second;
                replaced = true;
            }
        }
        if (!replaced) list.push_back(function);
    }
}

// Gives a copy, so the lock is released before the caller makes Lua calls that may raise.
std::vector<NamedFunction> Find(Table Extensions::*table, const std::string& className) {
    Extensions& all = All();
    std::lock_guard<std::mutex> guard(all.lock);
    const auto it = (all.*table).find(className);
    return it == (all.*table).end() ? std::vector<NamedFunction>{} : it->second;
}

}  // namespace

void AddClassFunctions(const std::string& className, std::initializer_list<NamedFunction> functions) {
    Add(&Extensions::functions, className, functions);
}

void SetClassFunctions(lua_State* L, const std::string& className, int table) {
    const std::vector<NamedFunction> functions = Find(&Extensions::functions, className);
    // The pushes below would shift a relative index: with 5 values on the stack, -2 becomes 5 - 2
    // + 1 = 4. Pseudo-indices stay as they are.
    if (table < 0 && table > LUA_REGISTRYINDEX) table = lua_gettop(L) + table + 1;
    for (const NamedFunction& function : functions) {
        lua_pushstring(L, function.first);
        lua_pushcfunction(L, function.second);
        lua_rawset(L, table);  // past the class table's own __newindex
    }
}

void AddInstanceGetters(const std::string& className, std::initializer_list<NamedFunction> getters) {
    Add(&Extensions::getters, className, getters);
}

void SetInstanceGetters(lua_State* L, const std::string& className, int members) {
    const std::vector<NamedFunction> getters = Find(&Extensions::getters, className);
    if (members < 0 && members > LUA_REGISTRYINDEX) members = lua_gettop(L) + members + 1;
    for (const NamedFunction& getter : getters) {
        lua_pushstring(L, getter.first);
        // A getter is stored inside a table, at [1], unlike the bare functions of
        // SetClassFunctions.
        lua_createtable(L, 1, 0);
        lua_pushcfunction(L, getter.second);
        lua_rawseti(L, -2, 1);
        lua_rawset(L, members);
    }
}

int RaiseError(lua_State* L) { return lua_error(L); }

}  // namespace engine::luabind
