// AppConst and the key-value store as scripts reach them.

#include <gmock/gmock.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/log/LogSinks.h"
#include "engine/lua/LuaState.h"
#include "engine/platform/Application.h"
#include "shell/AppConst.h"
#include "shell/SQLite.h"
#include "shell/ShellTypes.h"
#include "tests/shell/store/StoreTestSupport.h"
#include "tests/support/World.h"

namespace {

using LuaFramework::AppConst;
using SQLiteExtension::SQLite;

class ShellScripts : public ::testing::Test {
protected:
    ShellScripts() {
        // The types are registered before ExposeAll runs, so that they are there to be exposed to
        // the new Lua state.
        RegisterShellTypes();
        AppConst::Reset();
        SQLite::ResetInstance();
        lua = std::make_unique<engine::LuaState>();
        lua->ExposeAll();
        lua->SetPrintSink([this](const std::string& line) { printed.push_back(line); });
    }
    // The order matters. The members are destroyed only after this body, printed before lua, so
    // lua is reset here while the vector its print sink writes to still exists. The store is reset
    // next, while world and its data folder are still there.
    ~ShellScripts() override {
        lua.reset();
        SQLite::ResetInstance();
        AppConst::Reset();
    }
    // A failed assertion leaves only this helper, not the calling test, so the checks after a
    // failed Run still execute.
    void Run(const std::string& code) { ASSERT_TRUE(lua->DoString(code, "test.lua")) << lua->LastError(); }
    std::string Fails(const std::string& code) {
        if (lua->DoString(code, "case.lua")) return "(no error)";
        const std::string& error = lua->LastError();
        // Only the first line of the error is kept, so anything after it does not matter to the
        // tests. Without a line break, find gives npos and substr keeps the whole text.
        return error.substr(0, error.find('\n'));
    }
    // The stored text as another connection reads it.
    std::vector<std::optional<std::string>> Stored(const std::string& table, const std::string& key) {
        shelltest::RawDb raw(world.PersistentDataFolder() / "data.db");
        // A query that fails gives an empty list, the same as a key without a row, so either one
        // shows up as a mismatch with the expected text.
        return raw.Column("SELECT value FROM " + table + " WHERE key = '" + key + "'").value_or(
            std::vector<std::optional<std::string>>{});
    }

