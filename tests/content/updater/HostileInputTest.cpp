// The update check fed what a hostile or broken server or script may send:
// app names that are paths, list lines that try to leave the data folder,
// and listeners that tear the updater down while it reports.

#include <gtest/gtest.h>

#include "engine/core/SceneObject.h"
#include "tests/content/updater/UpdaterTestSupport.h"

namespace {

using namespace updatertest;

// Every regular file below `folder`, relative to it, in order.
std::vector<std::string> FilesBelow(const fs::path& folder) {
    std::vector<std::string> files;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (it->is_regular_file()) files.push_back(fs::relative(it->path(), folder).string());
    std::sort(files.begin(), files.end());
    return files;
}

class HostileInputTest : public ::testing::Test {
protected:
    // Everything in the bench's folder that lies outside the data folder,
    // the served tree and the package.
    std::vector<std::string> WrittenOutside() const {
        std::vector<std::string> outside;
        for (const std::string& file : FilesBelow(bench.world.DataFolder())) {
            if (file.rfind("persistent/", 0) == 0 || file.rfind("www/", 0) == 0 || file.rfind("package/", 0) == 0 ||
                file.rfind("cache/", 0) == 0)
                continue;
            outside.push_back(file);
        }
        return outside;
    }

    UpdaterBench bench;
};

// A sub-app name becomes the name of its list in the data folder: one that
// climbs out must never get a list written for it, whatever the server says.
TEST_F(HostileInputTest, AnAppNameThatIsAPathUpdatesNothing) {
    const Files files = {{"x/one.txt", "one"}};
    for (const char* name : {"../escaped", "sub/../../escaped", "sub/x"}) {
        SCOPED_TRACE(name);
        bench.outcome = {};
        // Answer wherever the requests land once their dot segments are resolved.
        for (const std::string& root : {bench.Root("/a/", 5), std::string("/a/android/production/"),
                                       std::string("/a/android/production/5/sub/"), std::string("/a/android/")}) {
            bench.server.WriteFile(root + "escaped.zip.txt", Md5("zip") + "|3");
            bench.server.WriteFile(root + "escaped.txt", UpdaterBench::ListText(files));
            bench.server.WriteFile(root + "x.zip.txt", Md5("zip") + "|3");
            bench.server.WriteFile(root + "x.txt", UpdaterBench::ListText(files));
        }
        bench.server.WriteFile(bench.Root("/a/", 5) + "x/one.txt", "one");

        bench.Updater().UpdateGame(name, 5);
        ASSERT_TRUE(bench.RunUntilEnded(60.0f)) << bench.log.All();

        EXPECT_EQ(bench.outcome.failed, std::vector<std::string>{name});
        EXPECT_TRUE(bench.outcome.completed.empty());
        EXPECT_EQ(WrittenOutside(), std::vector<std::string>{});
        EXPECT_FALSE(bench.LocalExists("sub"));
    }
}

// List lines that would write outside the data folder (or onto it) are
// skipped; the good lines around them are fetched as usual.
TEST_F(HostileInputTest, HostileListLinesAreSkippedAndTheRestArrives) {
    const std::string digest = Md5("x");
    const std::vector<std::string> hostile = {
        "../up.txt|" + digest,
        "lua/../../up.txt|" + digest,
        "/abs.txt|" + digest,
        "..\\up.txt|" + digest,
        "C:up.txt|" + digest,
        "c:/up.txt|" + digest,
        std::string("a\0b|", 4) + digest,
        "a\x01" "b|" + digest,
        "|" + digest,
        "   |" + digest,
        " ../up.txt |" + digest,
        "..|" + digest,
        std::string(100000, 'l'),  // a very long line without "|"
        "../" + std::string(5000, 'p') + "|" + digest,
        "no bar at all",
        "ab",
    };
    std::string list;
    for (const std::string& line : hostile) list += line + "\n";
    list += "good/a.txt|" + Md5("a") + "\r\n";  // a CR before the LF does no harm
    list += "good/b.txt|" + Md5("b");            // nor a last line without one
    const std::string root = bench.Root("/a/", 4);
    bench.server.WriteFile(root + "mainapp.zip.txt", Md5("zip") + "|3");
    bench.server.WriteFile(root + "mainapp.txt", list);
    bench.server.WriteFile(root + "good/a.txt", "a");
    bench.server.WriteFile(root + "good/b.txt", "b");
    bench.server.WriteFile("/up.txt", "x");
    bench.server.WriteFile("/a/up.txt", "x");
    bench.server.WriteFile("/a/android/up.txt", "x");

    bench.Updater().UpdateGame("mainapp", 0);
    ASSERT_TRUE(bench.RunUntilEnded()) << bench.log.All();

    EXPECT_EQ(bench.outcome.completed, std::vector<std::string>{"mainapp"});
    EXPECT_EQ(bench.Local("good/a.txt"), "a");
    EXPECT_EQ(bench.Local("good/b.txt"), "b");
    std::vector<std::string> written = FilesBelow(bench.Data());
    std::erase_if(written, [](const std::string& file) { return file.rfind("data.db", 0) == 0; });
    EXPECT_EQ(written, (std::vector<std::string>{"good/a.txt", "good/b.txt", "mainapp.txt"}));
    EXPECT_EQ(WrittenOutside(), std::vector<std::string>{});
    EXPECT_GE(bench.log.StartingWith("AppUpdateAndDownload>> file list path refused").size(), 10u);
}

// An empty list, and a very large one of refused lines, end quickly with
// nothing to do and leave the local list alone.
TEST_F(HostileInputTest, EmptyAndHugeListsFindNothingToDo) {
    bench.Install("mainapp", {{"lua/main.lua", "print('old')"}});
    const std::string root = bench.Root("/a/", 4);
    bench.server.WriteFile(root + "mainapp.zip.txt", Md5("zip") + "|3");
    std::string huge;
    while (huge.size() < (8u << 20)) huge += "../../" + std::to_string(huge.size()) + "|" + Md5("x") + "\n";
    for (const std::string& text : {std::string(), huge}) {
        SCOPED_TRACE(text.size());
        bench.outcome = {};
        bench.server.WriteFile(root + "mainapp.txt", text);
        bench.Updater().UpdateGame("mainapp", 0);
        ASSERT_TRUE(bench.RunUntilEnded(60.0f)) << bench.log.All();
        EXPECT_EQ(bench.outcome.noUpdate, 1);
        EXPECT_EQ(bench.Local("mainapp.txt"), UpdaterBench::ListText({{"lua/main.lua", "print('old')"}}));
        EXPECT_EQ(bench.Local("lua/main.lua"), "print('old')");
    }
}

// Listeners that destroy the updater's scene object while it reports: the
// updater goes, nothing crashes, and a new updater converges.
TEST_F(HostileInputTest, AListenerThatDestroysTheUpdaterMidOperation) {
    Files many;
    for (int i = 0; i < 12; ++i) many.push_back({"mainapp/f" + std::to_string(i), std::string(40000, 'a' + i)});
    bench.Install("mainapp", {{"lua/main.lua", "print('old')"}});
    bench.Publish("mainapp", 4, many);

    for (const char* when : {"progress", "fail", "complete", "noupdate"}) {
        SCOPED_TRACE(when);
        const std::string moment = when;
        bench.outcome = {};
        // The old list again: every file is fetched anew, except for the last check.
        if (moment != "noupdate") bench.Install("mainapp", {{"lua/main.lua", "print('old')"}});
        if (moment == "fail") bench.server.SetFault(bench.Root("/a/", 4) + "mainapp/f3", engine::test::HttpFault().Status(500));
        AppUpdateAndDownloader& updater = bench.Updater();
        bool destroyed = false;
        auto destroy = [&] {
            if (destroyed) return;
            destroyed = true;
            engine::DestroyImmediate(&updater.GetSceneObject());
        };
        if (moment == "progress") updater.OnProgress = [&](float) { destroy(); };
        if (moment == "fail") updater.OnFail = [&](std::string) { destroy(); };
        if (moment == "complete") updater.OnComplete = [&](std::string) { destroy(); };
        if (moment == "noupdate") updater.OnNoUpdate = [&] { destroy(); };
        updater.UpdateGame("mainapp", 0);
        ASSERT_TRUE(bench.RunUntil([&] { return destroyed; }, 60.0f)) << bench.log.All();
        bench.world.RunFrames(120);
        EXPECT_FALSE(AppUpdateAndDownloader::IsInited());
        bench.server.ClearFaults();
    }

    // The completing run and the check after it: the content is the server's.
    for (const auto& [path, content] : many) EXPECT_EQ(bench.Local(path), content) << path;
    EXPECT_EQ(bench.log.StartingWith("AppUpdateAndDownload>> cannot").size(), 0u);
}

}  // namespace

