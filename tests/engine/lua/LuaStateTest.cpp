/*
 * Drives a Lua state through its native entry points: running chunks, calling globals by name,
 * passing values in and out, closing it and limiting its memory. Script output is collected in
 * `printed`, one string per print call with the arguments joined by tabs, and compared with the
 * expected lines. A failed run or call returns false and leaves its text in LastError. Tests that
 * watch the log subscribe with a callback that refers to a local vector, so they unsubscribe
 * before that vector goes out of scope.
 */
#include <gmock/gmock.h>

#include "engine/log/Log.h"
#include "tests/engine/lua/LuaTestTypes.h"

namespace luatest {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// The plain module raises on malformed input and so needs pcall, while the safe one returns nil
// and a message. Both must be registered under their own names as distinct tables.
TEST_F(LuaTest, CJsonAndItsSafeVariantAreLoaded) {
    Run(R"(
        local cjson = require "cjson"
        local safe = require "cjson.safe"
        print(cjson.encode({a = 1}))
        print(cjson.decode('[1, "two"]')[2])
        print(pcall(cjson.decode, "{"))
        local value, err = safe.decode("{")
        print(value, err ~= nil)
        print(package.loaded["cjson"] == cjson, package.loaded["cjson.safe"] == safe, cjson ~= safe)
    )");
    ASSERT_EQ(printed.size(), 5u);
    EXPECT_EQ(printed[0], "{\"a\":1}");
    EXPECT_EQ(printed[1], "two");
    // Only the failure flag is compared, since the message wording belongs to cjson.
    EXPECT_THAT(printed[2], StartsWith("false\t"));
    EXPECT_EQ(printed[3], "nil\ttrue");
    EXPECT_EQ(printed[4], "true\ttrue\ttrue");
}

TEST_F(LuaTest, PrintJoinsItsArgumentsAndGoesToTheLogByDefault) {
    Run(R"(print("a", 1, 2.5, nil, true, setmetatable({}, {__tostring = function() return "T" end})))");
    EXPECT_EQ(printed, (std::vector<std::string>{"a\t1\t2.5\tnil\ttrue\tT"}));

    std::vector<std::string> logged;
    const auto id = Log::Subscribe([&](const std::string& text, const std::string&, LogKind) { logged.push_back(text); });
    // Takes away the sink that fills `printed`, so the next print goes to the log with its "[Lua]
    // " prefix.
    lua->SetPrintSink(nullptr);
    Run(R"(print("to the log"))");
    Log::Unsubscribe(id);
    EXPECT_EQ(logged, (std::vector<std::string>{"[Lua] to the log"}));
}

TEST_F(LuaTest, ScriptErrorsAreLoggedWithChunkLineAndTraceback) {
    std::vector<std::string> logged;
    const auto id = Log::Subscribe([&](const std::string& text, const std::string&, LogKind kind) {
        if (kind == LogKind::Error) logged.push_back(text);
    });
    EXPECT_FALSE(lua->DoString("local x = 1\nlocal function inner() error('boom') end\ninner()\n", "Comm/Main.lua"));
    EXPECT_THAT(lua->LastError(), StartsWith("Comm/Main.lua:2: boom\nstack traceback:"));
    EXPECT_THAT(lua->LastError(), HasSubstr("in function 'inner'"));
    // Message and traceback arrive as one log entry, not as two.
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0], "[Lua] " + lua->LastError());

    // This chunk fails to compile, so none of it runs; the report still carries the chunk name and
    // line.
    EXPECT_FALSE(lua->DoString("local = 3", "Games/Bad.lua"));
    EXPECT_THAT(lua->LastError(), StartsWith("Games/Bad.lua:1:"));

    // An error object that is not a text still says what it was.
    EXPECT_FALSE(lua->DoString("error({})", "table.lua"));
    EXPECT_THAT(lua->LastError(), StartsWith("(error object is a table value)"));
    Log::Unsubscribe(id);

    // The state is usable after errors, and the stack is as it was.
    Run("ok = 1");
}

