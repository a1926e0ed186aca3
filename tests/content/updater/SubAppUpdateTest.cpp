// Updating a sub-app: the switch to a whole install above 30 files, the
// server paths without "mainappraw", and the analytics id.

#include <gtest/gtest.h>

#include "tests/content/updater/UpdaterTestSupport.h"

namespace {

using namespace updatertest;

// For "demo07" the first entry is "mainappraw/demo07/f0.png" with "content 0". The number in each
// content gives each file its own digest, so a mix-up between files would be noticed.
Files SubAppFiles(int count, const std::string& app) {
    Files files;
    for (int i = 0; i < count; ++i)
        files.push_back({"mainappraw/" + app + "/f" + std::to_string(i) + ".png", "content " + std::to_string(i)});
    return files;
}

// Thirty is the last count still handled file by file. Nothing is installed beforehand, so each
// published file counts as differing.
TEST(SubAppUpdate, ThirtyDifferingFilesAreFetchedOneByOne) {
    UpdaterBench bench;
    const Files files = SubAppFiles(30, "demo07");
    bench.Publish("demo07", 5, files);

    bench.Updater().UpdateGame("demo07", 5);
    ASSERT_TRUE(bench.RunUntilEnded()) << bench.log.All();
    EXPECT_EQ(bench.outcome.completed, std::vector<std::string>{"demo07"});
    for (const auto& [path, content] : files) {
        EXPECT_EQ(bench.Local(path), content) << path;
        // Served without "mainappraw": below the root at "demo07/...".
        EXPECT_EQ(bench.server.RequestCount(bench.Root("/a/", 5) + path.substr(std::string("mainappraw/").size())), 1u)
            << path;
    }
    // The saved list is one line feed longer than the served text, which is how a list rewritten
    // by the updater differs from an installed one.
    EXPECT_EQ(bench.Local("demo07.txt"), UpdaterBench::ListText(files) + "\n");
    EXPECT_EQ(bench.Events(),
              (std::vector<std::string>{"update_start{sub_app_id=subapp7}", "update_completed{sub_app_id=subapp7}"}));
}

TEST(SubAppUpdate, ThirtyOneDifferingFilesHandOverToTheWholeInstall) {
    UpdaterBench bench;
    const Files files = SubAppFiles(31, "demo07");
    bench.Publish("demo07", 5, files);

    bench.Updater().UpdateGame("demo07", 5);
    // Waits for the log line of the hand-over first, because that comes well before the end. The
    // whole install then carries on by itself and ends in the failure that RunUntilEnded waits
    // for.
    ASSERT_TRUE(bench.RunUntil([&] { return bench.log.Count("OnUpdateResource 4") == 1; })) << bench.log.All();
    // The whole install starts: its own server check, then its start event
    // (the archive itself is missing here, so it ends failed).
    ASSERT_TRUE(bench.RunUntilEnded()) << bench.log.All();
    // One probe belongs to the update check and one to the whole install, which does not reuse the
    // server already found.
    EXPECT_EQ(bench.log.StartingWith("CheckURL:").size(), 2u);
    ASSERT_FALSE(bench.Events().empty());
    // rfind with position 0 looks for the text at the very start only, so a result of 0 means
    // "begins with".
    EXPECT_EQ(bench.Events().front().rfind("download_start{", 0), 0u) << bench.Events().front();
    EXPECT_NE(bench.Events().front().find("sub_app_id=subapp7"), std::string::npos);

    // No file went through the per-file update: no event, nothing stored.
    for (const auto& [path, content] : files)
        EXPECT_EQ(bench.server.RequestCount(bench.Root("/a/", 5) + path.substr(std::string("mainappraw/").size())), 0u)
            << path;
    EXPECT_EQ(bench.log.Count("OnUpdateResource 5"), 0);
    // The key stays empty rather than "yes" or "no", because the per-file update hands over before
    // it stores a decision.
    EXPECT_EQ(bench.Stored("need_update"), "");
    for (const std::string& event : bench.Events()) EXPECT_EQ(event.rfind("update_", 0), std::string::npos) << event;
    EXPECT_EQ(bench.outcome.noUpdate, 0);
}

// Forty files are well above the limit of 30 that makes a sub-app switch, so completing file by
// file shows that the limit does not apply to the main app.
TEST(SubAppUpdate, TheMainAppNeverSwitchesToAWholeInstall) {
    UpdaterBench bench;
    Files files;
    for (int i = 0; i < 40; ++i) files.push_back({"mainapp/f" + std::to_string(i), "x" + std::to_string(i)});
    bench.Publish("mainapp", 4, files);

    bench.Updater().UpdateGame("mainapp", 0);
    ASSERT_TRUE(bench.RunUntilEnded()) << bench.log.All();
    EXPECT_EQ(bench.outcome.completed, std::vector<std::string>{"mainapp"});
    for (const auto& [path, content] : files) EXPECT_EQ(bench.Local(path), content);
}

// The main app's name is returned as it is. For other names the sixth character is appended to
// "subapp": "demo07" gives 7 and "demo12" gives 2, not 12. A name of five characters or fewer has
// no sixth, so nothing is appended.
TEST(SubAppUpdate, SubAppIdReadsTheSixthCharacter) {
    const std::pair<const char*, const char*> cases[] = {
        {"mainapp", "mainapp"}, {"demo07", "subapp7"}, {"demo12", "subapp2"},
        {"demo1", "subapp"},    {"ab", "subapp"},      {"", "subapp"},
    };
    for (const auto& [app, id] : cases) EXPECT_EQ(AppUpdateAndDownloader::SubAppId(app), id) << app;
}

// A name of two characters has no sixth one to read, so both events must carry the bare "subapp"
// and the update must still run to its end.
TEST(SubAppUpdate, AShortSubAppNameUpdatesWithoutTrouble) {
    UpdaterBench bench;
    const Files files = {{"ab/x.txt", "x"}};
    bench.Publish("ab", 2, files);

    bench.Updater().UpdateGame("ab", 2);
    ASSERT_TRUE(bench.RunUntilEnded()) << bench.log.All();
    EXPECT_EQ(bench.outcome.completed, std::vector<std::string>{"ab"});
    EXPECT_EQ(bench.Events(), (std::vector<std::string>{"update_start{sub_app_id=subapp}",
                                                        "update_completed{sub_app_id=subapp}"}));
}

}  // namespace