namespace {

using namespace updatertest;

// Listeners that cancel or restart the update from inside the group's
// progress (called while a downloaded file is being reported) or its
// completion: nothing crashes, and the next check converges.
TEST(HostileListeners, CancelOrRestartFromInsideTheGroupsReports) {
    Files many;
    for (int i = 0; i < 12; ++i) many.push_back({"mainapp/f" + std::to_string(i), std::string(30000, 'a' + i)});
    for (const char* act : {"cancel on progress", "restart on progress", "delete on progress", "cancel on complete"}) {
        SCOPED_TRACE(act);
        const std::string what = act;
        UpdaterBench bench;
        bench.Install("mainapp", {{"lua/main.lua", "print('old')"}});
        bench.Publish("mainapp", 4, many);
        AppUpdateAndDownloader& updater = bench.Updater();
        int calls = 0;
        auto react = [&] {
            if (calls++ > 0) return;
            if (what.rfind("cancel", 0) == 0) updater.CancelDownload();
            if (what.rfind("restart", 0) == 0) updater.UpdateGame("mainapp", 0);
            if (what.rfind("delete", 0) == 0) updater.DeleteApp("mainapp");
        };
        if (what.find("progress") != std::string::npos) {
            updater.OnProgress = [&](float) { react(); };
        } else {
            updater.OnComplete = [&](std::string) { react(); };
        }
        updater.UpdateGame("mainapp", 0);
        bench.RunUntil([&] { return calls > 0; }, 60.0f);
        bench.world.RunFrames(120);
        EXPECT_GT(calls, 0);

        bench.outcome = {};
        bench.Updater().UpdateGame("mainapp", 0);
        ASSERT_TRUE(bench.RunUntil([&] { return bench.outcome.Ended(); }, 120.0f)) << bench.log.All();
        for (const auto& [path, content] : many) EXPECT_EQ(bench.Local(path), content) << path;
    }
}

// Lists whose paths meet. The same path twice is fetched as usual. A path
// that is another one's temporary name ("x" and "x_") cannot be fetched
// without one file taking the other's place (a completion once reported
// "x" holding the content of "x_", and "x_" gone): such a list fails the
// update, and the local files stay as they were.
TEST(HostileListPaths, PathsThatMeetNeverCorruptTheContent) {
    const struct {
        const char* label;
        Files files;
        bool clash;
    } cases[] = {
        {"same path twice", {{"m/a.txt", "one"}, {"m/a.txt", "one"}}, false},
        {"file then its temporary's name", {{"m/a", "file"}, {"m/a_", "temporary-named"}}, true},
        {"temporary's name then file", {{"m/a_", "temporary-named"}, {"m/a", "file"}}, true},
        {"after trimming", {{"m/a ", "file"}, {" m/a_", "temporary-named"}}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        UpdaterBench bench;
        // An earlier list named only the file with the underscore.
        bench.Install("mainapp", {{"m/a_", "installed"}});
        bench.Publish("mainapp", 4, c.files);
        for (int run = 0; run < 2; ++run) {
            SCOPED_TRACE(run);
            bench.outcome = {};
            bench.Updater().UpdateGame("mainapp", 0);
            ASSERT_TRUE(bench.RunUntilEnded(60.0f)) << bench.log.All();
            if (c.clash) {
                EXPECT_EQ(bench.outcome.failed, std::vector<std::string>{"mainapp"});
                EXPECT_EQ(bench.Local("m/a_"), "installed");
                EXPECT_FALSE(bench.LocalExists("m/a"));
                EXPECT_EQ(bench.Local("mainapp.txt"), UpdaterBench::ListText({{"m/a_", "installed"}}));
                EXPECT_EQ(bench.Stored("update_status"), "failed");
                EXPECT_EQ(bench.log.StartingWith("AppUpdateAndDownload>> file list names both").size(),
                          static_cast<std::size_t>(run + 1));
            } else {
                EXPECT_TRUE(bench.outcome.failed.empty());
                for (const auto& [path, content] : c.files) EXPECT_EQ(bench.Local(path), content) << path;
            }
        }
    }
}

}  // namespace

namespace {

using namespace updatertest;

// The key-value store lives in the data folder beside the content: a list
// that names it (or its journal files) must not replace it.
TEST(HostileListPaths, AListNeverReplacesTheKeyValueStore) {
    UpdaterBench bench;
    SQLiteExtension::SQLite::Instance().SetValue("parents", "gate", "kept");
    const Files files = {{"data.db", "EVIL"}, {"data.db-wal", "EVIL"}, {"data.db-journal", "EVIL"},
                         {"lua/main.lua", "print('new')"}};
    bench.Publish("mainapp", 4, files);

    bench.Updater().UpdateGame("mainapp", 0);
    ASSERT_TRUE(bench.RunUntilEnded()) << bench.log.All();

    EXPECT_EQ(bench.Local("lua/main.lua"), "print('new')");
    EXPECT_NE(bench.Local("data.db"), "EVIL");
    EXPECT_NE(bench.Local("data.db-journal"), "EVIL");
    SQLiteExtension::SQLite::ResetInstance();
    EXPECT_EQ(SQLiteExtension::SQLite::Instance().GetValue("parents", "gate", "").value_or(""), "kept");
}

}  // namespace

namespace {

using namespace updatertest;
using engine::test::HttpFault;

// One listed file answered badly in every way a server or proxy may: a
// whole and right file completes the update; anything else fails it, and
// the old file stays in place with no copy or oversized file left.
TEST(HostileServerAnswers, AListedFileAnsweredBadly) {
    const std::string content(200000, 'n');
    const struct {
        const char* label;
        HttpFault fault;
        bool completes;
    } cases[] = {
        {"redirect to the right file", HttpFault().RedirectTo("/elsewhere/right.bin"), true},
        {"redirect to another file", HttpFault().RedirectTo("/elsewhere/wrong.bin"), false},
        {"redirect loop", HttpFault().RedirectTo("/a/android/production/4/mainapp/big.bin"), false},
        {"redirect to a local file", HttpFault().RedirectTo("file:///etc/passwd"), false},
        {"500", HttpFault().Status(500, std::string(200000, 'n')), false},
        {"chunked", HttpFault().Chunked(), true},
        {"trickled", HttpFault().Trickle(20000, std::chrono::milliseconds(2)), true},
        {"cut off", HttpFault().CutAfter(1000), false},
        {"reset", HttpFault().ResetAfter(1000), false},
        {"announced longer", HttpFault().AnnounceLength(300000), false},
        {"announced shorter", HttpFault().AnnounceLength(1000), false},
        {"short without a length", HttpFault().ShortBodyWithoutLength(1000), false},
        {"gzip bomb", HttpFault().CompressedBomb(64u << 20), false},
        {"huge header", HttpFault().HugeHeader(1u << 20), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        UpdaterBench bench;
        bench.Install("mainapp", {{"mainapp/big.bin", "old"}});
        bench.Publish("mainapp", 4, {{"mainapp/big.bin", content}});
        bench.server.WriteFile("/elsewhere/right.bin", content);
        bench.server.WriteFile("/elsewhere/wrong.bin", "wrong");
        bench.server.SetFault(bench.Root("/a/", 4) + "mainapp/big.bin", c.fault);

        bench.Updater().UpdateGame("mainapp", 0);
        ASSERT_TRUE(bench.RunUntilEnded(120.0f)) << bench.log.All();
        bench.world.RunFrames(10);

        EXPECT_EQ(bench.outcome.completed.size(), c.completes ? 1u : 0u);
        EXPECT_EQ(bench.outcome.failed.size(), c.completes ? 0u : 1u);
        EXPECT_EQ(bench.Local("mainapp/big.bin"), c.completes ? content : "old");
        EXPECT_FALSE(bench.LocalExists("mainapp/big.bin_"));
    }
}

}  // namespace
