// Single files and archives fetched with DownloadAFile: the file arrives as a
// "_" copy and replaces the local one only when whole (and, for an archive
// with a description, verified).

#include <gtest/gtest.h>

#include "content/AppUpdateAndDownloader.h"
#include "tests/content/install/InstallTestSupport.h"

using engine::test::HttpFault;
using installtest::InstallWorld;
namespace fs = std::filesystem;

namespace {

// Tallies the callbacks of a DownloadAFile call. A test waits until completes + fails leaves zero
// and then checks how the call ended, so a call that reports twice shows up as a count of two.
struct FileHeard {
    int completes = 0;
    int fails = 0;
    std::vector<float> progress;
};

class DownloadAFileTest : public ::testing::Test {
protected:
    // Declared ahead of updater and heard, so it is built before Instance() is asked for and is
    // destroyed after them.
    InstallWorld w;
    AppUpdateAndDownloader& updater = AppUpdateAndDownloader::Instance();
    FileHeard heard;

    void SetUp() override {
        // The current server and version, as an earlier check leaves them.
        updater._session._currUrls = ConfigUrls{w.server.Url("/"), "/", ""};
        // Has to agree with the 5 in InstallWorld::Root(5), under which the tests publish their
        // files: DownloadAFile takes no version, so the session's version picks the folder on the
        // server.
        updater._session._currentVersion = 5;
    }

