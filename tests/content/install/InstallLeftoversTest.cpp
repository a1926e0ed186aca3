// Whole-app installs that meet what earlier runs, other operations or a
// tampered data folder left behind: a partial archive beside a description
// that cannot be read, a single-file download running beside the install.

#include <gtest/gtest.h>

#include "content/AppUpdateAndDownloader.h"
#include "tests/content/install/InstallTestSupport.h"

using engine::test::HttpFault;
using installtest::Heard;
using installtest::InstallWorld;
namespace fs = std::filesystem;

namespace {

const char* const kList = "mainappraw/demo07/a.png|00000000000000000000000000000000\n";

class InstallLeftoversTest : public installtest::InstallTest {
public:
    std::string Path(const std::string& name) const { return "/" + InstallWorld::Root(5) + name; }
};

// A description that cannot be read fails the archive's download; a partial
// archive an interrupted run left must not then pass for the download: the
// install fails and marks nothing installed.
TEST_F(InstallLeftoversTest, AnUnreadableDescriptionBesideALeftoverArchiveFails) {
    const std::string bytes = w.PublishArchive(5, "demo07.zip", installtest::Files({{"demo07/a.png", "A"}}));
    w.PublishList(5, "demo07", kList);
    w.server.WriteFile(Path("demo07.zip.txt"), ziptest::Md5Hex(bytes) + "|12x");
    downloadtest::WriteFile(w.Data() / "demo07.zip", bytes.substr(0, bytes.size() / 2));

    Updater().DownloadSonApp("demo07", 5);
    ASSERT_TRUE(w.Run([&] { return heard.Reports() >= 2; }, 60.0f));
    w.Settle(60);

    EXPECT_EQ(heard.fails, (std::vector<std::string>{"demo07", "demo07"}));
    EXPECT_TRUE(heard.completes.empty());
    EXPECT_FALSE(fs::exists(w.Data() / "demo07.txt"));
    EXPECT_FALSE(fs::exists(w.Data() / "demo07.zip"));
    const std::vector<std::string> events = w.EventNames();
    EXPECT_EQ(std::count(events.begin(), events.end(), "download_fail"), 1);
    EXPECT_EQ(std::count(events.begin(), events.end(), "download_completed"), 0);
}

// A script fetching an archive with DownloadAFile while an install streams
// its own: each is checked against its own description, so both arrive.
TEST_F(InstallLeftoversTest, ADownloadAFileBesideAnInstallKeepsEachDescription) {
    w.PublishArchive(5, "demo07.zip", installtest::Files({{"demo07/a.png", std::string(400000, 'a').c_str()}}));
    w.PublishList(5, "demo07", kList);
    w.PublishArchive(5, "extra/pack.zip", installtest::Files({{"p.txt", "P"}}));
    // The install's archive pauses mid-body until the single file has started.
    w.server.SetFault(Path("demo07.zip"), HttpFault().StallAfter(1000));

    AppUpdateAndDownloader& updater = Updater();
    updater.DownloadSonApp("demo07", 5);
    ASSERT_TRUE(w.Run([&] { return fs::exists(w.Data() / "demo07.zip"); }, 60.0f));
    int fileDone = 0, fileFailed = 0;
    updater.DownloadAFile("demo07", "extra/pack.zip", "extra/pack.zip", nullptr, [&] { ++fileDone; },
                          [&] { ++fileFailed; }, true);
    ASSERT_TRUE(w.Run([&] { return fileDone + fileFailed > 0; }, 60.0f));
    w.server.ReleaseStalls();
    ASSERT_TRUE(w.Run([&] { return heard.Reports() > 0; }, 60.0f));
    w.Settle();

    EXPECT_EQ(fileDone, 1);
    EXPECT_TRUE(fs::exists(w.Data() / "extra" / "pack.zip"));
    EXPECT_EQ(heard.completes, std::vector<std::string>{"demo07"});
    EXPECT_TRUE(downloadtest::ReadFile(w.Data() / "mainappraw" / "demo07" / "a.png") == std::string(400000, 'a'));
}

}  // namespace

namespace {

// Names of extraction temporaries (".zx-...part") and "_" copies below a folder.
std::vector<std::string> Temporaries(const fs::path& folder) {
    std::vector<std::string> found;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.rfind(".zx-", 0) == 0 || name.back() == '_') found.push_back(it->path().string());
    }
    return found;
}

