// Whole-app installs: archive, description, extraction into "mainappraw/",
// the installed marker, the analytics events and every failure row.

#include <gtest/gtest.h>

#include "content/AppBackgroundDownload.h"
#include "content/AppUpdateAndDownloader.h"
#include "shell/SQLite.h"
#include "tests/content/install/InstallTestSupport.h"

using engine::test::HttpFault;
using installtest::Heard;
using installtest::InstallWorld;
using ziptest::ZipEntry;
namespace fs = std::filesystem;

namespace {

// One "path|digest" line for each file in the archive. A finished install saves this text
// unchanged as demo07.txt, the marker that the tests compare with it.
const char* const kList = "mainappraw/demo07/a.png|00000000000000000000000000000000\n"
                          "mainappraw/demo07/b/c.png|00000000000000000000000000000000\n";

// The members are public because the arrange functions of FailureCase are not part of the class,
// yet reach into the fixture through a reference.
class DownloadSonAppTest : public installtest::InstallTest {
public:
    // The archive as published, kept so that tests can plant it as a local copy or build
    // descriptions with its true size or digest.
    std::string archiveBytes;

    // Leaves version 5 fully installable: archive, matching description and list. Tests then spoil
    // or replace just the piece they are about.
    void SetUp() override {
        InstallTest::SetUp();
        archiveBytes = w.PublishArchive(5, "demo07.zip", installtest::Files({{"demo07/a.png", "A"}, {"demo07/b/c.png", "C"}}));
        w.PublishList(5, "demo07", kList);
    }
    // Gives the URL path with its leading slash, as SetFault and WriteFile take it; w.Requests
    // takes the version and the name separately instead.
    std::string Path(int version, const std::string& name) const { return "/" + InstallWorld::Root(version) + name; }
};

TEST_F(DownloadSonAppTest, InstallsTheArchiveThenSavesTheList) {
    Updater().DownloadSonApp("demo07", 5);
    ASSERT_TRUE(RunUntilReported());

    EXPECT_EQ(heard.completes, std::vector<std::string>{"demo07"});
    EXPECT_TRUE(heard.fails.empty());
    // The entry is called "demo07/a.png" in the archive; the "mainappraw/" in front comes from the
    // folder it is extracted into.
    EXPECT_EQ(downloadtest::ReadFile(w.Data() / "mainappraw" / "demo07" / "a.png"), "A");
    EXPECT_EQ(downloadtest::ReadFile(w.Data() / "mainappraw" / "demo07" / "b" / "c.png"), "C");
    EXPECT_EQ(downloadtest::ReadFile(w.Data() / "demo07.txt"), kList);
    // The archive has served its purpose once extracted. The other two names must not appear
    // either, since a whole-app install uses a single archive.
    for (const char* gone : {"demo07.zip", "demo07lua.zip", "demo07raw.zip"}) EXPECT_FALSE(fs::exists(w.Data() / gone));

    ASSERT_FALSE(heard.progress.empty());
    // Progress may repeat a value but must not fall back when one step of the install hands over
    // to the next.
    EXPECT_TRUE(std::is_sorted(heard.progress.begin(), heard.progress.end()));
    EXPECT_FLOAT_EQ(heard.progress.back(), 1.0f);

    const auto events = w.Events();
    ASSERT_EQ(w.EventNames(), (std::vector<std::string>{"download_start", "download_completed"}));
    for (const auto& e : events) {
        EXPECT_TRUE(e.Has("sub_app_id", "subapp7")) << e.map;
        EXPECT_TRUE(e.Has("pre_cache", "no")) << e.map;
        EXPECT_TRUE(e.Has("download_from", w.server.Url("/"))) << e.map;
    }
    // Only the completion event is checked for a duration.
    EXPECT_TRUE(events[1].HasPlausibleDownloadTime()) << events[1].map;
    EXPECT_EQ(w.Requests(5, "demo07.zip"), 1u);
}

TEST_F(DownloadSonAppTest, VersionZeroMeansTheConfiguredVersion) {
    // Version 5 from SetUp stays on the server too, and its a.png holds "A", so reading "four"
    // below proves which version was taken.
    w.PublishArchive(4, "demo07.zip", installtest::Files({{"demo07/a.png", "four"}}));
    // The digest "x" matches no file, yet the install completes: it saves the list without
    // checking the extracted files against it.
    w.PublishList(4, "demo07", "mainappraw/demo07/a.png|x\n");
    Updater().DownloadSonApp("demo07", 0);
    ASSERT_TRUE(RunUntilReported());
    EXPECT_EQ(heard.completes, std::vector<std::string>{"demo07"});
    EXPECT_EQ(downloadtest::ReadFile(w.Data() / "mainappraw" / "demo07" / "a.png"), "four");
    EXPECT_EQ(w.Requests(5, "demo07.zip"), 0u);
}

TEST_F(DownloadSonAppTest, ALocalArchiveMatchingItsDescriptionIsNotDownloaded) {
    // The very bytes that the published description was made from, so digest and size both agree.
    downloadtest::WriteFile(w.Data() / "demo07.zip", archiveBytes);
    Updater().DownloadSonApp("demo07", 5);
    ASSERT_TRUE(RunUntilReported());
    EXPECT_EQ(heard.completes, std::vector<std::string>{"demo07"});
    EXPECT_EQ(w.Requests(5, "demo07.zip"), 0u);
    EXPECT_TRUE(w.LogHas("Download...和本地相同:"));
    EXPECT_EQ(downloadtest::ReadFile(w.Data() / "mainappraw" / "demo07" / "a.png"), "A");
    EXPECT_EQ(downloadtest::ReadFile(w.Data() / "demo07.txt"), kList);
    // The archive is removed after extraction even when it was there before the install began.
    EXPECT_FALSE(fs::exists(w.Data() / "demo07.zip"));
}

// The archive is received directly under its final name here, not as a "_" copy, so a broken-off
// run leaves a short demo07.zip. Only the comparison with the description keeps the next run from
// taking it for a whole one.
TEST_F(DownloadSonAppTest, AnInstallBrokenOffConvergesOnTheNextRun) {
    w.server.SetFault(Path(5, "demo07.zip"), HttpFault().StallAfter(20));
    Updater().DownloadSonApp("demo07", 5);
    // Waits for the request and not for a report, because a stalled download gives none.
    ASSERT_TRUE(w.Run([&] { return w.Requests(5, "demo07.zip") == 1; }));
    w.Settle();
    Updater().CancelDownload();
    // A partial archive and no marker: nothing counts as installed.
    EXPECT_LT(fs::file_size(w.Data() / "demo07.zip"), archiveBytes.size());
    EXPECT_FALSE(fs::exists(w.Data() / "demo07.txt"));
    EXPECT_FALSE(fs::exists(w.Data() / "mainappraw" / "demo07"));

    // Faults are cleared first so that the second run's request is served whole; releasing the
    // stalls then frees the connection still held from the first.
    w.server.ClearFaults();
    w.server.ReleaseStalls();
    Updater().DownloadSonApp("demo07", 5);
    ASSERT_TRUE(RunUntilReported());
    EXPECT_EQ(heard.completes, std::vector<std::string>{"demo07"});
    EXPECT_EQ(w.Requests(5, "demo07.zip"), 2u);  // the partial copy did not match: fetched from the start
    EXPECT_EQ(downloadtest::ReadFile(w.Data() / "mainappraw" / "demo07" / "a.png"), "A");
    EXPECT_EQ(downloadtest::ReadFile(w.Data() / "demo07.txt"), kList);
}

TEST_F(DownloadSonAppTest, ASingleFileBesideAnInstallCancelsNothing) {
    // Holds the install in the middle of its archive, so the single file below is certain to be
    // fetched while the install is under way.
    w.server.SetFault(Path(5, "demo07.zip"), HttpFault().StallAfter(20));
    w.server.WriteFile(Path(5, "demo07/extra.txt"), "extra");
    AppUpdateAndDownloader& updater = Updater();
    updater.DownloadSonApp("demo07", 5);
    ASSERT_TRUE(w.Run([&] { return w.Requests(5, "demo07.zip") == 1; }));

    // Takes the request fields while the archive is on its way, ignoring update mode.
    LuaFramework::AppConst::UpdateMode = false;
    int fileDone = 0;
    // The progress and failure callbacks are left out, so the wait below can only end through
    // completion.
    updater.DownloadAFile("demo07", "demo07/extra.txt", "extra.txt", nullptr, [&] { ++fileDone; }, nullptr, false);
    ASSERT_TRUE(w.Run([&] { return fileDone == 1; }));
    EXPECT_EQ(downloadtest::ReadFile(w.Data() / "extra.txt"), "extra");

    // Released only after the single file is done; the held archive then continues, and the
    // install must finish as if nothing had come between.
    w.server.ReleaseStalls();
    ASSERT_TRUE(RunUntilReported());
    EXPECT_EQ(heard.completes, std::vector<std::string>{"demo07"});
    EXPECT_EQ(downloadtest::ReadFile(w.Data() / "mainappraw" / "demo07" / "a.png"), "A");
}

// Every way an install can fail, with what it reports and leaves.
struct FailureCase {
    const char* name;
    // Runs after SetUp has published a good version, so each case only has to break one thing.
    std::function<void(DownloadSonAppTest&)> arrange;
    std::vector<std::string> fails;    // OnFail arguments, in order
    std::vector<std::string> events;   // analytics events
    bool extracted;                    // mainappraw/demo07/a.png written
    // True only for a missing list, where the run ends after extraction but before the archive is
    // deleted.
    bool archiveLeft;                  // demo07.zip still in the data folder
};
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class InstallFailures : public DownloadSonAppTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(InstallFailures, ReportAndLeaveTheRightThings) {
    const FailureCase& c = GetParam();
    c.arrange(*this);
    Updater().DownloadSonApp("demo07", 5);
    // Waits for as many reports as the case expects; the settling afterwards gives a surplus
    // report time to arrive and break the comparison of the lists.
    ASSERT_TRUE(RunUntilReported(c.fails.size()));
    w.Settle(120);

    EXPECT_EQ(heard.fails, c.fails);
    EXPECT_TRUE(heard.completes.empty());
    EXPECT_EQ(w.EventNames(), c.events);
    EXPECT_EQ(fs::exists(w.Data() / "mainappraw" / "demo07" / "a.png"), c.extracted);
    EXPECT_EQ(fs::exists(w.Data() / "demo07.zip"), c.archiveLeft);
    EXPECT_FALSE(fs::exists(w.Data() / "demo07.txt"));
    EXPECT_FALSE(fs::exists(w.Data() / "demo07.zip_"));
    // Only an exhausted server list is stored; the install's own failures are events.
    const std::optional<std::string> stored = SQLiteExtension::SQLite::Instance().GetValue("mainapp", "mainapptxt", "");
    // An empty event list marks the case that ended before download_start, when no server was left
    // to try: "failed" is stored there, and nothing in the other cases.
    EXPECT_EQ(stored.value_or(""), c.events.empty() ? "failed" : "");
}

const std::vector<std::string> kStartFail = {"download_start", "download_fail"};
// An archive failure calls OnFail twice but sends a single download_fail event, so these rows pair
// kTwice with kStartFail.
const std::vector<std::string> kTwice = {"demo07", "demo07"};

INSTANTIATE_TEST_SUITE_P(
    DownloadSonApp, InstallFailures,
    ::testing::Values(
        FailureCase{"NoServerAnswers",
                    [](DownloadSonAppTest& t) {
                        // The description is the first thing asked of a server, so a 404 on it
                        // counts as no answer. The run ends before any event is sent and before
                        // the archive is requested.
                        t.w.server.SetFault(t.Path(5, "demo07.zip.txt"), HttpFault().Status(404));
                    },
                    {"demo07"}, {}, false, false},
        FailureCase{"ArchiveNotFound",
                    [](DownloadSonAppTest& t) { t.w.server.SetFault(t.Path(5, "demo07.zip"), HttpFault().Status(404)); },
                    kTwice, kStartFail, false, false},
        FailureCase{"ArchiveTruncated",
                    [](DownloadSonAppTest& t) { t.w.server.SetFault(t.Path(5, "demo07.zip"), HttpFault().CutAfter(30)); },
                    kTwice, kStartFail, false, false},
        FailureCase{"ArchiveWithWrongDigest",
                    [](DownloadSonAppTest& t) {
                        // The size is right and the digest belongs to another text, so the archive
                        // arrives complete and only the digest check can refuse it.
                        t.w.server.WriteFile(t.Path(5, "demo07.zip.txt"),
                                             ziptest::Md5Hex("not it") + "|" + std::to_string(t.archiveBytes.size()));
                    },
                    kTwice, kStartFail, false, false},
        FailureCase{"UnreadableDescription",
                    [](DownloadSonAppTest& t) {
                        // The digest is correct, but "12kB" is not a plain number, which makes the
                        // whole description unreadable.
                        t.w.server.WriteFile(t.Path(5, "demo07.zip.txt"), ziptest::Md5Hex(t.archiveBytes) + "|12kB");
                    },
                    kTwice, kStartFail, false, false},
        FailureCase{"ListNotFound",
                    [](DownloadSonAppTest& t) { t.w.server.SetFault(t.Path(5, "demo07.txt"), HttpFault().Status(404)); },
                    {"demo07"}, kStartFail, true, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DownloadSonAppTest, AFailedArchiveReportsTwiceWithTheEndOfTheStepBetween) {
    w.server.SetFault(Path(5, "demo07.zip"), HttpFault().Status(404));
    std::vector<std::string> order;
    AppUpdateAndDownloader& updater = Updater();
    // Replaces the listener that fills heard, so RunUntilReported would see no failure; the test
    // waits on the length of order instead.
    updater.OnFail = [&](std::string) { order.push_back("fail"); };
    updater.OnProgress = [&](float p) {
        // Progress values below 1 are left out, since their number may vary from run to run.
        if (p == 1.0f) order.push_back("progress 1");
    };
    updater.DownloadSonApp("demo07", 5);
    ASSERT_TRUE(w.Run([&] { return order.size() >= 3; }));
    EXPECT_EQ(order, (std::vector<std::string>{"fail", "progress 1", "fail"}));
}

TEST_F(DownloadSonAppTest, UpdateModeOffFailsAfterOneFrame) {
    LuaFramework::AppConst::UpdateMode = false;
    Updater().DownloadSonApp("demo07", 5);
    // Still empty directly after the call: the failure is reported from a later frame, not from
    // inside DownloadSonApp.
    EXPECT_TRUE(heard.fails.empty());
    w.world.RunFrames(1);
    EXPECT_EQ(heard.fails, std::vector<std::string>{"demo07"});
    w.Settle();
    // Not even the description was asked for, so the switch is checked before any network access.
    EXPECT_EQ(w.Requests(5, "demo07.zip.txt"), 0u);
    EXPECT_TRUE(w.EventNames().empty());
}

TEST_F(DownloadSonAppTest, NamesThatAreNoSubAppFetchNothing) {
    for (const char* name : {"../demo07", "demo07/x", "."}) {
        // Each refused name must give exactly one failure of its own, so earlier ones are dropped.
        heard = {};
        Updater().DownloadSonApp(name, 5);
        w.Settle();
        EXPECT_EQ(heard.fails, std::vector<std::string>{name});
    }
    Updater().DownloadSonApp("", 5);  // an empty name ends without a word
    w.Settle();
    // heard was not cleared before the empty name, so the single report is the one for "." from
    // the loop's last pass, and the empty name added none.
    EXPECT_EQ(heard.Reports(), 1u);
    EXPECT_EQ(w.Requests(5, "demo07.zip.txt"), 0u);
    EXPECT_TRUE(w.EventNames().empty());
}

// Hostile archives: extraction refuses them whole, so nothing of them is
// written anywhere; the archive is deleted and the install goes on (the next
// update check fetches the listed files one by one).
struct HostileCase {
    const char* name;
    // A function and not a fixed list, because the absolute path and the link target depend on the
    // outside folder, which exists only once the test runs.
    std::function<std::vector<ZipEntry>(const fs::path& outside)> entries;
    // Refused before a byte is written; a bomb whose headers lie is only
    // caught while it inflates, after the files before it went into place.
    bool refusedWhole = true;
};
void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.name; }

class HostileArchives : public DownloadSonAppTest, public ::testing::WithParamInterface<HostileCase> {};

TEST_P(HostileArchives, WriteNothingOutsideAndNothingAtAll) {
    const fs::path outside = w.world.DataFolder() / "outside";
    fs::create_directories(outside);
    std::vector<ZipEntry> entries = GetParam().entries(outside);
    // A harmless entry goes first. Its absence afterwards shows that the archive was refused
    // before writing began, its presence that the trouble was met only while inflating. For
    // DuplicateNames it is also the first of the two equal names.
    entries.insert(entries.begin(), ZipEntry{"demo07/a.png", "A"});
    // Published anew with a description that fits, so the archive passes verification and only the
    // extraction can refuse it.
    w.PublishArchive(5, "demo07.zip", entries);

    Updater().DownloadSonApp("demo07", 5);
    ASSERT_TRUE(RunUntilReported());

    EXPECT_EQ(heard.completes, std::vector<std::string>{"demo07"});
    EXPECT_TRUE(ziptest::Tree(outside).empty());
    // "../escape.txt", taken from "mainappraw/", would land exactly here, inside the data folder
    // but outside the extraction folder.
    EXPECT_FALSE(fs::exists(w.Data() / "escape.txt"));
    EXPECT_EQ(fs::exists(w.Data() / "mainappraw" / "demo07" / "a.png"), !GetParam().refusedWhole);
    EXPECT_FALSE(fs::exists(w.Data() / "mainappraw" / "demo07" / "zeros.bin"));
    EXPECT_FALSE(fs::exists(w.Data() / "demo07.zip"));
    // A limit of 4 MiB, far below the 1 GiB a bomb would inflate to, so partial output left under
    // any name would be noticed.
    EXPECT_LT(ziptest::BytesBelow(w.world.DataFolder() / "persistent"), 4u << 20);
    EXPECT_EQ(downloadtest::ReadFile(w.Data() / "demo07.txt"), kList);
}

// Builds an entry of zeros that are already deflated; raw has them stored as they are, with the
// declared size in the headers. Bomb(1 << 30, 1000) thus claims 1000 bytes but inflates to 1 GiB,
// while its checksum is the true one.
ZipEntry Bomb(std::uint64_t inflated, std::uint64_t declared) {
    const ziptest::Deflated zeros = ziptest::DeflateZeros(inflated);
    ZipEntry entry{"demo07/zeros.bin", zeros.data};
    entry.raw = true;
    entry.declaredSize = declared;
    entry.declaredCrc = zeros.crc;
    return entry;
}

// In DeepParentFolder the first ".." only undoes "demo07"; the next two leave "mainappraw" and
// then the data folder, which leads to the outside folder. Only the last row sets refusedWhole to
// false.
INSTANTIATE_TEST_SUITE_P(
    DownloadSonApp, HostileArchives,
    ::testing::Values(
        HostileCase{"ParentFolder", [](const fs::path&) { return std::vector<ZipEntry>{{"../escape.txt", "x"}}; }},
        HostileCase{"DeepParentFolder",
                    [](const fs::path&) { return std::vector<ZipEntry>{{"demo07/../../../outside/x.txt", "x"}}; }},
        HostileCase{"AbsolutePath",
                    [](const fs::path& outside) { return std::vector<ZipEntry>{{(outside / "abs.txt").string(), "x"}}; }},
        HostileCase{"Backslashes", [](const fs::path&) { return std::vector<ZipEntry>{{"..\\..\\outside\\x.txt", "x"}}; }},
        HostileCase{"SymbolicLink",
                    [](const fs::path& outside) {
                        // The link comes before the file that passes through it: if the link were
                        // created, writing "demo07/link/x.txt" would follow it into the outside
                        // folder.
                        return std::vector<ZipEntry>{ziptest::Symlink("demo07/link", outside.string()),
                                                     {"demo07/link/x.txt", "x"}};
                    }},
        HostileCase{"DuplicateNames",
                    [](const fs::path&) { return std::vector<ZipEntry>{{"demo07/a.png", "second"}}; }},
        HostileCase{"BombOfOneGiB", [](const fs::path&) { return std::vector<ZipEntry>{Bomb(1ull << 30, 1ull << 30)}; }},
        HostileCase{"BombWithLyingHeaders",
                    [](const fs::path&) { return std::vector<ZipEntry>{Bomb(1ull << 30, 1000)}; }, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
