// The server check: which servers are tried, how often, how fast, where the
// server list comes from, and the addresses it builds.

#include <gtest/gtest.h>

#include <regex>

#include "tests/content/updater/UpdaterTestSupport.h"

namespace {

using namespace updatertest;
using engine::test::HttpFault;

// The tests below count requests for lua/main.lua to see which server and version root the files
// came from. The contents are short, so a run spends its time on the server check rather than on
// transfers.
const Files kFiles = {{"lua/main.lua", "print('new')"}, {"mainappraw/a.png", "aaaa"}};

// Builds the list in the shape the native SDK sends it: one address becomes [{"url": address,
// "slash": "/", "suffix": ""}]. A plain slash and an empty suffix give ordinary folder addresses.
nlohmann::json Servers(std::initializer_list<std::string> urls) {
    nlohmann::json list = nlohmann::json::array();
    for (const std::string& url : urls) list.push_back({{"url", url}, {"slash", "/"}, {"suffix", ""}});
    return list;
}

TEST(ServerCheck, AFailingFirstServerIsProbedThreeTimesASecondApartThenTheSecondIsUsed) {
    UpdaterBench bench;
    // The order matters: the failing server must come first, or the check would settle on "/a/" at
    // its first probe and there would be no retries to measure.
    bench.Configure(nlohmann::json::array({bench.server.Url("/bad/"), bench.server.Url("/a/")}));
    bench.Publish("mainapp", 4, kFiles);
    // The fault sits on the probe address alone. The list address below "/bad/" has no fault, so
    // the zero count for it at the end shows that the updater did not ask there, not that asking
    // failed.
    bench.server.SetFault(bench.Root("/bad/", 4) + "mainapp.zip.txt", HttpFault().Status(500));

    // Version 0 makes the main app use the package's wrapVersion, which is 4 in this bench. That
    // is why the addresses below are built with root 4.
    bench.Updater().UpdateGame("mainapp", 0);
    // Short frames: a probe's real round trip costs little engine time.
    ASSERT_TRUE(bench.RunUntilEnded(600.0f, 1.0f / 240.0f)) << bench.log.All();

    // Three tries on the first server plus one on the second make four lines. ASSERT stops the
    // test on a different count, because the loops below index up to probes[3].
    const auto probes = bench.log.StartingWith("CheckURL:");
    ASSERT_EQ(probes.size(), 4u) << bench.log.All();
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(probes[i].text, "CheckURL:" + bench.server.Url(bench.Root("/bad/", 4) + "mainapp.zip.txt"));
    EXPECT_EQ(probes[3].text, "CheckURL:" + bench.server.Url(bench.Root("/a/", 4) + "mainapp.zip.txt"));
    for (int i = 1; i < 4; ++i) {
        const double pause = probes[i].time - probes[i - 1].time;
        // The small tolerance absorbs rounding in the summed frame times. At 240 frames a second
        // the upper bound leaves 0.25 s, or 60 frames, for the round trip of the probe.
        EXPECT_GE(pause, 1.0 - 1e-6) << i;
        EXPECT_LT(pause, 1.25) << i;  // the pause plus the probe's own round trip
    }
    EXPECT_EQ(bench.server.RequestCount(bench.Root("/bad/", 4) + "mainapp.zip.txt"), 3u);
    EXPECT_EQ(bench.log.Count("Download From:" + bench.server.Url("/a/")), 1);
    EXPECT_EQ(bench.outcome.completed, std::vector<std::string>{"mainapp"});
    EXPECT_EQ(bench.server.RequestCount(bench.Root("/a/", 4) + "mainapp.txt"), 1u);
    EXPECT_EQ(bench.Requests("mainapp", 4, "lua/main.lua"), 1u);
    EXPECT_EQ(bench.server.RequestCount(bench.Root("/bad/", 4) + "mainapp.txt"), 0u);
    // Production mode: no toast.
    EXPECT_TRUE(bench.sdk->CallsTo(kInternal + "makeToast").empty());
}

TEST(ServerCheck, InTestModeTheServerIsToastedAndTheTestChannelUsed) {
    UpdaterBench bench;
    // Set before Publish, so that the files land below the test channel the updater then reads.
    // With the flag set later they would sit below the production root and the probe would find
    // nothing.
    AppConst::DebugMode = true;
    bench.Publish("mainapp", 4, kFiles);  // below ".../test/4/"

    bench.Updater().UpdateGame("mainapp", 0);
    ASSERT_TRUE(bench.RunUntilEnded()) << bench.log.All();
    EXPECT_EQ(bench.outcome.completed, std::vector<std::string>{"mainapp"});
    const auto toasts = bench.sdk->CallsTo(kInternal + "makeToast");
    ASSERT_EQ(toasts.size(), 1u);
    // The recorded argument carries its type name and its quotes, so the expected text must hold
    // both.
    EXPECT_EQ(toasts[0].args.at(0), "String \"Download From:" + bench.server.Url("/a/") + "\"");
}

// No server answers: the check fails, stores "failed" and reports the app,
// and nothing else is asked.
struct NoServerCase {
    const char* name;
    // Runs after Publish and before the check starts, so a case can replace the server list or
    // spoil an address that was good until then.
    std::function<void(UpdaterBench&)> arrange;
    // Expected number of "CheckURL:" lines: 0 when the list holds nothing to try, 3 when its one
    // server fails each of its tries.
    std::size_t probes;
};
// GoogleTest finds this by argument-dependent lookup and prints the case name in a failure
// message, where it would otherwise print the raw bytes of the struct.
void PrintTo(const NoServerCase& c, std::ostream* os) { *os << c.name; }

class NoServer : public ::testing::TestWithParam<NoServerCase> {};

TEST_P(NoServer, FailsWithMainapptxtFailed) {
    UpdaterBench bench;
    // The files are published even though no case reaches them. The failure then comes from the
    // arranged server list or fault and not from missing content.
    bench.Publish("demo07", 3, kFiles);
    GetParam().arrange(bench);

    bench.Updater().UpdateGame("demo07", 3);
    ASSERT_TRUE(bench.RunUntilEnded()) << bench.log.All();
    // Ten further frames give a second report time to show up. The comparison with a one-element
    // vector below would then fail.
    bench.world.RunFrames(10);
    EXPECT_EQ(bench.outcome.failed, std::vector<std::string>{"demo07"});
    EXPECT_EQ(bench.Stored("mainapptxt"), "failed");
    EXPECT_EQ(bench.log.StartingWith("CheckURL:").size(), GetParam().probes);
    EXPECT_EQ(bench.log.Count("OnUpdateResource 2"), 0);
    EXPECT_EQ(bench.server.RequestCount(bench.Root("/a/", 3) + "demo07.txt"), 0u);
}

// The last argument turns the case name into the test name. GoogleTest accepts only letters,
// digits and underscores there, and the names must differ within the suite.
INSTANTIATE_TEST_SUITE_P(
    Cases, NoServer,
    ::testing::Values(NoServerCase{"EmptyList", [](UpdaterBench& b) { b.Configure(nlohmann::json::array()); }, 0},
                      NoServerCase{"RecordsWithoutUrl",
                                   [](UpdaterBench&) {
                                       // Sets the server records directly, past the package
                                       // configuration. Neither record has an address, one despite
                                       // its slash, so both are passed over without a probe.
                                       ContentServerSession::SetBuiltInServers({ConfigUrls{"", "/", ""}, ConfigUrls{}});
                                   },
                                   0},
                      NoServerCase{"EveryProbeFails",
                                   [](UpdaterBench& b) {
                                       // The bench's list has the single server "/a/" here, so
                                       // three tries with status 404 use up the whole check and
                                       // give the expected count of 3.
                                       b.server.SetFault(b.Root("/a/", 3) + "demo07.zip.txt", HttpFault().Status(404));
                                   },
                                   3}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ServerCheck, AStorageServerGetsItsSlashAndSuffixInEveryAddress) {
    UpdaterBench bench;
    // The files are stored in ordinary folders below "/bucket/". Only the addresses the updater
    // builds use the encoded separator.
    bench.Publish("mainapp", 4, kFiles, "/bucket/");
    const std::string base = bench.server.Url("/bucket/");
    // The fields are address, separator and query suffix. The separator replaces each slash after
    // the base address, and the suffix follows a question mark without bringing its own.
    ContentServerSession::SetBuiltInServers({ConfigUrls{base, "%2F", "k=v"}});

    bench.Updater().UpdateGame("mainapp", 0);
    ASSERT_TRUE(bench.RunUntilEnded()) << bench.log.All();

    // Traced for version 4: the path android/production/4/mainapp.zip.txt is joined with "%2F"
    // instead of "/", and "?k=v" is appended. The base address keeps its own slashes.
    EXPECT_EQ(bench.log.Count("CheckURL:" + base + "android%2Fproduction%2F4%2Fmainapp.zip.txt?k=v"), 1)
        << bench.log.All();
    const auto lists = bench.log.StartingWith("Download..." + base);
    ASSERT_EQ(lists.size(), 1u);
    // The list request also carries a "ran" value of 14 digits. Since the suffix has already
    // opened the query, it is joined with "&"; a server without a suffix gets "?ran=" instead. The
    // digits change between runs, hence the pattern.
    EXPECT_TRUE(std::regex_match(lists[0].text, std::regex(".*android%2Fproduction%2F4%2Fmainapp\\.txt\\?k=v&ran=[0-9]{14}")))
        << lists[0].text;
    // The server decodes the flat names back into its folders: every file arrived.
    EXPECT_EQ(bench.outcome.completed, std::vector<std::string>{"mainapp"});
    for (const auto& [path, content] : kFiles) EXPECT_EQ(bench.Local(path), content) << path;
}

TEST(ServerCheck, TheNativeSdksServerListReplacesTheBuiltInOne) {
    UpdaterBench bench;
    bench.Publish("mainapp", 4, kFiles, "/native/");
    // The SDK answers with JSON as text, which is why the object is dumped to a string. In
    // production mode "urls" is the list that counts. Nothing is published below "/other/", so a
    // check that took "test_urls" could not complete.
    bench.InstallSdk({{"calls",
                       {{kInternal + "getMainAppDynamicUrls",
                         nlohmann::json{{"urls", Servers({bench.server.Url("/native/")})},
                                        {"test_urls", Servers({bench.server.Url("/other/")})}}
                             .dump()}}}});

    bench.Updater().UpdateGame("mainapp", 0);
    ASSERT_TRUE(bench.RunUntilEnded()) << bench.log.All();
    EXPECT_EQ(bench.outcome.completed, std::vector<std::string>{"mainapp"});
    EXPECT_EQ(bench.server.RequestCount(bench.Root("/native/", 4) + "mainapp.zip.txt"), 1u);
    EXPECT_EQ(bench.Requests("mainapp", 4, "lua/main.lua", "/native/"), 1u);
    // The built-in server is still configured, so a zero count shows that the native list replaced
    // it and was not merely put in front of it.
    EXPECT_EQ(bench.server.RequestCount(bench.Root("/a/", 4) + "mainapp.zip.txt"), 0u);
}

// The native list as sent, records without a url included: those are
// skipped, and a list with none to try fails the check at once (the
// built-in list is not fallen back on).
TEST(ServerCheck, NativeRecordsWithoutUrlAreSkippedAndAnEmptyNativeListFailsAtOnce) {
    // The rows hold only what can be written before a bench exists. The usable record needs the
    // address of the running server, so the loop appends it to the row that is to complete.
    const struct {
        const char* label;
        nlohmann::json urls;
        bool completes;
    } cases[] = {
        {"a record without url first", nlohmann::json::array({{{"slash", "/"}}, {{"url", ""}}}), true},
        {"no record", nlohmann::json::array(), false},
        {"every record without url", nlohmann::json::array({{{"url", ""}}, nlohmann::json::object()}), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        UpdaterBench bench;
        bench.Publish("mainapp", 4, kFiles, "/native/");
        // The built-in root gets the same files on purpose. A fallback to the built-in list would
        // then succeed and be caught by the checks on "/a/" and on the outcome.
        bench.Publish("mainapp", 4, kFiles);
        nlohmann::json urls = c.urls;
        // This record has neither "slash" nor "suffix" and must still work, so both keys are
        // optional in a native record.
        if (c.completes) urls.push_back({{"url", bench.server.Url("/native/")}});
        bench.InstallSdk({{"calls", {{kInternal + "getMainAppDynamicUrls",
                                      nlohmann::json{{"urls", urls}, {"test_urls", urls}}.dump()}}}});

        bench.Updater().UpdateGame("mainapp", 0);
        ASSERT_TRUE(bench.RunUntilEnded()) << bench.log.All();
        // A record without an address is passed over quietly. The error block is kept for text
        // that cannot be parsed.
        EXPECT_EQ(bench.log.Count("============RemoteConfig Error=============="), 0);
        EXPECT_EQ(bench.server.RequestCount(bench.Root("/a/", 4) + "mainapp.zip.txt"), 0u);
        if (c.completes) {
            EXPECT_EQ(bench.outcome.completed, std::vector<std::string>{"mainapp"});
            // The usable record is the third in the list, yet there is one probe: the two before
            // it use up no tries and no pauses.
            EXPECT_EQ(bench.log.StartingWith("CheckURL:").size(), 1u);
        } else {
            EXPECT_EQ(bench.outcome.failed, std::vector<std::string>{"mainapp"});
            EXPECT_EQ(bench.log.StartingWith("CheckURL:").size(), 0u);
            EXPECT_EQ(bench.Stored("mainapptxt"), "failed");
        }
    }
}

TEST(ServerCheck, AMalformedNativeListIsLoggedAndTheBuiltInListStays) {
    UpdaterBench bench;
    bench.Publish("mainapp", 4, kFiles);
    // Broken JSON: the array is opened and followed by a bare word, so parsing fails before a
    // single record is read.
    const std::string text = "{\"urls\": [oops";
    bench.InstallSdk({{"calls", {{kInternal + "getMainAppDynamicUrls", text}}}});

    bench.Updater().UpdateGame("mainapp", 0);
    ASSERT_TRUE(bench.RunUntilEnded()) << bench.log.All();
    // Takes four lines from the first header on: the header, the text as received, the parser's
    // message and the header again. The message is checked only for not being empty, because its
    // wording belongs to the JSON library.
    const auto lines = bench.log.From("============RemoteConfig Error==============", 4);
    ASSERT_EQ(lines.size(), 4u) << bench.log.All();
    EXPECT_EQ(lines[1], text);
    EXPECT_FALSE(lines[2].empty());
    EXPECT_EQ(lines[3], "============RemoteConfig Error==============");
    EXPECT_EQ(bench.outcome.completed, std::vector<std::string>{"mainapp"});
    EXPECT_EQ(bench.server.RequestCount(bench.Root("/a/", 4) + "mainapp.zip.txt"), 1u);
}

// The native list is not asked for when the package tests a local server
// or the device is in mainland China.
struct NativeListSkip {
    const char* name;
    bool testLocalUrl;
    bool inChina;
};
void PrintTo(const NativeListSkip& c, std::ostream* os) { *os << c.name; }
class NativeListSkipped : public ::testing::TestWithParam<NativeListSkip> {};

TEST_P(NativeListSkipped, TheSdkIsNotAsked) {
    UpdaterBench bench;
    // The second argument marks the package as testing a local server. The third, left out here,
    // is the separate list for mainland China.
    bench.Configure(nlohmann::json::array({bench.server.Url("/a/")}), GetParam().testLocalUrl);
    bench.Publish("mainapp", 4, kFiles);
    // The SDK offers a native list in both cases, though nothing is published below "/native/". If
    // the updater asked for it and used it, the recorded call and the missing request to "/a/"
    // would both show it.
    bench.InstallSdk({{"calls",
                       {{kInternal + "isCN", GetParam().inChina},
                        {kInternal + "getMainAppDynamicUrls",
                         nlohmann::json{{"urls", Servers({bench.server.Url("/native/")})}}.dump()}}}});

    bench.Updater().UpdateGame("mainapp", 0);
    ASSERT_TRUE(bench.RunUntilEnded()) << bench.log.All();
    EXPECT_TRUE(bench.sdk->CallsTo(kInternal + "getMainAppDynamicUrls").empty());
    EXPECT_EQ(bench.outcome.completed, std::vector<std::string>{"mainapp"});
    EXPECT_EQ(bench.server.RequestCount(bench.Root("/a/", 4) + "mainapp.zip.txt"), 1u);
}

// Each case sets one of the two flags, so either condition alone must be enough to skip the native
// list.
INSTANTIATE_TEST_SUITE_P(Cases, NativeListSkipped,
                         ::testing::Values(NativeListSkip{"TestLocalUrl", true, false},
                                           NativeListSkip{"MainlandChina", false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ServerCheck, TheBuiltInServersAreTheRegionsListOfThePackageConfiguration) {
    // A new bench for each region keeps the log, the request counts and the stored keys of one
    // pass out of the other.
    for (const bool inChina : {false, true}) {
        UpdaterBench bench;
        bench.Configure(nlohmann::json::array({bench.server.Url("/world/")}), false,
                        nlohmann::json::array({bench.server.Url("/cn/")}));
        bench.InstallSdk({{"calls", {{kInternal + "isCN", inChina}}}});
        // Files are published only below the root of the expected region. Picking the other list
        // would fail the check instead of completing by chance.
        const std::string base = inChina ? "/cn/" : "/world/";
        bench.Publish("mainapp", 4, kFiles, base);

        bench.Updater().UpdateGame("mainapp", 0);
        ASSERT_TRUE(bench.RunUntilEnded()) << bench.log.All();
        EXPECT_EQ(bench.outcome.completed, std::vector<std::string>{"mainapp"}) << inChina;
        EXPECT_EQ(bench.log.StartingWith("CheckURL:").at(0).text,
                  "CheckURL:" + bench.server.Url(bench.Root(base, 4) + "mainapp.zip.txt"));
    }
}

// Which version root the probe and the list come from.
struct VersionCase {
    const char* name;
    const char* app;
    // The version handed to UpdateGame. For the main app, zero or less means the package's
    // wrapVersion.
    int version;
    // The version folder the probe file is expected in. For the main app this stays at wrapVersion
    // even when a higher version is asked for.
    int probeRoot;
    // The version folder of the file list and of the files themselves.
    int listRoot;
};
void PrintTo(const VersionCase& c, std::ostream* os) { *os << c.name; }
class VersionRules : public ::testing::TestWithParam<VersionCase> {};

TEST_P(VersionRules, ProbeAndListRoots) {
    const VersionCase& c = GetParam();
    UpdaterBench bench;  // wrapVersion 4
    bench.Publish(c.app, c.listRoot, kFiles);
    // The probe file is written on its own because its root can differ from the list's. Its text
    // has the form "digest|size"; the 3 is the length of "zip".
    bench.server.WriteFile(bench.Root("/a/", c.probeRoot) + c.app + ".zip.txt", Md5("zip") + "|3");

    bench.Updater().UpdateGame(c.app, c.version);
    ASSERT_TRUE(bench.RunUntilEnded()) << bench.log.All();
    EXPECT_EQ(bench.outcome.completed, std::vector<std::string>{c.app});
    EXPECT_EQ(bench.log.StartingWith("CheckURL:").at(0).text,
              "CheckURL:" + bench.server.Url(bench.Root("/a/", c.probeRoot) + c.app + ".zip.txt"));
    EXPECT_EQ(bench.server.RequestCount(bench.Root("/a/", c.listRoot) + c.app + ".txt"), 1u);
    EXPECT_EQ(bench.Requests(c.app, c.listRoot, "lua/main.lua"), 1u);
}

// The third case tells the two roots apart: with version 6 the probe goes to folder 4 while list
// and files come from folder 6. The sub-app has no such split, so 5 is used for both.
INSTANTIATE_TEST_SUITE_P(Cases, VersionRules,
                         ::testing::Values(VersionCase{"MainappZeroIsWrapVersion", "mainapp", 0, 4, 4},
                                           VersionCase{"MainappNegativeIsWrapVersion", "mainapp", -3, 4, 4},
                                           VersionCase{"MainappProbesWrapVersionListsItsOwn", "mainapp", 6, 4, 6},
                                           VersionCase{"SubAppProbesItsOwnVersion", "demo07", 5, 5, 5}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
