// The update check over a persistent data folder that someone tampered
// with: links planted on the way to listed files, files where folders are
// expected and folders where files are expected. Nothing outside the data
// folder is ever written or deleted, and no check reports content as in
// place that is not.

#include <gtest/gtest.h>

#include "tests/content/updater/UpdaterTestSupport.h"

namespace {

using namespace updatertest;

class PlantedTreeTest : public ::testing::Test {
protected:
    // A folder beside the data folder, standing for anything outside the app.
    fs::path Outside() const { return bench.world.DataFolder() / "outside"; }

    UpdaterBench bench;
};

// A listed file's folder is a link to a folder outside. The stale
// temporary copy the check would clear lies outside then: it stays, and
// nothing is fetched into the outside folder.
TEST_F(PlantedTreeTest, ALinkedFolderOnTheWayIsNeverWrittenOrClearedThrough) {
    fs::create_directories(Outside());
    engine::test::WriteFile(Outside() / "a.txt_", "precious");
    engine::test::WriteFile(Outside() / "a.txt", "outside");
    fs::create_directories(bench.Data());
    fs::create_directory_symlink(Outside(), bench.Data() / "sub");
    engine::test::WriteFile(bench.Data() / "mainapp.txt", "sub/a.txt|" + Md5("old") + "\n");
    bench.Publish("mainapp", 4, {{"sub/a.txt", "new"}});

    bench.Updater().UpdateGame("mainapp", 0);
    ASSERT_TRUE(bench.RunUntilEnded()) << bench.log.All();
    bench.world.RunFrames(10);

    EXPECT_EQ(bench.outcome.failed, std::vector<std::string>{"mainapp"});
    EXPECT_EQ(engine::test::ReadFile(Outside() / "a.txt_"), "precious");
    EXPECT_EQ(engine::test::ReadFile(Outside() / "a.txt"), "outside");
    EXPECT_EQ(bench.Local("mainapp.txt"), "sub/a.txt|" + Md5("old") + "\n");
}

// A temporary copy that already has its listed digest goes into place at
// the check. When it cannot (a folder holds the file's name), the check
// must not report that nothing needs updating.
TEST_F(PlantedTreeTest, AReadyCopyThatCannotGoIntoPlaceIsNoSuccess) {
    fs::create_directories(bench.Data() / "m" / "a.txt");  // a folder where the file belongs
    engine::test::WriteFile(bench.Data() / "m" / "a.txt_", "new");
    engine::test::WriteFile(bench.Data() / "mainapp.txt", "m/a.txt|" + Md5("old") + "\n");
    bench.Publish("mainapp", 4, {{"m/a.txt", "new"}});

    bench.Updater().UpdateGame("mainapp", 0);
    ASSERT_TRUE(bench.RunUntilEnded()) << bench.log.All();
    bench.world.RunFrames(10);

    EXPECT_EQ(bench.outcome.noUpdate, 0);
    EXPECT_EQ(bench.outcome.failed, std::vector<std::string>{"mainapp"});
    EXPECT_NE(bench.Stored("update_status"), "success");
    EXPECT_EQ(bench.Local("mainapp.txt"), "m/a.txt|" + Md5("old") + "\n");
    EXPECT_TRUE(fs::is_directory(bench.Data() / "m" / "a.txt"));

    // Once the folder is gone, the next check puts the copy in place.
    fs::remove_all(bench.Data() / "m" / "a.txt");
    engine::test::WriteFile(bench.Data() / "m" / "a.txt_", "new");
    bench.outcome = {};
    bench.Updater().UpdateGame("mainapp", 0);
    ASSERT_TRUE(bench.RunUntilEnded()) << bench.log.All();
    EXPECT_EQ(bench.Local("m/a.txt"), "new");
    EXPECT_FALSE(bench.LocalExists("m/a.txt_"));
}

}  // namespace

namespace {

using namespace updatertest;

// List paths spelt oddly but harmless ("a/./b", "a//b", unicode) arrive at
// the file they name; paths that name a folder rather than a file (a
// trailing "/", a last "." component) are skipped like other unusable
// lines, and the rest of the list arrives.
TEST(OddListPaths, OddSpellingsArriveAndFolderNamesAreSkipped) {
    struct Case {
        std::string path;
        std::string lands;  // where the file lands; "" when the line is skipped
        std::string served = lands;  // where the server has it
    };
    const std::vector<Case> cases = {
        {"m/./a.txt", "m/a.txt"},
        {"m//a.txt", "m/a.txt"},
        {"m/\xc3\xa9t\xc3\xa9/\xe5\x9b\xbe.png", "m/\xc3\xa9t\xc3\xa9/\xe5\x9b\xbe.png"},
        {"m/" + std::string(200, 'x') + "/" + std::string(200, 'y'), "m/" + std::string(200, 'x') + "/" + std::string(200, 'y')},
        // Asked for as listed (the space sent as "%20"), kept under the trimmed name.
        {"m/my picture.png", "m/my picture.png"},
        {"m/t.txt ", "m/t.txt", "m/t.txt "},
        {"m/a/", ""},
        {"m/.", ""},
        {".", ""},
        {"./", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        UpdaterBench bench;
        const std::string root = bench.Root("/a/", 4);
        bench.server.WriteFile(root + "mainapp.zip.txt", Md5("zip") + "|3");
        bench.server.WriteFile(root + "mainapp.txt", c.path + "|" + Md5("odd") + "\ngood.txt|" + Md5("good") + "\n");
        if (!c.lands.empty()) bench.server.WriteFile(root + c.served, "odd");
        bench.server.WriteFile(root + "good.txt", "good");

        bench.Updater().UpdateGame("mainapp", 0);
        ASSERT_TRUE(bench.RunUntilEnded(60.0f)) << bench.log.All();
        bench.world.RunFrames(10);

        EXPECT_EQ(bench.outcome.completed, std::vector<std::string>{"mainapp"});
        EXPECT_EQ(bench.Local("good.txt"), "good");
        if (!c.lands.empty()) {
            EXPECT_EQ(bench.Local(c.lands), "odd");
        }
        EXPECT_FALSE(bench.LocalExists("m/a/_"));
        EXPECT_FALSE(bench.LocalExists("._"));
        EXPECT_FALSE(bench.LocalExists("m/._"));
    }
}

}  // namespace

namespace {

using namespace updatertest;

// A folder where the app's list belongs: the files arrive, but the list
// cannot be saved, and the update says so instead of completing.
TEST(PlantedListFolder, AListThatCannotBeSavedFailsTheUpdate) {
    UpdaterBench bench;
    fs::create_directories(bench.Data() / "mainapp.txt" / "x");
    bench.Publish("mainapp", 4, {{"lua/main.lua", "print('new')"}});

    bench.Updater().UpdateGame("mainapp", 0);
    ASSERT_TRUE(bench.RunUntilEnded()) << bench.log.All();
    bench.world.RunFrames(10);

    EXPECT_TRUE(bench.outcome.completed.empty());
    EXPECT_EQ(bench.outcome.failed, std::vector<std::string>{"mainapp"});
    EXPECT_EQ(bench.Stored("update_status"), "failed");
    const std::vector<std::string> events = bench.Events();
    EXPECT_EQ(std::count_if(events.begin(), events.end(), [](const std::string& e) { return e.rfind("update_fail", 0) == 0; }), 1);
    EXPECT_EQ(std::count_if(events.begin(), events.end(), [](const std::string& e) { return e.rfind("update_completed", 0) == 0; }), 0);
    EXPECT_TRUE(fs::is_directory(bench.Data() / "mainapp.txt"));
}

}  // namespace