    // The app is "demo07" in each call. localUrl may be relative to the data folder or an absolute
    // path inside it; the tests below use both. The callbacks write into heard, so the fixture has
    // to outlive the download.
    void Fetch(const std::string& fileUrl, const std::string& localUrl, bool isZip) {
        updater.DownloadAFile(
            "demo07", fileUrl, localUrl, [this](float p) { heard.progress.push_back(p); },
            [this] { ++heard.completes; }, [this] { ++heard.fails; }, isZip);
    }
    // Stops at the first report, then settles so that a second, unwanted report would still be
    // counted. Returns false if no report came while Run was waiting, which is why callers assert
    // on it.
    bool RunUntilHeard() {
        const bool done = w.Run([&] { return heard.completes + heard.fails > 0; });
        w.Settle();
        return done;
    }
};

TEST_F(DownloadAFileTest, AFileUrlWithoutSlashDoesNothing) {
    // The file does exist on the server, so the zero requests below show that the call was
    // dropped, not that the file was missing.
    w.server.WriteFile("/" + InstallWorld::Root(5) + "a.png", "png");
    // A marker value: an accepted call sets this field to the app's name, as the next test checks,
    // so its survival shows that the call returned before touching the session.
    updater._session._currentSonApp = "before";
    Fetch("a.png", "a.png", false);
    // No callback is expected, so there is nothing to wait for but a fixed stretch of time.
    w.Settle(60);
    EXPECT_EQ(heard.completes + heard.fails, 0);
    EXPECT_TRUE(heard.progress.empty());
    EXPECT_EQ(updater._session._currentSonApp, "before");
    EXPECT_EQ(w.Requests(5, "a.png"), 0u);
    EXPECT_FALSE(fs::exists(w.Data() / "a.png"));
}

TEST_F(DownloadAFileTest, AFileReplacesTheLocalOneWhenWhole) {
    const std::string content = downloadtest::RandomBytes(300000);
    w.server.WriteFile("/" + InstallWorld::Root(5) + "demo07/a.png", content);
    // An older file is already in place, so the test covers replacement and not just creation.
    downloadtest::WriteFile(w.Data() / "demo07" / "a.png", "old");
    Fetch("demo07/a.png", "demo07/a.png", false);
    ASSERT_TRUE(RunUntilHeard());
    EXPECT_EQ(heard.completes, 1);
    EXPECT_EQ(heard.fails, 0);
    EXPECT_EQ(downloadtest::ReadFile(w.Data() / "demo07" / "a.png"), content);
    EXPECT_FALSE(fs::exists(w.Data() / "demo07" / "a.png_"));
    EXPECT_EQ(updater._session._currentSonApp, "demo07");
    ASSERT_FALSE(heard.progress.empty());
    EXPECT_FLOAT_EQ(heard.progress.back(), 1.0f);
}

TEST_F(DownloadAFileTest, AFailedFileLeavesTheLocalOne) {
    w.server.WriteFile("/" + InstallWorld::Root(5) + "demo07/a.png", downloadtest::RandomBytes(300000));
    // The body breaks off after 1000 of its 300000 bytes, which leaves a partial "_" copy to be
    // cleaned up.
    w.server.SetFault("/" + InstallWorld::Root(5) + "demo07/a.png", HttpFault().CutAfter(1000));
    downloadtest::WriteFile(w.Data() / "demo07" / "a.png", "old");
    // The same file as in the test above, this time named by its absolute path.
    Fetch("demo07/a.png", (w.Data() / "demo07" / "a.png").string(), false);
    ASSERT_TRUE(RunUntilHeard());
    EXPECT_EQ(heard.fails, 1);
    EXPECT_EQ(heard.completes, 0);
    EXPECT_EQ(downloadtest::ReadFile(w.Data() / "demo07" / "a.png"), "old");
    EXPECT_FALSE(fs::exists(w.Data() / "demo07" / "a.png_"));
}

TEST_F(DownloadAFileTest, ATargetOutsideTheDataFolderIsRefused) {
    w.server.WriteFile("/" + InstallWorld::Root(5) + "demo07/a.png", "png");
    const fs::path outside = w.world.DataFolder() / "outside";
    fs::create_directories(outside);
    downloadtest::WriteFile(outside / "a.png", "keep");
    // Joined to the data folder, this path climbs out of it and would land on the a.png planted
    // above.
    Fetch("demo07/a.png", "../outside/a.png", false);
    ASSERT_TRUE(RunUntilHeard());
    EXPECT_EQ(heard.fails, 1);
    // Comparing the whole tree also catches a leftover "a.png_" beside the file, which checking
    // the content of a.png alone would miss.
    EXPECT_EQ(ziptest::Tree(outside), std::vector<std::string>{"a.png"});
    EXPECT_EQ(downloadtest::ReadFile(outside / "a.png"), "keep");
}

// Archives: their description decides whether the download is needed and
// whether what arrived may be used.
struct ArchiveCase {
    const char* name;
    // MatchingLocal holds exactly the published bytes; StaleLocal holds the text "stale", which
    // matches neither the digest nor the size.
    enum Local { NoLocal, MatchingLocal, StaleLocal } local;
    // Each value but Right and None spoils one field of "md5|size" and keeps the other correct, so
    // a failure can be pinned on that field. With None no description is published.
    enum Description { Right, WrongDigest, WrongSize, UnreadableSize, None } description;
    HttpFault fault;
    bool complete;          // onComplete (else onFail)
    // False where the description settles the matter beforehand: the local copy already matches,
    // or the size cannot be read.
    bool archiveRequested;  // the archive itself was fetched
};
// Found by GoogleTest through argument-dependent lookup; without it a failing case would be
// printed as raw bytes.
void PrintTo(const ArchiveCase& c, std::ostream* os) { *os << c.name; }

class ArchiveFiles : public DownloadAFileTest, public ::testing::WithParamInterface<ArchiveCase> {};

TEST_P(ArchiveFiles, FollowTheirDescription) {
    const ArchiveCase& c = GetParam();
    // The same file as archivePath below, once as a path on disk for writing and once as a URL
    // path for faults and request counts.
    const fs::path file = w.server.Root() / InstallWorld::Root(5) / "demo07" / "pack.zip";
    ziptest::WriteZip(file, installtest::Files({{"a.txt", "a"}, {"b/c.txt", "c"}}));
    const std::string bytes = downloadtest::ReadFile(file);
    // The correct description, a digest, a bar and the size in bytes: an archive of 250 bytes
    // gives 32 hex digits followed by "|250". At most one of the lines below replaces it.
    std::string description = ziptest::Md5Hex(bytes) + "|" + std::to_string(bytes.size());
    if (c.description == ArchiveCase::WrongDigest) description = ziptest::Md5Hex("other") + "|" + std::to_string(bytes.size());
    // Off by a single byte, with the digest still right, so only the size comparison can reject
    // the archive.
    if (c.description == ArchiveCase::WrongSize) description = ziptest::Md5Hex(bytes) + "|" + std::to_string(bytes.size() + 1);
    if (c.description == ArchiveCase::UnreadableSize) description = ziptest::Md5Hex(bytes) + "|big";
    if (c.description != ArchiveCase::None) w.server.WriteFile("/" + InstallWorld::Root(5) + "demo07/pack.zip.txt", description);
    const std::string archivePath = "/" + InstallWorld::Root(5) + "demo07/pack.zip";
    // A case with an empty fault sets none, so the server delivers the archive normally.
    if (c.fault.status || c.fault.cutAfter || c.fault.shortWithoutLength) w.server.SetFault(archivePath, c.fault);

    const fs::path local = w.Data() / "demo07" / "pack.zip";
    if (c.local == ArchiveCase::MatchingLocal) downloadtest::WriteFile(local, bytes);
    if (c.local == ArchiveCase::StaleLocal) downloadtest::WriteFile(local, "stale");

    Fetch("demo07/pack.zip", "demo07/pack.zip", true);
    ASSERT_TRUE(RunUntilHeard());
    EXPECT_EQ(heard.completes, c.complete ? 1 : 0);
    EXPECT_EQ(heard.fails, c.complete ? 0 : 1);
    // Only whether the archive was requested matters here, not how often.
    EXPECT_EQ(w.server.RequestCount(archivePath) > 0, c.archiveRequested);
    EXPECT_FALSE(fs::exists(w.Data() / "demo07" / "pack.zip_"));
    if (c.complete) {
        // Also holds for a matching local copy, which has to stay in place although nothing was
        // downloaded.
        EXPECT_EQ(downloadtest::ReadFile(local), bytes);
    } else if (c.local == ArchiveCase::StaleLocal) {
        EXPECT_EQ(downloadtest::ReadFile(local), "stale");  // never replaced by an unverified copy
    }
    if (c.local == ArchiveCase::MatchingLocal && c.complete) {
        // The log line says that the file equals the local one, which confirms the reason why no
        // download was made.
        EXPECT_TRUE(w.LogHas("Download...和本地相同:"));
    }
}

// The last argument takes each test's name from the case, so names must be unique and made of
// letters and digits.
INSTANTIATE_TEST_SUITE_P(
    DownloadAFile, ArchiveFiles,
    ::testing::Values(
        ArchiveCase{"Verified", ArchiveCase::NoLocal, ArchiveCase::Right, {}, true, true},
        ArchiveCase{"StaleLocalReplaced", ArchiveCase::StaleLocal, ArchiveCase::Right, {}, true, true},
        ArchiveCase{"MatchingLocalNotFetched", ArchiveCase::MatchingLocal, ArchiveCase::Right, {}, true, false},
        ArchiveCase{"WrongDigest", ArchiveCase::StaleLocal, ArchiveCase::WrongDigest, {}, false, true},
        ArchiveCase{"WrongSize", ArchiveCase::NoLocal, ArchiveCase::WrongSize, {}, false, true},
        ArchiveCase{"UnreadableSizeNeverFetched", ArchiveCase::StaleLocal, ArchiveCase::UnreadableSize, {}, false, false},
        ArchiveCase{"Truncated", ArchiveCase::NoLocal, ArchiveCase::Right, HttpFault().CutAfter(40), false, true},
        ArchiveCase{"ShortWithoutLength", ArchiveCase::NoLocal, ArchiveCase::Right,
                    HttpFault().ShortBodyWithoutLength(40), false, true},
        ArchiveCase{"NotFound", ArchiveCase::NoLocal, ArchiveCase::Right, HttpFault().Status(404), false, true},
        ArchiveCase{"NoDescriptionUnverified", ArchiveCase::NoLocal, ArchiveCase::None, {}, true, true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// Hostile local targets: each call ends in one report, nothing outside the
// data folder changes, and the data folder itself stays a folder.
TEST_F(DownloadAFileTest, HostileLocalTargetsEndInOneReportAndWriteNothingOutside) {
    w.server.WriteFile("/" + InstallWorld::Root(5) + "demo07/a.png", "png");
    const fs::path outside = w.world.DataFolder() / "outside";
    fs::create_directories(outside);
    downloadtest::WriteFile(outside / "keep.png", "keep");
    const std::string data = w.Data().string();
    // The first group names the data folder itself or a folder in it; others climb out with "..",
    // contain the data folder's path without starting with it, or double a slash. The long names
    // exceed the 255 bytes that common file systems allow for one path component.
    const std::vector<std::string> targets = {
        "", "/", ".", "..", "./", "demo07/", data, data + "/", data + "/.", data + "/../outside/keep.png",
        outside.string() + data + "/a.png", "/" + data + "/../../outside/keep.png", data + "//../outside/keep.png",
        std::string(5000, 'n'), "a/" + std::string(300, 'n') + "/b.png"};
    for (const bool isZip : {false, true}) {
        for (const std::string& target : targets) {
            // Cut to 120 characters so that the 5000-character name does not flood the output of a
            // failure.
            SCOPED_TRACE((isZip ? "zip " : "file ") + target.substr(0, 120));
            // Cleared for each target; otherwise the previous report would end the wait at once
            // and spoil the count of one.
            heard = {};
            Fetch("demo07/a.png", target, isZip);
            ASSERT_TRUE(RunUntilHeard());
            EXPECT_EQ(heard.completes + heard.fails, 1);
            EXPECT_EQ(ziptest::Tree(outside), std::vector<std::string>{"keep.png"});
            EXPECT_EQ(downloadtest::ReadFile(outside / "keep.png"), "keep");
            // A target that means the folder itself must not end with a file put in its place.
            EXPECT_TRUE(fs::is_directory(w.Data()));
            // A name ending in "_" would be a temporary copy that the failed call left behind.
            for (const std::string& file : ziptest::Tree(w.Data()))
                EXPECT_NE(file.back(), '_') << file;
        }
    }
}

}  // namespace