// A cancel at any moment of an install or a pre-cache: nothing is reported
// afterwards, the installed marker never stands without its content, no
// temporary is left, and the next request converges.
TEST_F(InstallLeftoversTest, ACancelAtAnyMomentLeavesNoHalfInstall) {
    const std::string big = downloadtest::RandomBytes(3u << 20);
    w.PublishArchive(5, "demo07.zip", {ziptest::ZipEntry{"demo07/a.png", big}, ziptest::ZipEntry{"demo07/b.png", "B"}});
    w.PublishList(5, "demo07", kList);
    w.PublishArchive(5, "demo07lua.zip", {ziptest::ZipEntry{"lua/demo07/main.lua", big}});
    w.PublishArchive(5, "demo07raw.zip", {ziptest::ZipEntry{"demo07raw/demo07/s.ogg", "S"}});
    const fs::path extracted = w.Data() / "mainappraw" / "demo07" / "a.png";

    for (const bool background : {false, true}) {
        for (const int frames : {0, 1, 2, 3, 5, 8, 13, 21, 34, 55, 89}) {
            SCOPED_TRACE((background ? "pre-cache, cancelled after " : "install, cancelled after ") +
                         std::to_string(frames) + " frames");
            heard = {};
            fs::remove(w.Data() / "demo07.txt");
            fs::remove_all(w.Data() / "mainappraw");
            fs::remove_all(w.Data() / "lua");
            fs::remove_all(w.Data() / "demo07raw");
            AppUpdateAndDownloader& updater = Updater();
            AppBackgroundDownload& bgd = AppBackgroundDownload::Instance();
            int bgdReports = 0;
            bgd.OnBGDComplete = [&](std::string) { ++bgdReports; };
            bgd.OnBGDFail = [&](std::string) { ++bgdReports; };
            if (background) {
                updater.BGDDownloadSonApp(engine::ValueList{"demo07"}, engine::ValueList{5}, 7, "mainappraw/", "demo07raw/");
            } else {
                updater.DownloadSonApp("demo07", 5);
            }
            for (int i = 0; i < frames; ++i) {
                w.world.RunFrames(1);
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            if (background) {
                updater.BGDCancelDownload();
            } else {
                updater.CancelDownload();
            }
            const std::size_t reportsAtCancel = heard.Reports() + static_cast<std::size_t>(bgdReports);
            w.Settle(60);

            EXPECT_EQ(heard.Reports() + static_cast<std::size_t>(bgdReports), reportsAtCancel);
            if (fs::exists(w.Data() / "demo07.txt")) {
                EXPECT_TRUE(downloadtest::ReadFile(extracted) == big);
            }
            EXPECT_EQ(Temporaries(w.Data()), std::vector<std::string>{});
            EXPECT_TRUE(AppBackgroundDownload::Instance().getNowDownloadingApp().empty());
            bgd.OnBGDComplete = nullptr;
            bgd.OnBGDFail = nullptr;
        }
    }

    heard = {};
    fs::remove(w.Data() / "demo07.txt");
    Updater().DownloadSonApp("demo07", 5);
    ASSERT_TRUE(w.Run([&] { return heard.Reports() > 0; }, 120.0f));
    EXPECT_EQ(heard.completes, std::vector<std::string>{"demo07"});
    EXPECT_TRUE(downloadtest::ReadFile(extracted) == big);
}

}  // namespace

