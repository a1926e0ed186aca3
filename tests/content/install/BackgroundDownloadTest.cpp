// The background pre-cache: walking a list, per-kind archives into their
// folders, the progress mapping, requests repeated or reordered, every
// failure row, and the foreground installer attaching to it or cancelling it.

#include <gtest/gtest.h>

#include "content/AppBackgroundDownload.h"
#include "content/AppUpdateAndDownloader.h"
#include "shell/SQLite.h"
#include "tests/content/install/InstallTestSupport.h"

using engine::test::HttpFault;
using installtest::Heard;
using installtest::InstallWorld;
namespace fs = std::filesystem;

namespace {

// The kinds are flags joined with |, so one request can ask for any mix of the three archives.
constexpr std::int32_t kLua = AppUpdateAndDownloader::LuaFile;
constexpr std::int32_t kAB = AppUpdateAndDownloader::ABFile;
constexpr std::int32_t kRaw = AppUpdateAndDownloader::RawFile;

// Records what the three callbacks deliver, in order of arrival, so tests can check sequence and
// repetition as well as content.
struct BackgroundHeard {
    std::vector<float> progress;
    std::vector<std::string> completes;
    std::vector<std::string> fails;
    // Counts final outcomes and leaves progress out, which makes it usable as the end condition of
    // a wait: one report for each sub-app that finished or failed.
    std::size_t Reports() const { return completes.size() + fails.size(); }
};

// Base fixture. The updater and the downloader are singletons reached by reference, while the
// world and the recorded callbacks belong to one test. The world is declared first, so it exists
// before Instance() is called for either of them.
class BackgroundTest : public ::testing::Test {
public:
    InstallWorld w;
    AppUpdateAndDownloader& updater = AppUpdateAndDownloader::Instance();
    AppBackgroundDownload& background = AppBackgroundDownload::Instance();
    BackgroundHeard heard;

    // The handlers capture this fixture, so they must be assigned anew for each test before it
    // sends a request.
    void SetUp() override {
        background.OnBGDProgress = [this](float p) { heard.progress.push_back(p); };
        background.OnBGDComplete = [this](std::string app) { heard.completes.push_back(std::move(app)); };
        background.OnBGDFail = [this](std::string app) { heard.fails.push_back(std::move(app)); };
    }

    // A sub-app's three archives (script files relative to the data folder,
    // asset and raw files relative to their prefixes) and its list.
    void Publish(const std::string& app, int version) {
        // The strings behind c_str() are temporaries that live until the end of the whole
        // statement, so the pointers stay valid throughout the PublishArchive call.
        w.PublishArchive(version, app + "lua.zip", installtest::Files({{("lua/" + app + "/main.lua").c_str(), "lua"}}));
        w.PublishArchive(version, app + ".zip", installtest::Files({{(app + "/ui.bndl").c_str(), "bundle"}}));
        w.PublishArchive(version, app + "raw.zip", installtest::Files({{(app + "/pic.png").c_str(), "png"}}));
        // The second field is a plain 0 here, not an MD5 as in the update check test at the end;
        // the background install completes with it and stores the list unchanged.
        w.PublishList(version, app, "lua/" + app + "/main.lua|0\n");
    }
    // Server path with its leading slash, as SetFault and WriteFile take it. The version picks the
    // root folder, so a fault set for one version does not touch another.
    std::string Path(int version, const std::string& name) const { return "/" + InstallWorld::Root(version) + name; }

