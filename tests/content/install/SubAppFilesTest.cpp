// Name rules, removal and the installed test of sub-apps, the progress
// mapping of multi-archive installs and the reading of archive descriptions.

#include <gtest/gtest.h>

#include "content/AppBackgroundDownload.h"
#include "content/AppUpdateAndDownloader.h"
#include "content/ArchiveFetch.h"
#include "content/SubAppFiles.h"
#include "tests/content/install/InstallTestSupport.h"

using installtest::InstallWorld;
namespace fs = std::filesystem;

namespace {

// One row feeds both id readers, whose results part where the fifth character matters: "demo12"
// installs as "subapp2" but is pre-cached as "subapp12".
struct IdCase {
    const char* app;
    const char* install;   // "subapp" + sixth character
    const char* precache;  // "subapp" + fifth and sixth as a number
};

// A missing character adds nothing: "demo1" has no sixth one, so the install id stays "subapp"
// while the pre-cache id becomes "subapp1". Digits are read as a number, so "07" gives 7 and "00"
// gives 0, while "xy" is no number and is appended as text.
TEST(SubAppIds, InstallAndPrecacheReadTheirCharacters) {
    const IdCase cases[] = {
        {"demo07", "subapp7", "subapp7"}, {"demo12", "subapp2", "subapp12"}, {"demo00x", "subapp0", "subapp0"},
        {"demo1", "subapp", "subapp1"},   {"demo", "subapp", "subapp"},      {"ab", "subapp", "subapp"},
        {"", "subapp", "subapp"},         {"demoxy", "subappy", "subappxy"}, {"demo-1", "subapp1", "subapp-1"},
    };
    for (const IdCase& c : cases) {
        EXPECT_EQ(AppUpdateAndDownloader::SubAppId(c.app), c.install) << c.app;
        EXPECT_EQ(AppBackgroundDownload::SubAppId(c.app), c.precache) << c.app;
    }
    // The main app keeps its own name. Read by its fifth and sixth characters it would come out as
    // "subappap".
    EXPECT_EQ(AppBackgroundDownload::SubAppId("mainapp"), "mainapp");
}

TEST(ArchiveSteps, ProgressSpansFollowTheTable) {
    struct Row {
        int total, step;
        float par1, par2;
    };
    const Row rows[] = {
        {1, 1, 0, 1},     {1, 7, 0, 1},     {3, 1, 0, 0.1f},  {3, 2, 0.1f, 0.4f}, {3, 3, 0.5f, 0.4f},
        {3, 4, 0, 0},     {2, 1, 0, 0.4f},  {2, 2, 0.5f, 0.4f}, {2, 3, 0.5f, 0.4f}, {2, 0, 0, 0},
        {0, 1, 0, 0.4f},  {5, 4, 0, 0},
    };
    for (const Row& r : rows) {
        const ArchiveFetch::Span span = ArchiveFetch::StepSpan(r.step, r.total);
        // Values such as 0.1f have no exact binary form, so the comparison allows a few units in
        // the last place. A failure prints total and step, for example "3/2".
        EXPECT_FLOAT_EQ(span.par1, r.par1) << r.total << "/" << r.step;
        EXPECT_FLOAT_EQ(span.par2, r.par2) << r.total << "/" << r.step;
    }
}

// The number of fields is judged first: one or three fields are None, as if no description were
// there. Two fields with a bad digest or size are Unreadable, so "abc|12" fails on its short
// digest and "|99999999999" on a size that is too large.
TEST(ArchiveDescriptions, KindsOfText) {
    using Kind = ArchiveFetch::DescriptionKind;
    const std::string md5 = "0123456789abcdef0123456789abcdef";
    const std::pair<std::string, Kind> cases[] = {
        {md5 + "|12", Kind::Readable},   {md5 + "|12\r\n", Kind::Readable}, {md5, Kind::None},
        {"", Kind::None},                {md5 + "|1|2", Kind::None},       {md5 + "|twelve", Kind::Unreadable},
        {md5 + "|", Kind::Unreadable},   {md5 + "|-1", Kind::Unreadable},  {md5 + "|99999999999", Kind::Unreadable},
        {"abc|12", Kind::Unreadable},    {"|12", Kind::Unreadable},
    };
    for (const auto& [text, kind] : cases) {
        // Made anew for each row, so a description left by an earlier text cannot pass for the
        // result of this one.
        std::optional<ArchiveDescription> description;
        EXPECT_EQ(ArchiveFetch::ReadDescription(text, description), kind) << text;
        EXPECT_EQ(description.has_value(), kind == Kind::Readable) << text;
    }
    std::optional<ArchiveDescription> description;
    ArchiveFetch::ReadDescription(md5 + "|12", description);
    EXPECT_EQ(description->size, 12);
}

// A data folder with two sub-apps, shared main-app files and a folder beside it.
class DeleteAppTest : public ::testing::Test {
protected:
    InstallWorld w;
    // A sibling of the data folder, so "../outside" leads here from inside it. The initializer
    // calls w.Data(), and members are built in declaration order, so w has to stay above this
    // line.
    fs::path outside = w.Data().parent_path() / "outside";

