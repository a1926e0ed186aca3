#include "engine/lua/LuaExtensions.h"

#include <lua.hpp>

#include <map>
#include <mutex>
#include <vector>

namespace engine::luabind {
namespace {

struct Extensions {
    std::mutex lock;
    std::map<std::string, std::vector<NamedFunction>, std::less<>> byClass;
};

Extensions& All() {
    static Extensions extensions;
    return extensions;
}

}  // namespace

void AddClassFunctions(const std::string& className, std::initializer_list<NamedFunction> functions) {
    Extensions& all = All();
    std::lock_guard<std::mutex> guard(all.lock);
    std::vector<NamedFunction>& list = all.byClass[className];
    for (const NamedFunction& function : functions) {
        bool replaced = false;
        for (NamedFunction& existing : list) {
            if (std::string_view(existing.first) == function.first) {
                existing.second = function.second;
                replaced = true;
            }
        }
        if (!replaced) list.push_back(function);
    }
}

void SetClassFunctions(lua_State* L, const std::string& className, int table) {
    std::vector<NamedFunction> functions;
    {
        Extensions& all = All();
        std::lock_guard<std::mutex> guard(all.lock);
        const auto it = all.byClass.find(className);
        if (it == all.byClass.end()) return;
        functions = it->second;
    }
    if (table < 0 && table > LUA_REGISTRYINDEX) table = lua_gettop(L) + table + 1;
    for (const NamedFunction& function : functions) {
        lua_pushstring(L, function.first);
        lua_pushcfunction(L, function.second);
        lua_rawset(L, table);  // past the class table's own __newindex
    }
}

int RaiseError(lua_State* L) { return lua_error(L); }

}  // namespace engine::luabind