    // Versions are engine values because callers may pass text or a number. The two prefixes are
    // fixed, which is why the tests look for asset files under assets/ and raw files under raw/ in
    // the data folder.
    void Request(const std::vector<std::string>& names, const std::vector<engine::Value>& versions, std::int32_t kinds) {
        engine::ValueList nameList(names.begin(), names.end());
        updater.BGDDownloadSonApp(nameList, engine::ValueList(versions.begin(), versions.end()), kinds, "assets/", "raw/");
    }
    // Settling after the wait keeps the checks from looking at the very moment of the report, so a
    // surplus report or late clean-up can still show. The result is false if the wait ended
    // without enough reports.
    bool RunUntilReported(std::size_t reports = 1) {
        const bool done = w.Run([&] { return heard.Reports() >= reports; });
        w.Settle();
        return done;
    }
    // Rest means all four together: no name, index -1, no list and no running coroutine. A report
    // alone does not prove that the state was cleared.
    bool Idle() const {
        return background.getNowDownloadingApp().empty() && background._BGDNowDownloadIndex == -1 &&
               !background._BGDsubAppList && !background._BGDdownloadCoroutine.IsRunning();
    }
};

TEST_F(BackgroundTest, SkipsInstalledAppsAndMapsTwoKindsOfProgress) {
    Publish("demo07", 2);
    Publish("demo08", 3);
    // demo07 is made to look installed by hand: its list file plus the folder of the raw kind. The
    // script kind needs no folder of its own.
    downloadtest::WriteFile(w.Data() / "demo07.txt", "list");
    fs::create_directories(w.Data() / "raw" / "demo07");

    Request({"demo07", "demo08"}, {"2", "3"}, kLua | kRaw);
    // Checked before any frame runs: the walk past installed apps to the first one due happens
    // inside the request itself.
    EXPECT_EQ(background.getNowDownloadingApp(), "demo08");
    ASSERT_TRUE(RunUntilReported());

    EXPECT_EQ(heard.completes, std::vector<std::string>{"demo08"});
    EXPECT_TRUE(heard.fails.empty());
    EXPECT_EQ(downloadtest::ReadFile(w.Data() / "lua" / "demo08" / "main.lua"), "lua");
    EXPECT_EQ(downloadtest::ReadFile(w.Data() / "raw" / "demo08" / "pic.png"), "png");
    // The asset kind was not requested, so its folder must not even be created.
    EXPECT_FALSE(fs::exists(w.Data() / "assets"));
    EXPECT_EQ(downloadtest::ReadFile(w.Data() / "demo08.txt"), "lua/demo08/main.lua|0\n");
    // Archives are temporary: after extraction they are removed from the data folder. The list
    // file stays and marks the app as installed.
    for (const char* gone : {"demo08lua.zip", "demo08.zip", "demo08raw.zip"}) EXPECT_FALSE(fs::exists(w.Data() / gone));
    EXPECT_EQ(w.Requests(2, "demo07lua.zip") + w.Requests(2, "demo07raw.zip"), 0u);
    EXPECT_EQ(w.Requests(3, "demo08.zip"), 0u);

    // Script archive 0 to 0.4, raw archive 0.5 to 0.9, then 1.
    const auto& p = heard.progress;
    ASSERT_FALSE(p.empty());
    EXPECT_TRUE(std::is_sorted(p.begin(), p.end()));
    // With two kinds each archive owns half of the range, and its download fills the first 0.4 of
    // that half. Values between 0.4 and 0.5, or between 0.9 and 1, must therefore not appear.
    for (float v : p) EXPECT_TRUE(v <= 0.4f || (v >= 0.5f && v <= 0.9f) || v == 1.0f) << v;
    // The search compares floats exactly, so the mapping has to land on 0.4f itself at the end of
    // the first archive, not merely close to it.
    EXPECT_NE(std::find(p.begin(), p.end(), 0.4f), p.end());
    EXPECT_NE(std::find(p.begin(), p.end(), 0.9f), p.end());
    EXPECT_EQ(p.back(), 1.0f);
    // The final 1 is sent once per sub-app; a repeated one would look like a second completion to
    // a progress bar.
    EXPECT_EQ(std::count(p.begin(), p.end(), 1.0f), 1);

    // demo08 was the last entry, so no installed app was left to walk past after it. The message
    // belongs to a walk that reaches the end of the list without finding an app that is due.
    EXPECT_FALSE(w.LogHas("All Download, nothing to download"));
    EXPECT_EQ(w.LogCount("###e:subapp8"), 1u);
    const auto events = w.Events();
    ASSERT_EQ(w.EventNames(), (std::vector<std::string>{"download_start", "download_completed"}));
    for (const auto& e : events) {
        // Events carry the number without its leading zero: demo08 is sent as subapp8, and demo12
        // in the next test as subapp12.
        EXPECT_TRUE(e.Has("sub_app_id", "subapp8")) << e.map;
        EXPECT_TRUE(e.Has("pre_cache", "yes")) << e.map;
        EXPECT_TRUE(e.Has("download_from", w.server.Url("/"))) << e.map;
    }
    EXPECT_TRUE(events[1].HasPlausibleDownloadTime()) << events[1].map;
    EXPECT_TRUE(Idle());
}

TEST_F(BackgroundTest, ThreeKindsMapToThreeSpans) {
    Publish("demo12", 1);
    // The version is passed as a number here, where the other tests pass text; both forms must
    // work.
    Request({"demo12"}, {engine::Value(1)}, kLua | kAB | kRaw);
    ASSERT_TRUE(RunUntilReported());
    EXPECT_EQ(heard.completes, std::vector<std::string>{"demo12"});
    EXPECT_EQ(downloadtest::ReadFile(w.Data() / "assets" / "demo12" / "ui.bndl"), "bundle");
    // The finished install has to satisfy the installed check for the same kinds and prefixes, or
    // the app would count as due again.
    EXPECT_TRUE(background.BGDCheckSubAppInstalled("demo12", kLua | kAB | kRaw, "assets/", "raw/"));

    const auto& p = heard.progress;
    EXPECT_TRUE(std::is_sorted(p.begin(), p.end()));
    // The spans are uneven: the three archives end at 0.1, 0.5 and 0.9, and the closing 1 follows
    // once the app is done.
    for (float end : {0.1f, 0.5f, 0.9f, 1.0f}) EXPECT_NE(std::find(p.begin(), p.end(), end), p.end()) << end;
    // at() throws when no event was sent, so an empty record fails the test instead of reading
    // past the end.
    EXPECT_TRUE(w.Events().at(0).Has("sub_app_id", "subapp12"));
}

TEST_F(BackgroundTest, GoesOnThroughTheListAndSaysWhenNothingIsLeft) {
    for (const char* app : {"demo08", "demo09", "demo10"}) Publish(app, 1);
    downloadtest::WriteFile(w.Data() / "demo10.txt", "list");  // installed (script kind needs no folder)

    // demo09's archive waits halfway, so its progress is seen to start again.
    w.server.SetFault(Path(1, "demo09lua.zip"), HttpFault().StallAfter(10));
    Request({"demo08", "demo09", "demo10"}, {"1", "1", "1"}, kLua);
    // Once demo09's archive is requested, demo08 has been dealt with. Settling before the release
    // lets the low progress of the halted download be recorded.
    ASSERT_TRUE(w.Run([&] { return w.Requests(1, "demo09lua.zip") == 1; }));
    w.Settle();
    w.server.ReleaseStalls();
    ASSERT_TRUE(RunUntilReported(2));
    EXPECT_EQ(heard.completes, (std::vector<std::string>{"demo08", "demo09"}));
    // After demo09 the walk goes on, finds demo10 installed and reaches the end, so the message is
    // logged once. demo10 gets no report of its own, hence two reports for three names.
    EXPECT_EQ(w.LogCount("All Download, nothing to download"), 1u);
    EXPECT_EQ(w.Requests(1, "demo10lua.zip"), 0u);
    // Each sub-app's progress starts again from 0.
    const auto restart = std::adjacent_find(heard.progress.begin(), heard.progress.end(),
                                            [](float a, float b) { return a == 1.0f && b < 1.0f; });
    // adjacent_find returns the first element of the matching pair, so once it differs from end()
    // the element after it exists and can be read below.
    ASSERT_NE(restart, heard.progress.end());
    EXPECT_LT(*(restart + 1), 0.5f);
    EXPECT_TRUE(Idle());
}

TEST_F(BackgroundTest, NothingToDownloadWhenEverythingIsInstalled) {
    downloadtest::WriteFile(w.Data() / "demo08.txt", "list");
    // For the asset kind the list file is not enough; the app's folder under the asset prefix must
    // exist too.
    fs::create_directories(w.Data() / "assets" / "demo08");
    Request({"demo08"}, {"1"}, kAB);
    // Logged during the request, before any frame has run. Skipped apps give neither a complete
    // nor a fail, so a caller waiting for a report would wait in vain.
    EXPECT_EQ(w.LogCount("nothing to download"), 1u);
    EXPECT_TRUE(Idle());
    w.Settle();
    EXPECT_EQ(heard.Reports(), 0u);
    EXPECT_TRUE(w.EventNames().empty());
}

TEST_F(BackgroundTest, TheSameRequestIsIgnoredAnotherOrderRestarts) {
    Publish("demo08", 1);
    Publish("demo09", 1);
    // The stall keeps the first request in flight while the second and third arrive.
    w.server.SetFault(Path(1, "demo08lua.zip"), HttpFault().StallAfter(10));
    Request({"demo08", "demo09"}, {"1", "1"}, kLua);
    ASSERT_TRUE(w.Run([&] { return w.Requests(1, "demo08lua.zip") == 1; }));
    // A copy of the handle, kept to tell later whether the same coroutine still runs or has been
    // replaced.
    const engine::TaskHandle first = background._BGDdownloadCoroutine;

    Request({"demo08", "demo09"}, {"7", "7"}, kLua);  // same names, same order: already served
    EXPECT_TRUE(background._BGDdownloadCoroutine == first);
    EXPECT_TRUE(first.IsRunning());
    // Versions take no part in the comparison: the repeated request asked for 7, but the list in
    // use still holds 1, converted from the text "1".
    EXPECT_EQ(background.getDownloadSubappList()->at(0)._Version, 1);

    Request({"demo09", "demo08"}, {"1", "1"}, kLua);  // another order: cancelled and restarted
    EXPECT_FALSE(first.IsRunning());
    EXPECT_EQ(background.getNowDownloadingApp(), "demo09");
    // demo08 is fetched again after demo09, so its fault must be gone before the stalls are
    // released; otherwise the second fetch could halt as well.
    w.server.ClearFaults();
    w.server.ReleaseStalls();
    ASSERT_TRUE(RunUntilReported(2));
    EXPECT_EQ(heard.completes, (std::vector<std::string>{"demo09", "demo08"}));
    // Cancelling is silent: the interrupted demo08 is not reported as failed, and later completes
    // under the new request.
    EXPECT_TRUE(heard.fails.empty());
}

TEST_F(BackgroundTest, AFailedAssetArchiveFailsOnceAndLeavesItIdle) {
    Publish("demo08", 1);
    Publish("demo09", 1);
    // The script archive still arrives, so the failure falls in the middle of the app, with one
    // kind already fetched.
    w.server.SetFault(Path(1, "demo08.zip"), HttpFault().Status(404));
    Request({"demo08", "demo09"}, {"1", "1"}, kLua | kAB);
    ASSERT_TRUE(RunUntilReported());
    // The longer settle leaves time for a second report, or a start of demo09, to show up if one
    // were to come.
    w.Settle(120);
    EXPECT_EQ(heard.fails, std::vector<std::string>{"demo08"});
    EXPECT_TRUE(heard.completes.empty());
    EXPECT_EQ(w.EventNames(), (std::vector<std::string>{"download_start", "download_fail"}));
    EXPECT_TRUE(Idle());
    EXPECT_EQ(background.getNowDownloadingApp(), "");
    EXPECT_EQ(w.Requests(1, "demo09lua.zip"), 0u);  // the rest of the list is abandoned
    // The list is stored after the archives. If it were there after a failure, the half-finished
    // app could pass as installed.
    EXPECT_FALSE(fs::exists(w.Data() / "demo08.txt"));
    // No further progress after the failure.
    ASSERT_FALSE(heard.progress.empty());
    // With two kinds the second archive begins at 0.5, so a larger value would mean progress from
    // an archive that was not delivered.
    EXPECT_LE(heard.progress.back(), 0.5f);
}

// Failure rows: what is reported, which events, and that nothing is stored.
struct FailureCase {
    const char* name;
    // Runs after demo08 has been published and before the request, so it can spoil files that are
    // already on the server.
    std::function<void(BackgroundTest&)> arrange;
    std::string app;
    // The exact events expected. Empty means that the failure came before the download was
    // announced.
    std::vector<std::string> events;
};
// GoogleTest finds this overload by argument type and prints the row's name on a failure, instead
// of the raw bytes of the struct.
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

// The base already derives from Test, so only the parameter interface is added; TestWithParam
// would bring in a second Test base.
class BackgroundFailures : public BackgroundTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(BackgroundFailures, ReportOnceAndStop) {
    const FailureCase& c = GetParam();
    Publish("demo08", 1);
    c.arrange(*this);
    Request({c.app}, {"1"}, kLua | kRaw);
    ASSERT_TRUE(RunUntilReported());
    w.Settle(120);
    EXPECT_EQ(heard.fails, std::vector<std::string>{c.app});
    EXPECT_TRUE(heard.completes.empty());
    EXPECT_EQ(w.EventNames(), c.events);
    EXPECT_TRUE(Idle());
    EXPECT_FALSE(fs::exists(w.Data() / (c.app + ".txt")));
    // value_or makes a missing row and an empty text equal; either way a background failure has
    // left no mainapp list in the database.
    EXPECT_EQ(SQLiteExtension::SQLite::Instance().GetValue("mainapp", "mainapptxt", "").value_or(""), "");
}

const std::vector<std::string> kStartFail = {"download_start", "download_fail"};

// The rows follow the course of a download. Without a list on the server, or with a name that
// climbs out of its folder, it ends before download_start. A missing, wrong or cut archive ends it
// after that event. In the raw row the script archive has already arrived, and still no list file
// may be stored. The last argument turns the row name into the test name, so names must be unique
// and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Background, BackgroundFailures,
    ::testing::Values(
        FailureCase{"NoServerAnswers",
                    [](BackgroundTest& t) { t.w.server.SetFault(t.Path(1, "demo08.txt"), HttpFault().Status(404)); },
                    "demo08", {}},
        FailureCase{"ScriptArchiveNotFound",
                    [](BackgroundTest& t) { t.w.server.SetFault(t.Path(1, "demo08lua.zip"), HttpFault().Status(404)); },
                    "demo08", kStartFail},
        FailureCase{"ScriptArchiveWithWrongDigest",
                    [](BackgroundTest& t) {
                        // The archive itself is intact; the text file beside it now begins with
                        // the MD5 of other content, so the comparison fails after a full download.
                        t.w.server.WriteFile(t.Path(1, "demo08lua.zip.txt"), ziptest::Md5Hex("x") + "|100");
                    },
                    "demo08", kStartFail},
        FailureCase{"RawArchiveTruncated",
                    [](BackgroundTest& t) { t.w.server.SetFault(t.Path(1, "demo08raw.zip"), HttpFault().CutAfter(20)); },
                    "demo08", kStartFail},
        FailureCase{"UnsafeName", [](BackgroundTest&) {}, "../demo08", {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(BackgroundTest, AnArchiveThatFailsToExtractIsDeletedAndTheInstallGoesOn) {
    Publish("demo08", 1);
    // Where the entry with ../ would end up if it were extracted.
    const fs::path outside = w.world.DataFolder() / "outside";
    // The harmless entry comes first, so an extractor that checked names one at a time would
    // already have written main.lua before meeting the bad one.
    w.PublishArchive(1, "demo08lua.zip", {{"lua/demo08/main.lua", "lua"}, {"../outside/evil.lua", "x"}});
    Request({"demo08"}, {"1"}, kLua | kRaw);
    ASSERT_TRUE(RunUntilReported());
    // Unlike a failed download, a failed extraction does not end the app: the raw archive is still
    // fetched and completion is reported.
    EXPECT_EQ(heard.completes, std::vector<std::string>{"demo08"});
    EXPECT_FALSE(fs::exists(outside));
    EXPECT_FALSE(fs::exists(w.Data() / "lua" / "demo08" / "main.lua"));  // refused whole
    EXPECT_EQ(downloadtest::ReadFile(w.Data() / "raw" / "demo08" / "pic.png"), "png");
    EXPECT_FALSE(fs::exists(w.Data() / "demo08lua.zip"));
    EXPECT_TRUE(fs::exists(w.Data() / "demo08.txt"));  // counts as installed; the next update check fetches the rest
    EXPECT_EQ(w.EventNames(), (std::vector<std::string>{"download_start", "download_completed"}));
}

TEST_F(BackgroundTest, AListThatCannotBeFetchedFails) {
    Publish("demo08", 1);
    // The probe reads the list too: fail it only once the archives are on their way.
    w.server.SetFault(Path(1, "demo08raw.zip"), HttpFault().StallAfter(10));
    Request({"demo08"}, {"1"}, kLua | kRaw);
    ASSERT_TRUE(w.Run([&] { return w.Requests(1, "demo08raw.zip") == 1; }));
    // The probe has passed by now, and the list is read again after the archives. The fault must
    // be in place before the release, or that second read could still succeed.
    w.server.SetFault(Path(1, "demo08.txt"), HttpFault().Status(500));
    w.server.ReleaseStalls();
    ASSERT_TRUE(RunUntilReported());
    EXPECT_EQ(heard.fails, std::vector<std::string>{"demo08"});
    EXPECT_EQ(w.EventNames(), kStartFail);
    EXPECT_FALSE(fs::exists(w.Data() / "demo08.txt"));
    EXPECT_TRUE(Idle());
}

TEST_F(BackgroundTest, UpdateModeOffFailsTheDueAppAfterOneFrame) {
    LuaFramework::AppConst::UpdateMode = false;
    Request({"demo08"}, {"1"}, kLua);
    // The failure is not raised from inside the request; it comes one frame later, so the caller
    // has returned before its handler runs.
    EXPECT_TRUE(heard.fails.empty());
    w.world.RunFrames(1);
    EXPECT_EQ(heard.fails, std::vector<std::string>{"demo08"});
    EXPECT_TRUE(Idle());
    // With update mode off the server is not even probed.
    EXPECT_EQ(w.Requests(1, "demo08.txt"), 0u);
}

// --- the foreground installer and the background downloader -------------------

class HandOverTest : public BackgroundTest {
public:
    // Kept apart from the inherited record, so a test can tell which of the two installers
    // reported.
    Heard foreground;
    void SetUp() override {
        BackgroundTest::SetUp();
        w.Listen(updater, foreground);
        Publish("demo07", 5);
        // Replaces the archive of the same name from Publish. The background reads demo07.zip as
        // its asset archive, the foreground as its own package, so a request for it reveals a
        // foreground download when the background asked for scripts alone.
        w.PublishArchive(5, "demo07.zip", installtest::Files({{"demo07/a.png", "A"}}));
    }
};

TEST_F(HandOverTest, InstallAttachesToTheBackgroundDownloadOfTheSameApp) {
    w.server.SetFault(Path(5, "demo07lua.zip"), HttpFault().StallAfter(10));
    Request({"demo07"}, {"5"}, kLua);
    ASSERT_TRUE(w.Run([&] { return w.Requests(5, "demo07lua.zip") == 1; }));
    const engine::TaskHandle running = background._BGDdownloadCoroutine;
    // A marker value: it shows that attaching leaves the session alone, and it comes back as the
    // name in the completion.
    updater._session._currentSonApp = "previous";

    // The version is 0 while the background fetches 5, so attaching goes by the app's name.
    updater.DownloadSonApp("demo07", 0);
    EXPECT_TRUE(running.IsRunning());  // the background download goes on
    EXPECT_EQ(updater._session._currentSonApp, "previous");
    w.server.ReleaseStalls();
    ASSERT_TRUE(w.Run([&] { return foreground.Reports() > 0; }));
    w.Settle();

    EXPECT_EQ(foreground.completes, std::vector<std::string>{"previous"});  // the updater's current app
    EXPECT_TRUE(foreground.fails.empty());
    ASSERT_FALSE(foreground.progress.empty());
    // Progress of the background download is passed on to the foreground listener, up to the final
    // 1.
    EXPECT_EQ(foreground.progress.back(), 1.0f);
    EXPECT_EQ(w.Requests(5, "demo07.zip"), 0u);  // no foreground download
    EXPECT_EQ(w.Requests(5, "demo07.zip.txt"), 0u);
    EXPECT_TRUE(fs::exists(w.Data() / "lua" / "demo07" / "main.lua"));
}

TEST_F(HandOverTest, TheForegroundTakesOverWhenTheBackgroundFails) {
    w.server.SetFault(Path(5, "demo07lua.zip"), HttpFault().StallAfter(10));
    Request({"demo07"}, {"5"}, kLua | kRaw);
    ASSERT_TRUE(w.Run([&] { return w.Requests(5, "demo07lua.zip") == 1; }));
    // Attaches first, as in the test before. When the background fails, the app and version given
    // here are used for a foreground install of its own.
    updater.DownloadSonApp("demo07", 5);
    // The background fails on its raw archive, which the foreground does not need.
    w.server.SetFault(Path(5, "demo07raw.zip"), HttpFault().Status(404));
    w.server.ReleaseStalls();
    ASSERT_TRUE(w.Run([&] { return foreground.Reports() > 0; }));
    w.Settle();

    // The name is now demo07 because the takeover sets the session, which merely attaching does
    // not do.
    EXPECT_EQ(foreground.completes, std::vector<std::string>{"demo07"});
    EXPECT_TRUE(foreground.fails.empty());
    EXPECT_EQ(downloadtest::ReadFile(w.Data() / "mainappraw" / "demo07" / "a.png"), "A");
    EXPECT_EQ(updater._session._currentSonApp, "demo07");
    EXPECT_EQ(updater._session._currentVersion, 5);
    EXPECT_TRUE(Idle());
}

TEST_F(HandOverTest, InstallingAnotherAppCancelsTheBackgroundDownload) {
    Publish("demo08", 5);
    w.server.SetFault(Path(5, "demo08lua.zip"), HttpFault().StallAfter(10));
    Request({"demo08"}, {"5"}, kLua);
    ASSERT_TRUE(w.Run([&] { return w.Requests(5, "demo08lua.zip") == 1; }));

    updater.DownloadSonApp("demo07", 5);
    // Checked before any frame runs: the cancel takes effect inside the call, with the archive
    // still stalled.
    EXPECT_TRUE(Idle());
    w.server.ReleaseStalls();
    ASSERT_TRUE(w.Run([&] { return foreground.Reports() > 0; }));
    w.Settle();
    EXPECT_EQ(foreground.completes, std::vector<std::string>{"demo07"});
    EXPECT_TRUE(heard.completes.empty());
    EXPECT_FALSE(fs::exists(w.Data() / "demo08.txt"));  // a partial archive may stay; it is no install
}

}  // namespace

namespace {

// A foreground update check beside a running pre-cache: the check of the
// main app leaves it alone, and a check of the very sub-app it fetches,
// finding more than 30 files to fetch, follows it instead of starting over.
TEST_F(HandOverTest, AnUpdateCheckBesideAPreCacheLeavesItRunning) {
    // The main app's files are published under version 4 to match this value, apart from demo07's
    // version 5.
    LuaFramework::AppConst::SetConfig(R"({"wrapVersion": 4})");
    std::string mainList;
    // Three files stay below the limit of 30, so the main app's check is served by the single
    // files put on the server here.
    for (int i = 0; i < 3; ++i) {
        const std::string path = "lua/m" + std::to_string(i) + ".lua";
        w.server.WriteFile("/" + InstallWorld::Root(4) + path, "m");
        mainList += path + "|" + ziptest::Md5Hex("m") + "\n";
    }
    w.PublishList(4, "mainapp", mainList);
    w.server.WriteFile("/" + InstallWorld::Root(4) + "mainapp.zip.txt", "x|1");
    std::string bigList;
    // 31 rows, f0 to f30, is the smallest count above the limit. The files themselves are not put
    // on the server here; the check has to rely on the archive.
    for (int i = 0; i < 31; ++i) bigList += "lua/demo07/f" + std::to_string(i) + ".lua|" + ziptest::Md5Hex("f") + "\n";
    w.PublishList(5, "demo07", bigList);
    w.server.SetFault(Path(5, "demo07lua.zip"), HttpFault().StallAfter(10));
    Request({"demo07"}, {"5"}, kLua);
    ASSERT_TRUE(w.Run([&] { return w.Requests(5, "demo07lua.zip") == 1; }));
    const engine::TaskHandle running = background._BGDdownloadCoroutine;

    updater.UpdateGame("mainapp", 0);
    ASSERT_TRUE(w.Run([&] { return foreground.Reports() > 0; }));
    EXPECT_EQ(foreground.completes, std::vector<std::string>{"mainapp"});
    EXPECT_TRUE(running.IsRunning());
    EXPECT_EQ(background.getNowDownloadingApp(), "demo07");

    // Clears the mainapp report; otherwise the next wait for a foreground report would end at
    // once.
    foreground = {};
    updater.UpdateGame("demo07", 5);
    // Waits until the check of demo07 has got this far while the archive is still stalled.
    // Released earlier, the background could finish first and leave nothing to follow.
    ASSERT_TRUE(w.Run([&] { return w.LogCount("OnUpdateResource 4") >= 2; }));
    w.Settle(10);
    EXPECT_TRUE(running.IsRunning());
    w.server.ReleaseStalls();
    ASSERT_TRUE(w.Run([&] { return foreground.Reports() > 0; }));
    w.Settle();

    EXPECT_EQ(foreground.completes, std::vector<std::string>{"demo07"});
    EXPECT_TRUE(foreground.fails.empty());
    EXPECT_EQ(w.Requests(5, "demo07.zip"), 0u);  // no whole install of its own
    // main.lua is in the script archive but not among the 31 listed files, so its presence shows
    // that the background download delivered the install.
    EXPECT_TRUE(fs::exists(w.Data() / "lua" / "demo07" / "main.lua"));
    EXPECT_TRUE(Idle());
}

}  // namespace
