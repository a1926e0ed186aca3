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

class InstallLeftoversTest : public ::testing::Test {
public:
    InstallWorld w;
    Heard heard;

    void SetUp() override { LuaFramework::AppConst::SetConfig(R"({"wrapVersion": 4})"); }
    AppUpdateAndDownloader& Updater() {
        AppUpdateAndDownloader& updater = AppUpdateAndDownloader::Instance();
        w.Listen(updater, heard);
        return updater;
    }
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
