// A Lua error raised from inside a reflected call (the way the binding's own
// result pushing can fail) must unwind through the call's exception guard to
// the script, not be taken for a C++ exception.

#include <lua.hpp>

#include "tests/engine/lua/LuaTestTypes.h"

namespace luatest {
namespace {

struct Raiser {
    static inline lua_State* state = nullptr;
    static int Raise(int code) {
        luaL_error(state, "raised from native code %d", code);
        return code;  // not reached
    }
    static void Reflect(Reflector<Raiser>& r) { r.StaticMethod("Raise", &Raiser::Raise); }
};

TEST_F(LuaTest, LuaErrorRaisedInsideAReflectedCallReachesTheScript) {
    TypeRegistry::Register<Raiser>("LuaTest.Raiser");
    lua->ExposeAll();
    Raiser::state = lua->L();
    Run(R"(
        local ok, err = pcall(LuaTest.Raiser.Raise, 7)
        assert(not ok, "the error was swallowed")
        assert(string.find(err, "raised from native code 7", 1, true), err)
        -- the state stays usable
        local again = pcall(LuaTest.Raiser.Raise, 8)
        assert(not again)
        print("ok")
    )");
    ASSERT_EQ(printed.size(), 1u);
    EXPECT_EQ(printed[0], "ok");
    Raiser::state = nullptr;
}

}  // namespace
}  // namespace luatest
