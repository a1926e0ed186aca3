// The install, removal and pre-cache operations as scripts call them:
// tables indexed from 1, versions as texts or numbers, Lua listeners.

#include <gtest/gtest.h>

#include <memory>

#include "content/ContentTypes.h"
#include "engine/lua/LuaState.h"
#include "tests/content/install/InstallTestSupport.h"

using installtest::InstallWorld;
namespace fs = std::filesystem;

namespace {

// Each test publishes files on the loopback server, calls the updater from a Lua chunk, then steps
// frames with w.Run until the result shows on disk or in the captured prints.
class ScriptEntry : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterContentTypes();
        lua = std::make_unique<engine::LuaState>();
        lua->ExposeAll();
        lua->SetPrintSink([this](const std::string& line) { printed.push_back(line); });
    }
    // The print sink writes to printed, which is declared after lua and so destroyed before it;
    // resetting lua here ends the sink's use first.
    void TearDown() override { lua.reset(); }
    // A failed assertion returns from this helper only, so the test body goes on after a script
    // error.
    void Run(const std::string& code) { ASSERT_TRUE(lua->DoString(code, "test.lua")) << lua->LastError(); }

    InstallWorld w;
    std::unique_ptr<engine::LuaState> lua;
    std::vector<std::string> printed;
};

TEST_F(ScriptEntry, APreCacheListFromTablesIsServedOnce) {
    for (const char* app : {"demo08", "demo09"}) {
        const std::string a = app;
        w.PublishArchive(3, a + "lua.zip", installtest::Files({{("lua/" + a + ".lua").c_str(), "x"}}));
        w.PublishList(3, a, "lua/" + a + ".lua|0\n");
    }
    Run(R"(
        local u = AppUpdateAndDownloader.Instance
        u:BGDDownloadSonApp({"demo08", "demo09"}, {"3", 3}, 1, "", "")
        u:BGDDownloadSonApp({"demo08", "demo09"}, {"3", 3}, 1, "", "")
    )");
    AppBackgroundDownload& background = AppBackgroundDownload::Instance();
    // Checked before any frame runs: two calls with two apps each must leave 2 entries, not 4.
    // Index 1 is the second app, whose version came as a number.
    ASSERT_TRUE(background.getDownloadSubappList());
    EXPECT_EQ(background.getDownloadSubappList()->size(), 2u);
    EXPECT_EQ(background.getDownloadSubappList()->at(1)._Version, 3);
    ASSERT_TRUE(w.Run([&] { return fs::exists(w.Data() / "demo09.txt"); }));
    w.Settle();
    EXPECT_TRUE(fs::exists(w.Data() / "lua" / "demo08.lua"));
    EXPECT_EQ(w.Requests(3, "demo08lua.zip"), 1u);  // the repeated request started nothing
    EXPECT_EQ(w.LogCount("3"), 2u);                  // each version logged once
}

TEST_F(ScriptEntry, RemovalInstalledTestAndSingleFiles) {
    downloadtest::WriteFile(w.Data() / "demo07.txt", "list");
    fs::create_directories(w.Data() / "demo07");
    w.server.WriteFile("/" + InstallWorld::Root(1) + "demo07/a.txt", "file");
    // The script names no server and no install runs first, so the session's addresses are set by
    // hand.
    AppUpdateAndDownloader::Instance()._session._currUrls = ConfigUrls{w.server.Url("/"), "/", ""};
    Run(R"(
        local u = AppUpdateAndDownloader.Instance
        print(tostring(u:IsAppIsInstalled("demo07")))
        u:DeleteApp("DEMO07")
        print(tostring(u:IsAppIsInstalled("demo07")))
        u:DownloadAFile("demo07", "demo07/a.txt", "got/a.txt",
            function(p) end, function() print("complete") end, function() print("fail") end, false)
    )");
    // Two install checks and one callback make three lines; a failed download also ends the wait
    // and then shows as "fail" in the comparison.
    ASSERT_TRUE(w.Run([&] { return printed.size() == 3; }));
    EXPECT_EQ(printed, (std::vector<std::string>{"true", "false", "complete"}));
    EXPECT_EQ(downloadtest::ReadFile(w.Data() / "got" / "a.txt"), "file");
}

}  // namespace
