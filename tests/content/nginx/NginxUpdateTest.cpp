// The updater end to end against a real nginx serving a packed tree: an
// update of the main app from the previous content state fetches the
// changed files and saves the server's list, a second check finds nothing;
// the sub-app demo07 is installed from its archive, its update fetches what
// the archive does not hold, and removal takes it away again. Both server
// records are tried: plain paths, and a percent-encoded slash with a query
// suffix (nginx decodes the one and ignores the other).

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <thread>

#include "content/AppUpdateAndDownloader.h"
#include "content/ContentServerSession.h"
#include "content/FileList.h"
#include "resources/Util.h"
#include "shell/AppConst.h"
#include "tests/content/nginx/PackedTree.h"
#include "tests/support/TempDir.h"
#include "tests/support/World.h"
#include "tests/support/nginx/NginxServer.h"

namespace {

namespace fs = std::filesystem;
using engine::test::NginxServer;
using engine::test::ReadFile;
using engine::test::WriteFile;

struct ServerRecord {
    const char* name;
    const char* slash;
    const char* suffix;
};

class NginxUpdate : public ::testing::TestWithParam<ServerRecord> {
protected:
    void SetUp() override {
        oldTree = contenttest::PackSampleTree(work.Path() / "old", 1);
        newTree = contenttest::PackSampleTree(work.Path() / "new", 2);
        ASSERT_TRUE(oldTree.ok && newTree.ok) << oldTree.error << newTree.error;
        nginx = std::make_unique<NginxServer>(newTree.server, work.Path() / "nginx");
        std::string error;
        ASSERT_TRUE(nginx->Start(&error)) << "the nginx end-to-end tests need a running nginx: " << error;

        LuaFramework::AppConst::SetConfig(R"({"wrapVersion":4,"resVersion":1,"subappName":["demo07"],"subappVersion":[5]})");
        LuaFramework::AppConst::UpdateMode = true;
        LuaFramework::AppConst::DebugMode = false;
        ContentServerSession::SetBuiltInServers({ConfigUrls{nginx->Url(), GetParam().slash, GetParam().suffix}});
        // The previous content state of the main app is installed.
        fs::copy(oldTree.source / "mainapp", Persistent(), fs::copy_options::recursive);
        WriteFile(Persistent() / "mainapp.txt", ReadFile(oldTree.package / "mainapp.txt"));
    }
    void TearDown() override {
        ContentServerSession::ClearBuiltInServers();
        if (HasFailure() && nginx) std::cout << "nginx error log:\n" << nginx->ErrorLog() << "\n";
    }

    fs::path Persistent() const { return world.PersistentDataFolder(); }

