// The updater as scripts reach it.

#include <gtest/gtest.h>

#include <memory>

#include "content/ContentTypes.h"
#include "engine/lua/LuaState.h"
#include "tests/content/updater/UpdaterTestSupport.h"

namespace {

using namespace updatertest;

// Scripts print what they observe, and the print sink collects each line in `printed` for the C++
// side to compare.
class ScriptAccess : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterContentTypes();
        lua = std::make_unique<engine::LuaState>();
        lua->ExposeAll();
        lua->SetPrintSink([this](const std::string& line) { printed.push_back(line); });
    }
    // The Lua state goes first, while `printed`, which its print sink writes to through `this`,
    // still exists; left to member destruction, `printed` would go before `lua`.
    void TearDown() override { lua.reset(); }
    // A failed ASSERT here returns from Run only, so the calling test carries on with its own
    // checks.
    void Run(const std::string& code) { ASSERT_TRUE(lua->DoString(code, "test.lua")) << lua->LastError(); }

    UpdaterBench bench;
    std::unique_ptr<engine::LuaState> lua;
    std::vector<std::string> printed;
};

// The first two lines go from "false" to "true" because reading `Instance` from a script is what
// creates the updater.
TEST_F(ScriptAccess, ListenerSlotsReadBackAndClear) {
    Run(R"(
        print(tostring(AppUpdateAndDownloader.IsInited()))
        local u = AppUpdateAndDownloader.Instance
        print(tostring(AppUpdateAndDownloader.IsInited()))
        local f = function(p) end
        u.OnProgress = f
        print(tostring(u.OnProgress ~= nil))
        u.OnProgress = nil
        print(tostring(u.OnProgress == nil))
    )");
    EXPECT_EQ(printed, (std::vector<std::string>{"false", "true", "true", "true"}));
}

TEST_F(ScriptAccess, AllowMultiThreadDownloadIsWriteOnly) {
    Run(R"(
        local u = AppUpdateAndDownloader.Instance
        u.allowMultiThreadDownload = true
        print(tostring(u.allowMultiThreadDownload))
    )");
    // The binding reads a member without read access as nil.
    EXPECT_EQ(printed, std::vector<std::string>{"nil"});
    // The script cannot read the value back, so the C++ field shows that the write arrived.
    EXPECT_TRUE(AppUpdateAndDownloader::Instance()._allowMultiThreadDownload);
}

TEST_F(ScriptAccess, AScriptRunsAnUpdateAndHearsTheOutcome) {
    const Files files = {{"lua/main.lua", "print('new')"}};
    bench.Publish("mainapp", 4, files);
    Run(R"(
        local u = AppUpdateAndDownloader.Instance
        u.OnComplete = function(app) print("complete " .. app) end
        u.OnFail = function(app) print("fail " .. app) end
        u:UpdateGame("mainapp", 0)
    )");
    // Either listener's line ends the wait, so a failed update shows up below as "fail mainapp"
    // instead of a timeout.
    ASSERT_TRUE(bench.RunUntil([&] { return !printed.empty(); })) << bench.log.All();
    EXPECT_EQ(printed, std::vector<std::string>{"complete mainapp"});
    EXPECT_EQ(bench.Local("lua/main.lua"), "print('new')");
}

}  // namespace
