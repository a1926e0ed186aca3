// Thin wrappers: check the arguments, call Util, push the results.

#include "resources/Util_lua.h"

#include <lua.hpp>

#include <charconv>
#include <map>
#include <string>
#include <vector>

#include "engine/lua/LuaExtensions.h"
#include "engine/lua/LuaStack.h"
#include "resources/Util.h"

namespace LuaFramework {
namespace {

using engine::luabind::Guarded;
using engine::luabind::kRaiseError;

// Level 1 is the caller of the bound function, so the message starts with the script's own
// position. The text is left on top of the stack and kRaiseError goes back as a plain return
// value: with no lua_error here, the bodies leave by a normal return and their maps, strings and
// vectors are destroyed.
int Invalid(lua_State* L, const char* member) {
    luaL_where(L, 1);
    lua_pushfstring(L, "invalid arguments to method: LuaFramework.Util.%s", member);
    lua_concat(L, 2);
    return kRaiseError;
}

// A key or value of a script's table as text: numbers in their shortest
// exact form, booleans as "True" / "False", anything else as tostring gives it.
std::string Text(lua_State* L, int index) {
    // The switch goes by the actual type because lua_tolstring rewrites a number in its stack slot
    // as a string. Doing that to a key would confuse the lua_next loop in Pairs.
    switch (lua_type(L, index)) {
        case LUA_TSTRING: {
            std::size_t size = 0;
            const char* text = lua_tolstring(L, index, &size);
            return std::string(text, size);
        }
        case LUA_TNUMBER: {
            char buffer[32];
            // Shortest form that reads back as the same double: 1 gives "1", 0.1 gives "0.1",
            // 100000 gives "1e+05". No terminator is written, so the string ends at result.ptr.
            const auto result = std::to_chars(buffer, buffer + sizeof buffer, lua_tonumber(L, index));
            return std::string(buffer, result.ptr);
        }
        case LUA_TBOOLEAN: return lua_toboolean(L, index) ? "True" : "False";
        default: {
            lua_getglobal(L, "tostring");
            lua_pushvalue(L, index);
            std::string text;
            if (lua_pcall(L, 1, 1, 0) == 0 && lua_isstring(L, -1)) text = lua_tostring(L, -1);
            lua_pop(L, 1);
            return text;
        }
    }
}

// The pairs of the table at `index` (absolute).
std::map<std::string, std::string> Pairs(lua_State* L, int index) {
    std::map<std::string, std::string> pairs;
    lua_pushnil(L);
    while (lua_next(L, index) != 0) {
        // Distinct keys can share one text: 1 and "1" both become "1", and the one visited last
        // wins, in an order Lua does not define.
        pairs[Text(L, -2)] = Text(L, -1);
        // Drops the value but keeps the key, which the next lua_next needs and pops.
        lua_pop(L, 1);
    }
    return pairs;
}

// Util.SendEventMap(eventName, table)
int SendEventMapBody(lua_State* L) {
    if (lua_type(L, 1) != LUA_TSTRING || !(lua_isnoneornil(L, 2) || lua_istable(L, 2)))
        return Invalid(L, "SendEventMap");
    // Raises a Lua error itself when it fails, so it runs before the first local that has a
    // destructor.
    luaL_checkstack(L, 8, nullptr);
    const std::string eventName = lua_tostring(L, 1);
    // An empty table still passes a pointer, to an empty map; only nil or a missing argument
    // becomes nullptr, which Util treats as a different case.
    if (lua_istable(L, 2)) {
        const auto table = Pairs(L, 2);
        Util::SendEventMap(eventName, &table);
    } else {
        Util::SendEventMap(eventName, nullptr);
    }
    return 0;
}

// Util.ConvertTableToDic(table): a new table of the pairs as texts.
int ConvertTableToDicBody(lua_State* L) {
    if (!(lua_isnoneornil(L, 1) || lua_istable(L, 1))) return Invalid(L, "ConvertTableToDic");
    luaL_checkstack(L, 8, nullptr);
    const auto table = lua_istable(L, 1) ? Pairs(L, 1) : std::map<std::string, std::string>{};
    const auto dic = Util::ConvertTableToDic(lua_istable(L, 1) ? &table : nullptr);
    // The result holds texts only: {5, true} comes back as {["1"]="5", ["2"]="True"}.
    lua_createtable(L, 0, static_cast<int>(dic.size()));
    for (const auto& [key, value] : dic) {
        lua_pushlstring(L, key.data(), key.size());
        lua_pushlstring(L, value.data(), value.size());
        lua_rawset(L, -3);
    }
    return 1;
}

// Util.CallMethod(module, func, ...): the results of module.func(...).
int CallMethodBody(lua_State* L) {
    if (lua_type(L, 1) != LUA_TSTRING || lua_type(L, 2) != LUA_TSTRING) return Invalid(L, "CallMethod");
    std::vector<engine::Value> args;
    // Arguments 1 and 2 name the function, so the values start at 3. One that ReadValue refuses
    // cancels the whole call before anything runs.
    for (int i = 3; i <= lua_gettop(L); ++i) {
        engine::Value value;
        if (!engine::luabind::ReadValue(L, i, value)) return Invalid(L, "CallMethod");
        args.push_back(std::move(value));
    }
    const std::vector<engine::Value> results = Util::CallMethod(lua_tostring(L, 1), lua_tostring(L, 2), args);
    // The non-raising check is used here because two vectors are alive. The 8 extra slots are
    // working room beyond one slot per result.
    if (!lua_checkstack(L, static_cast<int>(results.size()) + 8)) return Invalid(L, "CallMethod");
    for (const engine::Value& result : results) engine::luabind::PushValue(L, result);
    return static_cast<int>(results.size());
}

}  // namespace

void RegisterUtilLuaFunctions() {
    // The bodies return kRaiseError on bad arguments, a code from the same binding layer as
    // Guarded, so a new entry has to go through that wrapper too.
    engine::luabind::AddClassFunctions("LuaFramework.Util", {
                                                                {"SendEventMap", &Guarded<SendEventMapBody>},
                                                                {"ConvertTableToDic", &Guarded<ConvertTableToDicBody>},
                                                                {"CallMethod", &Guarded<CallMethodBody>},
                                                            });
}

}  // namespace LuaFramework