    engine::test::World world;
    std::unique_ptr<engine::LuaState> lua;
    std::vector<std::string> printed;
};

TEST_F(ShellScripts, AppConstStaticsAndModeFlags) {
    AppConst::SetTestModeQuery([] { return false; });
    Run(R"(
        local C = LuaFramework.AppConst
        print(C.appKey, C.LuaTempDir, C.ExtName, C.AssetDir, C.LuaBundleMode, C.UpdateMode, C.DebugMode)
        C.SetConfig('{"wrapVersion": 12, "resVersion": 7, "iosLocalPro": "a,b", "subappName": ["x", "y"], "subappVersion": [3, 4]}')
        print(C.wrapVersion, C.resVersion, C.isPrelaunch, C.getIosLocalPro(), C.getAndroidLocalPro() == "")
        print(C.getSubAppVersion("y"), C.getSubAppVersion("z"), #C.getAllSubAppName(), C.getAllSubAppVersion()[2])
        print(C.config.wrapVersion, C.config.iosLocalPro, C.config.subappName[1], C.Is64bit(), C.New() ~= nil)
        C.UpdateMode = true
        C.DebugMode = false
    )");
    // Each print call becomes one entry with its values joined by tabs. Lua counts from 1, so
    // getAllSubAppVersion()[2] is the second version, 4, and subappName[1] is "x".
    EXPECT_EQ(printed, (std::vector<std::string>{"com.qrt.mainapp\ttempDir\t.bndl\tStreamingAssets\ttrue\tfalse\ttrue",
                                                 "12\t7\tfalse\ta,b\ttrue", "4\t-1\t2\t4", "12\ta,b\tx\ttrue\ttrue"}));
    // The script's assignments must land in the C++ statics: UpdateMode was printed as false above
    // and is true now.
    EXPECT_TRUE(AppConst::UpdateMode);
    EXPECT_FALSE(AppConst::DebugMode);
    Run("print(type(LuaFramework.AppConst.getAllSubAppName()))");
    EXPECT_EQ(printed.back(), "table");
}

TEST_F(ShellScripts, AppConstConstantsAreReadOnly) {
    // This covers computed members such as wrapVersion and config as well as plain constants. The
    // "case.lua:1:" in the expected text comes from the chunk name that Fails passes.
    for (const char* member : {"appKey", "wrapVersion", "config", "LuaBundleMode"}) {
        EXPECT_EQ(Fails(std::string("LuaFramework.AppConst.") + member + " = 1"),
                  std::string("case.lua:1: LuaFramework.AppConst.") + member + " is read-only");
    }
    // An absent list reaches Lua as nil, not as an empty table, so scripts can tell the two apart.
    Run("LuaFramework.AppConst.SetConfig('{}') print(LuaFramework.AppConst.getAllSubAppName())");
    EXPECT_EQ(printed.back(), "nil");
}

TEST_F(ShellScripts, StoreOverloadsFollowLuaArgumentTypes) {
    // The type of the third argument picks the overload. For GetValue it is the default, which
    // decides how the stored text is read and is also the answer for a missing key. 3000000000 is
    // above the 32-bit maximum of 2147483647, so it shows that large whole numbers are not cut.
    Run(R"(
        local db = SQLiteExtension.SQLite.Instance
        print(db == SQLiteExtension.SQLite.Instance, db:GetValue("t", "k", "d"))
        db:SetValue("t", "text", "hello")
        db:SetValue("t", "int", 12)
        db:SetValue("t", "big", 3000000000)
        db:SetValue("t", "num", 2.5)
        db:SetValue("t", "yes", true)
        db:SetValue("t", "no", false)
        print(db:GetValue("t", "text", ""), db:GetValue("t", "int", 5), db:GetValue("t", "big", 0))
        print(db:GetValue("t", "num", 0.5), db:GetValue("t", "yes", false), db:GetValue("t", "no", true))
        print(db:GetValue("t", "missing", 5), db:GetValue("t", "missing", 0.25), db:GetValue("t", "missing", true))
        print(db:ContainKey("t", "int"), db:Delete("t", "int"), db:ContainKey("t", "int"))
        db:DeleteTable("t")
        print(db:ContainKey("t", "text"))
    )");
    // The entry "true true false" depends on its calls running from left to right: the key is
    // there, Delete succeeds, then the key is gone.
    EXPECT_EQ(printed, (std::vector<std::string>{"true\td", "hello\t12\t3000000000", "2.5\ttrue\tfalse",
                                                 "5\t0.25\ttrue", "true\ttrue\tfalse", "false"}));
}

TEST_F(ShellScripts, StoredTextsMatchTheNativeFormats) {
    Run(R"(
        local db = SQLiteExtension.SQLite.Instance
        db:SetValue("s", "i", 12)
        db:SetValue("s", "d", 0.1)
        db:SetValue("s", "b", true)
        db:SetValue("s", "t", "x")
    )");
    EXPECT_EQ(Stored("s", "i"), (std::vector<std::optional<std::string>>{"12"}));
    // The number must be stored in its short form, not with the extra digits that 0.1 has as a
    // binary fraction.
    EXPECT_EQ(Stored("s", "d"), (std::vector<std::optional<std::string>>{"0.1"}));
    EXPECT_EQ(Stored("s", "b"), (std::vector<std::optional<std::string>>{"1"}));
    EXPECT_EQ(Stored("s", "t"), (std::vector<std::optional<std::string>>{"x"}));
}

// A typed read of a stored text that is no number of that type fails in the
// script, with the store's error line; a text read of it and a bool read
// (true only for "1") do not fail.
TEST_F(ShellScripts, TypedReadsOfOtherTextsFailInTheScript) {
    Run(R"(
        local db = SQLiteExtension.SQLite.Instance
        db:SetValue("t", "word", "abc")
        db:SetValue("t", "half", "12.5")
        print(db:GetValue("t", "word", ""), db:GetValue("t", "word", true), db:GetValue("t", "half", 0.5))
    )");
    EXPECT_EQ(printed.back(), "abc\tfalse\t12.5");
    engine::MemorySink log;
    // The default 5 asks for an integer and 0.5 for a fractional number. "12.5" was readable with
    // 0.5 above but fails with 5, while "abc" fails with both.
    for (const char* read : {"GetValue('t', 'word', 5)", "GetValue('t', 'word', 0.5)", "GetValue('t', 'half', 5)"}) {
        SCOPED_TRACE(read);
        EXPECT_THAT(Fails(std::string("SQLiteExtension.SQLite.Instance:") + read),
                    ::testing::StartsWith("case.lua:1: SQLiteExtension.SQLite.GetValue: threw: the value of \""));
    }
    // Three failing reads must leave exactly three lines, so no failure is silent or logged twice.
    EXPECT_EQ(log.CountContaining("SQLite>>> t   Key:"), 3u);
    EXPECT_TRUE(log.Contains("SQLite>>> t   Key:word   is not a 64-bit integer: \"abc\""));
}

TEST_F(ShellScripts, StoreErrors) {
    // With the value left out, no overload matches. The same goes for a table as the default in
    // the next check.
    EXPECT_EQ(Fails("SQLiteExtension.SQLite.Instance:SetValue('t', 'k')"),
              "case.lua:1: invalid arguments to method: SQLiteExtension.SQLite.SetValue");
    EXPECT_EQ(Fails("SQLiteExtension.SQLite.Instance:GetValue('t', 'k', {})"),
              "case.lua:1: invalid arguments to method: SQLiteExtension.SQLite.GetValue");
    EXPECT_EQ(Fails("SQLiteExtension.SQLite.New()"), "case.lua:1: attempt to call field 'New' (a nil value)");
    // A handle kept across a reset of the store reads as nil.
    Run("old = SQLiteExtension.SQLite.Instance");
    // The C++ side drops the store while the Lua global still holds its handle. The next call
    // through it must raise a Lua error and not touch the destroyed object.
    SQLite::ResetInstance();
    EXPECT_EQ(Fails("old:ContainKey('t', 'k')"), "case.lua:1: attempt to index ContainKey on a nil value");
    // Asking for Instance again after the reset gives a working store, so only the old handle is
    // dead.
    Run("print(SQLiteExtension.SQLite.Instance:ContainKey('t', 'k'))");
    EXPECT_EQ(printed.back(), "false");
}

}  // namespace
