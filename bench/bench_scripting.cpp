// The Lua binding's three hot paths, each against a hand-written
// lua_CFunction doing the same work in the same state and the same run:
// a method call (`c:Add(i, 1)`), a field read (`c.count`), and a call from
// native code into a Lua function (a Slot assigned from Lua, against
// lua_pcall on a registry reference with the same traceback handler and
// the same checks, see RunRawCallback).
// The Lua loops run under the JIT compiler, which cannot compile calls into
// C functions, so both sides pay the same interpreter exit per call. Best of
// several alternating rounds. Ends with
//   ratio call_vs_raw <raw time / bound time>
//   ratio property_vs_raw <raw time / bound time>
//   ratio callback_vs_raw <raw time / bound time>

#include <lua.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "engine/core/Reflector.h"
#include "engine/lua/LuaState.h"
#include "engine/signal/Slot.h"

namespace {

using namespace engine;
using Clock = std::chrono::steady_clock;

// `bench_scripting --short` runs a hundredth of the work, for profiling.
int kCalls = 2'000'000;
int kCallbacks = 1'000'000;
int kRounds = 7;

class Counter : public Asset {
public:
    int count = 3;
    Slot<int(int)> onStep;
    int Add(int a, int b) const { return a + b + count; }
    static void Reflect(Reflector<Counter>& r) {
        r.Field("count", &Counter::count, Access::All)
            .Field("onStep", &Counter::onStep, Access::Script)
            .Method("Add", &Counter::Add)
            .Constructor<>();
    }
};

// --- the raw side: a userdata holding a Counter*, with the checks a careful
// hand-written binding makes ---

const char kRawMeta[] = "RawCounter";

Counter* RawSelf(lua_State* L) { return *static_cast<Counter**>(luaL_checkudata(L, 1, kRawMeta)); }

int RawAdd(lua_State* L) {
    Counter* self = RawSelf(L);
    const lua_Number a = luaL_checknumber(L, 2);
    const lua_Number b = luaL_checknumber(L, 3);
    lua_pushinteger(L, self->Add(static_cast<int>(a), static_cast<int>(b)));
    return 1;
}

int RawIndex(lua_State* L) {
    Counter* self = RawSelf(L);
    std::size_t size = 0;
    const char* key = luaL_checklstring(L, 2, &size);
    if (size == 5 && std::memcmp(key, "count", 5) == 0) {
        lua_pushinteger(L, self->count);
        return 1;
    }
    lua_pushvalue(L, 2);
    lua_rawget(L, lua_upvalueindex(1));  // the methods
    return 1;
}

int RawTraceback(lua_State* L) {
    luaL_traceback(L, L, lua_tostring(L, 1), 1);
    return 1;
}

void OpenRaw(lua_State* L, Counter* counter) {
    *static_cast<Counter**>(lua_newuserdata(L, sizeof(Counter*))) = counter;
    luaL_newmetatable(L, kRawMeta);
    lua_newtable(L);
    lua_pushcfunction(L, RawAdd);
    lua_setfield(L, -2, "Add");
    lua_pushcclosure(L, RawIndex, 1);
    lua_setfield(L, -2, "__index");
    lua_setmetatable(L, -2);
    lua_setglobal(L, "raw");
}

// --- the runs ---

double Seconds(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Runs the global Lua function `name`(kCalls) and checks its result.
double RunLoop(LuaState& lua, const char* name, double expected, int& failures) {
    lua_State* L = lua.L();
    lua_getglobal(L, name);
    lua_pushinteger(L, kCalls);
    const auto start = Clock::now();
    const bool ok = lua.Call(1, 1);
    const double seconds = Seconds(start);
    if (!ok || lua_tonumber(L, -1) != expected) {
        std::fprintf(stderr, "%s gave a wrong result: %s\n", name, ok ? lua_tostring(L, -1) : lua.LastError().c_str());
        ++failures;
    }
    if (ok) lua_pop(L, 1);
    return seconds;
}

double RunBoundCallback(Counter& counter, int& failures) {
    long long sum = 0;
    const auto start = Clock::now();
    for (int i = 0; i < kCallbacks; ++i) sum += counter.onStep(i);
    const double seconds = Seconds(start);
    if (sum != static_cast<long long>(kCallbacks) * (kCallbacks - 1) / 2 + kCallbacks) ++failures;
    return seconds;
}

// What a careful hand-written caller does, as the bound side does it: room
// on the stack first (native code may call from anywhere), the handler from
// a registry reference (pushing the C function anew would make a closure
// per call), and a result checked to be a number before it is taken.
double RunRawCallback(lua_State* L, int ref, int handlerRef, int& failures) {
    long long sum = 0;
    const auto start = Clock::now();
    for (int i = 0; i < kCallbacks; ++i) {
        if (!lua_checkstack(L, 3)) {
            ++failures;
            continue;
        }
        lua_rawgeti(L, LUA_REGISTRYINDEX, handlerRef);
        const int handler = lua_gettop(L);
        lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
        lua_pushinteger(L, i);
        if (lua_pcall(L, 1, 1, handler) != 0 || lua_type(L, -1) != LUA_TNUMBER) {
            ++failures;
        } else {
            sum += lua_tointeger(L, -1);
        }
        lua_settop(L, handler - 1);
    }
    const double seconds = Seconds(start);
    if (sum != static_cast<long long>(kCallbacks) * (kCallbacks - 1) / 2 + kCallbacks) ++failures;
    return seconds;
}

const char kScript[] = R"(
    function BoundCalls(n)
        local c, s = counter, 0
        for i = 1, n do s = s + c:Add(i, 1) end
        return s
    end
    function RawCalls(n)
        local c, s = raw, 0
        for i = 1, n do s = s + c:Add(i, 1) end
        return s
    end
    function BoundReads(n)
        local c, s = counter, 0
        for i = 1, n do s = s + c.count end
        return s
    end
    function RawReads(n)
        local c, s = raw, 0
        for i = 1, n do s = s + c.count end
        return s
    end
    step = function(x) return x + 1 end
    counter.onStep = step
)";

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--short") == 0) {
        kCalls /= 100;
        kCallbacks /= 100;
        kRounds = 1;
    }
    TypeRegistry::Register<Counter>("Bench.Counter");
    LuaState lua;
    lua.ExposeAll();
    auto counter = std::make_shared<Counter>();
    lua.SetGlobal("counter", Value(counter));
    lua_State* L = lua.L();
    OpenRaw(L, counter.get());
    if (!lua.DoString(kScript, "bench.lua")) {
        std::fprintf(stderr, "setup failed: %s\n", lua.LastError().c_str());
        return 1;
    }
    lua_getglobal(L, "step");
    const int ref = luaL_ref(L, LUA_REGISTRYINDEX);
    lua_pushcfunction(L, RawTraceback);
    const int handlerRef = luaL_ref(L, LUA_REGISTRYINDEX);

    const double n = kCalls;
    const double callSum = n * (n + 1) / 2 + n * (1 + counter->count);
    const double readSum = n * counter->count;
    int failures = 0;
    double bound[3] = {1e9, 1e9, 1e9};
    double raw[3] = {1e9, 1e9, 1e9};
    for (int round = 0; round < kRounds; ++round) {
        bound[0] = std::min(bound[0], RunLoop(lua, "BoundCalls", callSum, failures));
        raw[0] = std::min(raw[0], RunLoop(lua, "RawCalls", callSum, failures));
        bound[1] = std::min(bound[1], RunLoop(lua, "BoundReads", readSum, failures));
        raw[1] = std::min(raw[1], RunLoop(lua, "RawReads", readSum, failures));
        bound[2] = std::min(bound[2], RunBoundCallback(*counter, failures));
        raw[2] = std::min(raw[2], RunRawCallback(L, ref, handlerRef, failures));
    }
    luaL_unref(L, LUA_REGISTRYINDEX, ref);
    luaL_unref(L, LUA_REGISTRYINDEX, handlerRef);
    if (failures != 0) {
        std::fprintf(stderr, "%d runs gave wrong results\n", failures);
        return 1;
    }
    const char* names[3] = {"call", "property", "callback"};
    for (int i = 0; i < 3; ++i) {
        std::printf("%s: bound %.1f ns, raw %.1f ns\n", names[i], bound[i] * 1e9 / (i == 2 ? kCallbacks : kCalls),
                    raw[i] * 1e9 / (i == 2 ? kCallbacks : kCalls));
    }
    for (int i = 0; i < 3; ++i) std::printf("ratio %s_vs_raw %.3f\n", names[i], raw[i] / bound[i]);
    return 0;
}