    // Both sub-apps get the same set of files, so demo08 shows whether removing demo07 reaches too
    // far. An app owns a list, a folder, a "raw" folder and three archives.
    void SetUp() override {
        for (const char* app : {"demo07", "demo08"}) {
            const std::string a = app;
            downloadtest::WriteFile(w.Data() / (a + ".txt"), "list");
            downloadtest::WriteFile(w.Data() / a / "lua" / "main.lua", "x");
            downloadtest::WriteFile(w.Data() / (a + "raw") / "pic.png", "x");
            // These files are about the sub-app but lie in the main app's "mainappraw/", so a
            // removal has to leave them.
            downloadtest::WriteFile(w.Data() / "mainappraw" / a / "a.png", "x");
            for (const std::string& zip : {a + ".zip", a + "lua.zip", a + "raw.zip"})
                downloadtest::WriteFile(w.Data() / zip, "zip");
        }
        downloadtest::WriteFile(w.Data() / "data.db", "db");
        downloadtest::WriteFile(w.Data() / "mainapp.txt", "list");
        downloadtest::WriteFile(outside / "keep.txt", "keep");
    }
};

TEST_F(DeleteAppTest, RemovesExactlyTheAppsFiles) {
    const auto before = ziptest::Tree(w.Data());
    // The capital D is deliberate: the files on disk are named "demo07", so the name has to be
    // lowered before paths are built from it.
    AppUpdateAndDownloader::Instance().DeleteApp("Demo07");
    const auto after = ziptest::Tree(w.Data());

    std::vector<std::string> removed;
    // Both listings must be sorted, here and for std::includes below, or the results mean nothing.
    // Folders count as entries of their own, which is why "demo07/lua" is expected beside the file
    // in it.
    std::set_difference(before.begin(), before.end(), after.begin(), after.end(), std::back_inserter(removed));
    EXPECT_EQ(removed, (std::vector<std::string>{"demo07", "demo07.txt", "demo07.zip", "demo07/lua",
                                                 "demo07/lua/main.lua", "demo07lua.zip", "demo07raw",
                                                 "demo07raw.zip", "demo07raw/pic.png"}));
    // The difference above shows what went away; this shows that the removal left nothing new
    // behind.
    EXPECT_TRUE(std::includes(before.begin(), before.end(), after.begin(), after.end()));
    EXPECT_TRUE(fs::exists(w.Data() / "mainappraw" / "demo07" / "a.png"));
}

TEST_F(DeleteAppTest, NamesThatAreNoSubAppRemoveNothing) {
    // Listed from the parent folder, so a name that climbs out of the data folder, such as
    // "../outside", would show its damage too.
    const auto before = ziptest::Tree(w.Data().parent_path());
    // Nor do the names of the key-value store and of the main app, whose
    // "mainappraw/" holds every installed sub-app's files.
    for (const char* name : {"", "../outside", "..", "a/b", "demo07/../demo08", "/", "demo07\\x", ".", "data.db",
                             "Data.DB", "data.db-journal", "mainapp", "MainApp", "mainappraw"}) {
        AppUpdateAndDownloader::Instance().DeleteApp(name);
        EXPECT_EQ(ziptest::Tree(w.Data().parent_path()), before) << '"' << name << '"';
    }
    // The store is read back as well, so its content and not just its place is known to be
    // unchanged.
    EXPECT_EQ(downloadtest::ReadFile(w.Data() / "data.db"), "db");
}

// A name whose folders hold the main app's content (its scripts live in
// "lua/") is no sub-app of its own.
TEST_F(DeleteAppTest, NamesOfTheMainAppsFoldersRemoveNothing) {
    // The list decides which names are protected: the first folders of its paths, "lua" and "art",
    // belong to the main app. "LUA" below has to match in spite of its case.
    downloadtest::WriteFile(w.Data() / "mainapp.txt", "lua/Comm/Main.lua|0123\nlua/Games/A.lua|4567\nart/x.png|89ab\n");
    downloadtest::WriteFile(w.Data() / "lua" / "Comm" / "Main.lua", "main");
    downloadtest::WriteFile(w.Data() / "art" / "x.png", "png");
    const auto before = ziptest::Tree(w.Data().parent_path());
    for (const char* name : {"lua", "LUA", "art"}) {
        AppUpdateAndDownloader::Instance().DeleteApp(name);
        EXPECT_EQ(ziptest::Tree(w.Data().parent_path()), before) << '"' << name << '"';
    }
    // A folder the main app only uses as "{name}raw/" protects the name too.
    downloadtest::WriteFile(w.Data() / "mainapp.txt", "picsraw/a.png|0123\n");
    downloadtest::WriteFile(w.Data() / "picsraw" / "a.png", "png");
    // Removing "pics" would take "picsraw/" with it, just as removing "demo07" takes "demo07raw/".
    AppUpdateAndDownloader::Instance().DeleteApp("pics");
    EXPECT_TRUE(fs::exists(w.Data() / "picsraw" / "a.png"));
    // A real sub-app beside them still goes.
    AppUpdateAndDownloader::Instance().DeleteApp("demo07");
    EXPECT_FALSE(fs::exists(w.Data() / "demo07"));
}

TEST_F(DeleteAppTest, PlantedLinksGoTheirTargetsStay) {
    // The real files go first, because a link cannot be created under a name that is in use. The
    // links then stand in three places: as the app's folder, inside its "raw" folder and as its
    // list.
    fs::remove_all(w.Data() / "demo07");
    fs::remove_all(w.Data() / "demo07raw");
    fs::remove(w.Data() / "demo07.txt");
    fs::create_directory_symlink(outside, w.Data() / "demo07");
    fs::create_directory(w.Data() / "demo07raw");
    fs::create_directory_symlink(outside, w.Data() / "demo07raw" / "inner");
    fs::create_symlink(outside / "keep.txt", w.Data() / "demo07.txt");

    AppUpdateAndDownloader::Instance().DeleteApp("demo07");

    // symlink_status looks at the link itself. A plain exists() would follow it and answer for the
    // target.
    EXPECT_FALSE(fs::exists(fs::symlink_status(w.Data() / "demo07")));
    EXPECT_FALSE(fs::exists(fs::symlink_status(w.Data() / "demo07raw")));
    EXPECT_FALSE(fs::exists(fs::symlink_status(w.Data() / "demo07.txt")));
    // This one file could be reached through all three links, so a removal that followed any of
    // them would have lost it.
    EXPECT_EQ(downloadtest::ReadFile(outside / "keep.txt"), "keep");
}

TEST(IsAppIsInstalled, NeedsTheListAndTheFolder) {
    InstallWorld w;
    AppUpdateAndDownloader& updater = AppUpdateAndDownloader::Instance();
    downloadtest::WriteFile(w.Data() / "demo07.txt", "list");
    EXPECT_FALSE(updater.IsAppIsInstalled("demo07"));  // no demo07/ folder
    fs::create_directories(w.Data() / "demo07");
    EXPECT_TRUE(updater.IsAppIsInstalled("demo07"));
    fs::remove(w.Data() / "demo07.txt");
    EXPECT_FALSE(updater.IsAppIsInstalled("demo07"));  // folder alone

    // Names that would look elsewhere count as nothing installed.
    downloadtest::WriteFile(w.Data() / ".txt", "list");
    // With an empty name the list would be ".txt", written just above, and the folder would be the
    // data folder itself. Both exist, so the name has to be refused before the disk is asked.
    EXPECT_FALSE(updater.IsAppIsInstalled(""));
    downloadtest::WriteFile(w.Data().parent_path() / "persistent.txt", "list");
    // From the data folder this name leads to the "persistent.txt" beside it, so the list would be
    // found outside.
    EXPECT_FALSE(updater.IsAppIsInstalled("../persistent"));
}

}  // namespace