    // Runs one operation to its end: "complete:APP", "noupdate" or "fail:APP".
    std::string RunToEnd(const std::function<void(AppUpdateAndDownloader&)>& start) {
        AppUpdateAndDownloader& updater = AppUpdateAndDownloader::Instance();
        std::string outcome;
        updater.OnComplete = [&](const std::string& app) { outcome = "complete:" + app; };
        updater.OnNoUpdate = [&] { outcome = "noupdate"; };
        updater.OnFail = [&](const std::string& app) { outcome = "fail:" + app; };
        start(updater);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (outcome.empty() && std::chrono::steady_clock::now() < deadline) {
            world.RunFrames(1);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        updater.OnComplete = {};
        updater.OnNoUpdate = {};
        updater.OnFail = {};
        return outcome.empty() ? "timed out" : outcome;
    }

    // Every file of `listText` in place with its digest.
    void ExpectFilesOf(const std::string& listText, const std::string& what) {
        const auto entries = FileList::ParseServer(listText);
        ASSERT_FALSE(entries.empty()) << what;
        for (const auto& e : entries) {
            const fs::path file = Persistent() / e.LocalPath();
            EXPECT_EQ(fs::exists(file) ? LuaFramework::Util::md5file(file.string()) : "(absent)", e.md5)
                << what << ": " << e.path;
        }
    }

    // A path as the updater puts it into an address on this server.
    static std::string Encoded(const std::string& path) {
        std::string out;
        for (char c : path) out += c == '/' ? std::string(GetParam().slash) : std::string(1, c);
        return out;
    }

    // Each requested path (without its query) and the whole request target.
    std::map<std::string, std::string> Requests() const {
        // nginx's access log: one line per request, the request line quoted.
        std::map<std::string, std::string> seen;
        const std::string log = ReadFile(nginx->WorkFolder() / "access.log");
        std::size_t at = 0;
        while ((at = log.find("\"GET ", at)) != std::string::npos) {
            const auto end = log.find(' ', at + 5);
            const std::string target = log.substr(at + 5, end - at - 5);
            seen[target.substr(0, target.find('?'))] = target;
            at = end;
        }
        return seen;
    }

    engine::test::World world;
    contenttest::BuildFolderTemp work{"nginx-update"};
    contenttest::PackedTree oldTree, newTree;
    std::unique_ptr<NginxServer> nginx;
};

TEST_P(NginxUpdate, UpdatesTheMainAppThenInstallsUpdatesAndRemovesASubApp) {
    const std::string root = "ios/production/4/", subRoot = "ios/production/5/";
    const std::string mainList = ReadFile(newTree.server / root / "mainapp.txt");
    const std::string subList = ReadFile(newTree.server / subRoot / "demo07.txt");
    const std::string unchanged = "mainappraw/pic/cover.png";
    ASSERT_EQ(LuaFramework::Util::md5file((oldTree.source / "mainapp" / unchanged).string()),
              LuaFramework::Util::md5file((newTree.source / "mainapp" / unchanged).string()));

    EXPECT_EQ(RunToEnd([](auto& u) { u.UpdateGame("mainapp", 0); }), "complete:mainapp");
    ExpectFilesOf(mainList, "main app after its update");
    EXPECT_EQ(FileList::ParseLocal(ReadFile(Persistent() / "mainapp.txt")), FileList::ParseServer(mainList));
    // Only what changed came over the wire (the access log names each file once).
    const auto fetched = Requests();
    const auto served = [&](const std::string& path) { return fetched.count("/" + Encoded(root + path)) > 0; };
    EXPECT_TRUE(served("mainapp.txt"));
    EXPECT_TRUE(served("mainappraw/pic/page.png"));
    EXPECT_TRUE(served("mainappraw/pic/new.png"));
    EXPECT_FALSE(served(unchanged));
    EXPECT_FALSE(served("lua/Comm/Util.lua"));
    EXPECT_EQ(RunToEnd([](auto& u) { u.UpdateGame("mainapp", 0); }), "noupdate");

    EXPECT_EQ(RunToEnd([](auto& u) { u.DownloadSonApp("demo07", 5); }), "complete:demo07");
    EXPECT_EQ(ReadFile(Persistent() / "demo07.txt"), subList);
    for (const auto& e : FileList::ParseServer(subList)) {
        if (e.path.rfind("mainappraw/", 0) != 0) continue;  // what the archive holds
        EXPECT_EQ(LuaFramework::Util::md5file((Persistent() / e.path).string()), e.md5) << e.path;
    }
    EXPECT_FALSE(fs::exists(Persistent() / "demo07.zip"));
    // The scripts and the asset bundle come with the sub-app's own update.
    EXPECT_EQ(RunToEnd([](auto& u) { u.UpdateGame("demo07", 5); }), "complete:demo07");
    ExpectFilesOf(subList, "demo07 after its update");
    EXPECT_TRUE(AppUpdateAndDownloader::Instance().IsAppIsInstalled("demo07"));

    AppUpdateAndDownloader::Instance().DeleteApp("demo07");
    EXPECT_FALSE(AppUpdateAndDownloader::Instance().IsAppIsInstalled("demo07"));
    EXPECT_FALSE(fs::exists(Persistent() / "demo07.txt"));
    EXPECT_FALSE(fs::exists(Persistent() / "demo07"));
    ExpectFilesOf(mainList, "main app after demo07 was removed");
}

INSTANTIATE_TEST_SUITE_P(Records, NginxUpdate,
                         ::testing::Values(ServerRecord{"PlainPaths", "/", ""},
                                           ServerRecord{"EncodedSlashAndSuffix", "%2F", "k=v"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
