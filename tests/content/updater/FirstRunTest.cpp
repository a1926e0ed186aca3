// First-run extraction of the packaged main-app content, from a plain
// package folder (desktop) and through the web client (Android profile).

#include <gtest/gtest.h>

#include "engine/prefs/Prefs.h"
#include "tests/content/unzip/TestZip.h"
#include "tests/content/updater/UpdaterTestSupport.h"

namespace {

using namespace updatertest;

// One file for each of the three archives, so a skipped or failed archive shows up as exactly one
// missing file.
const Files kPackaged = {{"lua/main.lua", "print('packaged')"},
                         {"mainapp/b.bndl", "bundle"},
                         {"mainappraw/pics/a.png", "png"}};
// In the order in which the updater copies them; the first test compares its log with this array
// index by index.
const char* const kArchives[] = {"lua.zip", "mainapp.zip", "mainappraw.zip"};

// The package content folder: the list and the three archives, each with
// the files of its folder.
void WritePackage(UpdaterBench& bench, const Files& files, const std::string& skipArchive = "") {
    // The list names all files even when an archive is left out below, so the package then
    // promises content it does not hold.
    engine::test::WriteFile(bench.package / "mainapp.txt", UpdaterBench::ListText(files));
    std::map<std::string, std::vector<ziptest::ZipEntry>> archives;
    for (const auto& [path, content] : files) {
        const std::string folder = path.substr(0, path.find('/'));
        // Whole folder names are compared, because "mainapp" is also the start of "mainappraw".
        // Folders other than the two named go into mainapp.zip.
        const std::string archive = folder == "lua" ? "lua.zip" : folder == "mainappraw" ? "mainappraw.zip" : "mainapp.zip";
        // Entries keep their full path, so "lua/main.lua" unpacks to the right place from the root
        // of the data folder.
        archives[archive].push_back({path, content});
    }
    for (const auto& [name, entries] : archives)
        if (name != skipArchive) ziptest::WriteZip(bench.package / name, entries);
}

BenchOptions Profile(engine::DeviceProfile profile, int resVersion = 1) {
    BenchOptions options;
    options.profile = profile;
    options.resVersion = resVersion;
    return options;
}

// Each test runs once per device profile, as the package is read differently on each.
class FirstRun : public ::testing::TestWithParam<engine::DeviceProfile> {};

TEST_P(FirstRun, ExtractsTheThreeArchivesThenWritesBothMarkers) {
    UpdaterBench bench(Profile(GetParam(), 7));
    WritePackage(bench, kPackaged);

    bench.Updater().InitGame();
    ASSERT_TRUE(bench.RunUntilEnded(60)) << bench.log.All();

    EXPECT_EQ(bench.outcome.completed, std::vector<std::string>{"mainapp"});
    for (const auto& [path, content] : kPackaged) EXPECT_EQ(bench.Local(path), content) << path;
    // The archives are copied into the data folder first and have to be removed once extracted.
    for (const char* archive : kArchives) EXPECT_FALSE(bench.LocalExists(archive)) << archive;
    EXPECT_EQ(bench.Local("mainapp.txt"), UpdaterBench::ListText(kPackaged));
    engine::Prefs::Reload();  // what was saved, not what sits in memory
    EXPECT_EQ(engine::Prefs::GetInt("MiniVersion", -1), 7);

    const auto copies = bench.log.StartingWith("CopyFile: ");
    // Asserted and not merely expected, since the loop below indexes three elements.
    ASSERT_EQ(copies.size(), 3u);
    const bool android = GetParam() == engine::DeviceProfile::Android;
    for (int i = 0; i < 3; ++i) {
        const std::string source = (android ? "file://" : "") + bench.package.string() + "/" + kArchives[i];
        EXPECT_EQ(copies[i].text, "CopyFile: " + source);
    }
}

TEST_P(FirstRun, AMissingArchiveIsSkippedAndTheRestStillExtracted) {
    UpdaterBench bench(Profile(GetParam()));
    WritePackage(bench, kPackaged, "mainapp.zip");

    bench.Updater().InitGame();
    ASSERT_TRUE(bench.RunUntilEnded(60)) << bench.log.All();
    EXPECT_EQ(bench.outcome.completed, std::vector<std::string>{"mainapp"});
    EXPECT_EQ(bench.Local("lua/main.lua"), "print('packaged')");
    EXPECT_EQ(bench.Local("mainappraw/pics/a.png"), "png");
    EXPECT_FALSE(bench.LocalExists("mainapp/b.bndl"));
    EXPECT_FALSE(bench.LocalExists("mainapp.zip"));
    // Both markers are written although one archive was missing, so the gap does not make the next
    // launch extract everything again.
    EXPECT_EQ(engine::Prefs::GetInt("MiniVersion", -1), 1);
    EXPECT_TRUE(bench.LocalExists("mainapp.txt"));
}

TEST_P(FirstRun, WithoutThePackagedListNothingIsExtractedOrReported) {
    UpdaterBench bench(Profile(GetParam()));
    WritePackage(bench, kPackaged);
    std::filesystem::remove(bench.package / "mainapp.txt");

    bench.Updater().InitGame();
    // The condition is never met, so this runs for the full time and gives a late report the
    // chance to show up.
    bench.RunUntil([] { return false; }, 3.0f);
    EXPECT_FALSE(bench.outcome.Ended());
    EXPECT_FALSE(bench.LocalExists("lua/main.lua"));
    EXPECT_FALSE(bench.LocalExists("mainapp.txt"));
    EXPECT_FALSE(engine::Prefs::HasKey("MiniVersion"));
    EXPECT_TRUE(bench.log.StartingWith("CopyFile: ").empty());
}

INSTANTIATE_TEST_SUITE_P(Profiles, FirstRun,
                         ::testing::Values(engine::DeviceProfile::Desktop, engine::DeviceProfile::Android),
                         [](const auto& info) { return std::string(engine::DeviceProfileName(info.param)); });

// Whether a launch extracts, from the markers the last one left.
struct LaunchCase {
    // Also the suffix of the generated test name, so it has to be unique and made of letters and
    // digits.
    const char* name;
    int resVersion;
    // Without a value the key is not stored at all, which differs from storing 0.
    std::optional<int> miniVersion;  // stored before the launch
    bool listPresent;
    bool extracts;
};
// Found by GoogleTest through the argument's type; failures then print the case's name in place of
// its raw bytes.
void PrintTo(const LaunchCase& c, std::ostream* os) { *os << c.name; }
class Launch : public ::testing::TestWithParam<LaunchCase> {};

TEST_P(Launch, ExtractsOnlyWhenTheMarkersDoNotMatch) {
    const LaunchCase& c = GetParam();
    UpdaterBench bench(Profile(engine::DeviceProfile::Desktop, c.resVersion));
    WritePackage(bench, kPackaged);
    // Content a later update brought.
    const Files downloaded = {{"lua/main.lua", "print('downloaded')"}};
    // Both branches leave the downloaded script in place; they differ in whether the local list,
    // one of the two markers, exists beside it.
    if (c.listPresent) bench.Install("mainapp", downloaded);
    else engine::test::WriteFile(bench.Data() / "lua/main.lua", "print('downloaded')");
    if (c.miniVersion) {
        engine::Prefs::SetInt("MiniVersion", *c.miniVersion);
        engine::Prefs::Save();
    }

    bench.Updater().InitGame();
    if (!c.extracts) {
        // Reported within the call, in the task's first step.
        EXPECT_EQ(bench.outcome.completed, std::vector<std::string>{"mainapp"});
        // Frames after the report would reveal a second one or an extraction that started late.
        bench.world.RunFrames(30);
        EXPECT_EQ(bench.outcome.completed.size(), 1u);
        EXPECT_TRUE(bench.log.StartingWith("CopyFile: ").empty());
        EXPECT_EQ(bench.Local("lua/main.lua"), "print('downloaded')");
        return;
    }
    // Extraction takes several frames, so nothing may be reported before the first of them has
    // run.
    EXPECT_TRUE(bench.outcome.completed.empty());
    ASSERT_TRUE(bench.RunUntilEnded(60)) << bench.log.All();
    EXPECT_EQ(bench.outcome.completed, std::vector<std::string>{"mainapp"});
    EXPECT_EQ(bench.Local("lua/main.lua"), "print('packaged')");
    EXPECT_EQ(bench.Local("mainapp.txt"), UpdaterBench::ListText(kPackaged));
    EXPECT_EQ(engine::Prefs::GetInt("MiniVersion", -1), c.resVersion);
}

// A launch skips extraction only if the list is there and MiniVersion equals resVersion, a missing
// MiniVersion behaving like 0. So 3 stored against 3 skips, 0 with nothing stored skips, 4 against
// 3 extracts, and a missing list extracts even when the versions agree.
INSTANTIATE_TEST_SUITE_P(
    Cases, Launch,
    ::testing::Values(LaunchCase{"SecondLaunchSameResVersion", 3, 3, true, false},
                      LaunchCase{"ResVersionZeroWithoutMiniVersion", 0, std::nullopt, true, false},
                      LaunchCase{"FirstLaunch", 3, std::nullopt, false, true},
                      LaunchCase{"ListDeletedByTheUser", 3, 3, false, true},
                      LaunchCase{"NewBuildExtractsOverDownloadedContent", 4, 3, true, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(InitSubApp, ReportsAllSubAppAtOnce) {
    UpdaterBench bench;
    bench.Updater().InitSubApp();
    // No frame has run by now, so the report has to come from within the call itself.
    EXPECT_EQ(bench.outcome.completed, std::vector<std::string>{"AllSubApp"});
}

}  // namespace

namespace {

using namespace updatertest;

// A data folder with links planted where the extraction writes - a content
// folder and an archive's copy leading outside: nothing outside is written
// or removed, the other archives are extracted, and the launch goes on.
TEST(FirstRunPlanted, LinksOutOfTheDataFolderAreNeverWrittenThrough) {
    UpdaterBench bench(Profile(engine::DeviceProfile::Android));
    WritePackage(bench, kPackaged);
    const fs::path outside = bench.world.DataFolder() / "outside";
    fs::create_directories(outside);
    engine::test::WriteFile(outside / "kept.txt", "kept");
    fs::create_directories(bench.Data());
    // Extracting lua.zip would send main.lua through this link into the outside folder, so that
    // archive's content has to be refused.
    fs::create_directory_symlink(outside, bench.Data() / "lua");
    // Here the link sits where the archive's copy is written. Following it would overwrite
    // kept.txt with zip data, yet mainapp.zip must still be extracted, as the bundle check below
    // shows.
    fs::create_symlink(outside / "kept.txt", bench.Data() / "mainapp.zip");

    bench.Updater().InitGame();
    ASSERT_TRUE(bench.RunUntilEnded(60)) << bench.log.All();

    EXPECT_EQ(bench.outcome.completed, std::vector<std::string>{"mainapp"});
    std::vector<std::string> there;
    for (const auto& entry : fs::directory_iterator(outside)) there.push_back(entry.path().filename().string());
    EXPECT_EQ(there, std::vector<std::string>{"kept.txt"});
    EXPECT_EQ(engine::test::ReadFile(outside / "kept.txt"), "kept");
    EXPECT_EQ(bench.Local("mainapp/b.bndl"), "bundle");
    EXPECT_EQ(bench.Local("mainappraw/pics/a.png"), "png");
    // The list is written even though the lua content was refused, so one bad folder does not
    // block the launch.
    EXPECT_EQ(bench.Local("mainapp.txt"), UpdaterBench::ListText(kPackaged));
}

}  // namespace