TEST_F(LuaTest, CallGlobalPassesValuesAndReportsErrors) {
    Run(R"(
        Game = {}
        function Game.Sum(a, b, list) return a + b + #list end
        function Main() error("in Main") end
    )");
    Value result;
    const std::vector<Value> args{Value(2), Value(3.5), Value(Value::List{Value(1), Value(2)})};
    ASSERT_TRUE(lua->CallGlobal("Game.Sum", args, &result));
    // 2 + 3.5 plus the list's length of 2 gives 7.5. The dotted name is resolved through the table
    // Game.
    EXPECT_EQ(result, Value(7.5));
    EXPECT_FALSE(lua->CallGlobal("Main", {}));
    // The raw string opens with a line break, which makes Main's line the fourth.
    EXPECT_THAT(lua->LastError(), StartsWith("test.lua:4: in Main"));
    // A path whose first table does not exist gives a plain message without a traceback.
    EXPECT_FALSE(lua->CallGlobal("Nowhere.Main", {}));
    EXPECT_EQ(lua->LastError(), "no Lua function \"Nowhere.Main\"");
}

TEST_F(LuaTest, ValuesRoundTripThroughTables) {
    const Value record(Value::Record{{"name", "star"},
                                     {"points", Value::List{Value(1), Value(2.5)}},
                                     {"at", Vector3{1, 2, 3}},
                                     {"tint", Color{1, 0, 0, 0.5f}},
                                     {"on", true}});
    lua->SetGlobal("input", record);
    Run(R"(
        function Echo(v) return v end
        print(input.name, input.points[2], input.at.y, input.tint.a, input.on)
    )");
    EXPECT_EQ(printed, (std::vector<std::string>{"star\t2.5\t2\t0.5\ttrue"}));
    // Echo returns its argument untouched, so `back` has been converted to Lua and back again. The
    // alpha of 0.5 is exact in a float, which lets it be compared for equality.
    Value back;
    ASSERT_TRUE(lua->CallGlobal("Echo", std::vector<Value>{record}, &back));
    EXPECT_EQ(back.AsRecord()["name"], Value("star"));
    EXPECT_EQ(back.AsRecord()["points"], (Value(Value::List{Value(1), Value(2.5)})));
    EXPECT_EQ(back.AsRecord()["at"], Value(Vector3{1, 2, 3}));
    EXPECT_EQ(back.AsRecord()["tint"], Value(Color{1, 0, 0, 0.5f}));

    // A cycle cannot become a value: the result is refused, not followed forever.
    Run("function Cycle() local t = {} t.self = t return t end");
    // Starts as 1 so that nil afterwards proves the result was overwritten. The call itself
    // succeeds; only its result is dropped.
    Value cycle(1);
    ASSERT_TRUE(lua->CallGlobal("Cycle", {}, &cycle));
    EXPECT_TRUE(cycle.IsNil()) << cycle.ToString();
}

TEST_F(LuaTest, AClosedStateRefusesCalls) {
    lua->Close();
    EXPECT_FALSE(lua->IsOpen());
    EXPECT_FALSE(lua->DoString("x = 1", "late.lua"));
    // The error text can still be read after the close.
    EXPECT_EQ(lua->LastError(), "cannot run \"late.lua\": the Lua state is closed");
    EXPECT_FALSE(lua->CallGlobal("Main", {}));
    lua->Close();  // again: nothing
}

// A script filling memory gets "not enough memory" at the state's limit
// (2 GiB unless set), and the state goes on working once it is let go.
// LuaJIT runs no collection of its own when an allocation is refused: right
// after the fill even a small allocation may fail, until one has run.
TEST_F(LuaTest, AScriptPastTheMemoryLimitFailsCleanly) {
    // 64 MiB, low enough for the filling loop to reach quickly.
    lua->SetMemoryLimit(std::size_t{64} << 20);
    Run(R"(
        local ok, err = pcall(function() local t = {} for i = 1, 1e9 do t[i] = {i} end end)
        collectgarbage()
        print(ok, err)
        print(pcall(string.rep, "x", 2^27))
        collectgarbage()
        print(#string.rep("x", 2^20), collectgarbage("count") < 64 * 1024)
    )");
    // The 2^27 byte string alone is 128 MiB, twice the limit, so it is refused at once. The 2^20
    // byte one fits again after the collection. The collector counts in KiB, so 64 * 1024 is the
    // same limit.
    EXPECT_EQ(printed, (std::vector<std::string>{"false\tnot enough memory", "false\tnot enough memory", "1048576\ttrue"}));
}

}  // namespace
}  // namespace luatest