namespace {

// Folders of a tampered data folder that lead outside it: the pre-cache's
// extraction folder, the install's "mainappraw/" and the archive's own
// name, each a link to a folder or file outside. Nothing outside is
// written or removed, whatever the install then reports.
TEST_F(InstallLeftoversTest, LinksOutOfTheDataFolderGetNothingWritten) {
    w.PublishArchive(5, "demo07.zip", installtest::Files({{"demo07/a.png", "A"}}));
    w.PublishArchive(5, "demo07raw.zip", installtest::Files({{"demo07/s.ogg", "S"}}));
    w.PublishList(5, "demo07", kList);
    const fs::path outside = w.world.DataFolder() / "outside";
    struct Case {
        const char* label;
        const char* link;  // below the data folder
        bool folder;
        bool background;
    };
    const std::vector<Case> cases = {
        {"pre-cache folder", "ab", true, true},
        {"mainappraw", "mainappraw", true, false},
        {"the archive's name", "demo07.zip", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        heard = {};
        fs::remove_all(outside);
        fs::remove_all(w.Data() / "mainappraw");
        fs::remove(w.Data() / "demo07.txt");
        fs::create_directories(outside);
        downloadtest::WriteFile(outside / "kept.txt", "kept");
        if (c.folder) {
            fs::create_directory_symlink(outside, w.Data() / c.link);
        } else {
            fs::create_symlink(outside / "kept.txt", w.Data() / c.link);
        }
        int bgdReports = 0;
        AppBackgroundDownload& bgd = AppBackgroundDownload::Instance();
        bgd.OnBGDComplete = [&](std::string) { ++bgdReports; };
        bgd.OnBGDFail = [&](std::string) { ++bgdReports; };
        if (c.background) {
            Updater().BGDDownloadSonApp(engine::ValueList{"demo07"}, engine::ValueList{5}, 6, "ab/", "ab/");
            ASSERT_TRUE(w.Run([&] { return bgdReports > 0; }, 60.0f));
        } else {
            Updater().DownloadSonApp("demo07", 5);
            ASSERT_TRUE(w.Run([&] { return heard.Reports() > 0; }, 60.0f));
        }
        w.Settle(60);
        bgd.OnBGDComplete = nullptr;
        bgd.OnBGDFail = nullptr;

        std::vector<std::string> there;
        for (const auto& entry : fs::recursive_directory_iterator(outside)) there.push_back(entry.path().filename().string());
        EXPECT_EQ(there, std::vector<std::string>{"kept.txt"});
        EXPECT_EQ(downloadtest::ReadFile(outside / "kept.txt"), "kept");
        fs::remove(w.Data() / c.link);
    }
}

}  // namespace

namespace {

// DeleteApp while the app is being installed or pre-cached: it cancels
// nothing, so the work goes on and reports; nothing of another app goes,
// and a marker left at the end always stands beside its content.
TEST_F(InstallLeftoversTest, ADeleteDuringAnInstallRemovesOnlyThatApp) {
    const std::string big = downloadtest::RandomBytes(2u << 20);
    w.PublishArchive(5, "demo07.zip", {ziptest::ZipEntry{"demo07/a.png", big}});
    w.PublishArchive(5, "demo07lua.zip", {ziptest::ZipEntry{"lua/demo07/main.lua", big}});
    w.PublishList(5, "demo07", kList);
    const std::vector<fs::path> others = {w.Data() / "demo08.txt", w.Data() / "demo08" / "x.png",
                                          w.Data() / "mainappraw" / "demo08" / "y.png", w.Data() / "lua" / "main.lua"};

    for (const bool background : {false, true}) {
        for (const int frames : {0, 2, 5, 10, 20, 40}) {
            SCOPED_TRACE((background ? "pre-cache, deleted after " : "install, deleted after ") +
                         std::to_string(frames) + " frames");
            heard = {};
            fs::remove(w.Data() / "demo07.txt");
            for (const fs::path& file : others) downloadtest::WriteFile(file, "other");
            AppUpdateAndDownloader& updater = Updater();
            AppBackgroundDownload& bgd = AppBackgroundDownload::Instance();
            int bgdReports = 0;
            bgd.OnBGDComplete = [&](std::string) { ++bgdReports; };
            bgd.OnBGDFail = [&](std::string) { ++bgdReports; };
            if (background) {
                updater.BGDDownloadSonApp(engine::ValueList{"demo07"}, engine::ValueList{5}, 3, "mainappraw/", "");
            } else {
                updater.DownloadSonApp("demo07", 5);
            }
            for (int i = 0; i < frames; ++i) {
                w.world.RunFrames(1);
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            updater.DeleteApp("demo07");
            ASSERT_TRUE(w.Run([&] { return heard.Reports() + static_cast<std::size_t>(bgdReports) > 0; }, 120.0f));
            w.Settle(30);
            bgd.OnBGDComplete = nullptr;
            bgd.OnBGDFail = nullptr;

            for (const fs::path& file : others) EXPECT_EQ(downloadtest::ReadFile(file), "other") << file;
            if (fs::exists(w.Data() / "demo07.txt")) {
                EXPECT_TRUE(downloadtest::ReadFile(w.Data() / "mainappraw" / "demo07" / "a.png") == big);
            }
        }
    }
}

}  // namespace
