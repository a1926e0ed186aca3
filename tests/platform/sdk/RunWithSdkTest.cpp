// `crayonbox run --device android --sdk FILE`: the run answers from the
// script, delivers its callbacks, prints the calls; a bad script stops the
// run before it starts.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/CommandLine.h"
#include "app/RunCommand.h"
#include "engine/bundle/Resources.h"
#include "engine/log/ProcessState.h"
#include "platform/PluginManager.h"
#include "platform/PluginMessages.h"
#include "shell/AppConst.h"
#include "tests/platform/sdk/SdkTestSupport.h"
#include "tests/support/TempDir.h"

namespace {

using platform_test::LogLines;

// Each test gets its own temporary folder for scripts, data and cache. app::Run works on
// process-wide state, so that state is cleared both before and after a test; otherwise one run's
// SDK and settings could reach the next test.
class RunWithSdk : public ::testing::Test {
protected:
    // The reset comes before the two path settings, so the paths are written onto a fresh state.
    RunWithSdk() : folder("crayon-sdk-run") {
        engine::ResetProcessState();
        engine::Application::SetPersistentDataPath((folder.Path() / "data").string());
        engine::Application::SetTemporaryCachePath((folder.Path() / "cache").string());
    }
    ~RunWithSdk() override { engine::ResetProcessState(); }

    // The temporary stream is destroyed at the end of its statement, so the text is flushed and
    // the file closed before the path goes to a reader. Folders in `name` are not created here:
    // the caller must make them first, and a failed write is not reported.
    std::string Write(const std::string& name, const std::string& text) {
        const auto path = folder.Path() / name;
        std::ofstream(path) << text;
        return path.string();
    }
    // Options pass through the real command-line parser instead of being filled in by hand. A
    // refusal is recorded as a failure but does not stop the test, which goes on with default
    // options. Tests that need scripts or more than 5 frames change the returned value.
    app::RunOptions Options(const std::string& sdk) {
        const auto parsed = app::ParseCommandLine({"run", "--device", "android", "--sdk", sdk, "--headless", "--frames", "5"});
        EXPECT_TRUE(parsed.commandLine) << parsed.error;
        return parsed.commandLine ? parsed.commandLine->run : app::RunOptions{};
    }

    // As a member it is built before the constructor body, which already asks it for its path.
    engine::test::TempDir folder;
};

TEST_F(RunWithSdk, RunsWithTheScriptAndPrintsTheCalls) {
    // The entry has no "when", so no SDK call has to trigger it. Its delay of 2 frames falls
    // within the 5 frames that Options asks for, so the message comes due before the run ends.
    const std::string script = Write("sdk.json", R"({
        "after": [ { "send": { "to": "[PluginManager]", "method": "OnNetworkIsReady", "arg": "" }, "delayFrames": 2 } ] })");
    // Subscribed before the run starts, so that lines from startup are counted too.
    LogLines log;
    testing::internal::CaptureStdout();
    const int code = app::Run(Options(script));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(code, 0);
    EXPECT_NE(out.find("SDK calls: "), std::string::npos) << out;
    // Nobody in this run receives the callback: it is dropped with a warning, once.
    EXPECT_EQ(log.Count("SDK message OnNetworkIsReady for a missing scene object \"[PluginManager]\" dropped",
                        engine::LogKind::Warning),
              1)
        << log.All();
    EXPECT_EQ(log.Count("headless run on the android profile"), 1) << log.All();
}

// A script that sets a prelaunch configuration gets the SDK's test mode:
// version 0 in test mode, the configured version otherwise.
TEST_F(RunWithSdk, APrelaunchConfigurationAsksTheSdkForTestMode) {
    // Write cannot create folders, so the script's folder has to exist first.
    std::filesystem::create_directories(folder.Path() / "scripts" / "Comm");
    Write("scripts/Comm/Main.lua",
          "function Main() LuaFramework.AppConst.SetConfig('{\"wrapVersion\": 12, \"prelaunch\": true}') end\n");
    struct Case {
        const char* isDebug;
        int wrapVersion;
    };
    // Both cases use the same Lua configuration, with wrapVersion 12; just the SDK's answer to
    // isDebug differs. The answer true turns 12 into 0, and false leaves 12.
    for (const Case& c : {Case{"true", 0}, Case{"false", 12}}) {
        SCOPED_TRACE(c.isDebug);
        // Each run is a fresh process: no SDK object kept from the last one.
        engine::ResetProcessState();
        // These values are read through static functions after the run has ended, so they outlive
        // it. Without this reset, and the one after the loop, a case or a later test could see the
        // version of the run before.
        LuaFramework::AppConst::Reset();
        const std::string script =
            Write("sdk.json", std::string(R"({"calls":{"com.common.android.InternalInterfaceManager.isDebug":)") +
                                  c.isDebug + "}}");
        app::RunOptions options = Options(script);
        options.scripts = (folder.Path() / "scripts").string();
        testing::internal::CaptureStdout();
        const int code = app::Run(options);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(code, 0) << out;
        EXPECT_NE(out.find("com.common.android.InternalInterfaceManager.isDebug() -> boolean " + std::string(c.isDebug)),
                  std::string::npos)
            << out;
        EXPECT_EQ(LuaFramework::AppConst::wrapVersion(), c.wrapVersion);
        EXPECT_TRUE(LuaFramework::AppConst::isPrelaunch());
    }
    LuaFramework::AppConst::Reset();
}

// The framework utilities reach the device through the run: the activity's
// "setCanShowAd" and the analytics events.
TEST_F(RunWithSdk, UtilitiesReachTheActivityAndTheAnalytics) {
    std::filesystem::create_directories(folder.Path() / "scripts" / "Comm");
    // SendEventMap is called with and without a table to cover both forms: with one it becomes
    // sendEventByMap with a HashMap, without one it becomes sendEvent with an empty second text.
    Write("scripts/Comm/Main.lua", R"(function Main()
        LuaFramework.Util.SendCanShowInterstitialAd(false)
        LuaFramework.Util.SendEventMap("finish", {app = "draw"})
        LuaFramework.Util.SendEventMap("open")
    end
)");
    // An empty script is valid: it sets no answers, and the calls are still made and printed.
    app::RunOptions options = Options(Write("sdk.json", "{}"));
    options.scripts = (folder.Path() / "scripts").string();
    testing::internal::CaptureStdout();
    const int code = app::Run(options);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(code, 0) << out;
    const std::string analytics = "com.common.android.analyticscenter.AnalyticsManager.";
    // The first entry is wrapped in std::string so that the braced list has a single element type;
    // the other two are strings already through the concatenation.
    for (const std::string& call : {std::string("android.app.Activity.setCanShowAd(boolean false) -> void"),
                                    analytics + "sendEventByMap(String \"finish\", java.util.HashMap{app=draw}) -> void",
                                    analytics + "sendEvent(String \"open\", String \"\") -> void"})
        EXPECT_NE(out.find("  " + call + "\n"), std::string::npos) << call << "\n" << out;
}

// The hub's alerts read the built-in message files, which ship with the
// executable: a scripts run, whose content lives in a temporary folder,
// still alerts with the English text after the interstitial retries fail.
TEST_F(RunWithSdk, AScriptsRunAlertsWithTheShippedMessageTexts) {
    // Read from the file itself: loading it through Resources would leave it cached for the run.
    std::ifstream shipped(std::filesystem::path(engine::Resources::Folder()) /
                          (std::string(PluginManager::kEnglishResource) + ".txt"));
    ASSERT_TRUE(shipped);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    const std::string text((std::istreambuf_iterator<char>(shipped)), std::istreambuf_iterator<char>());
    // `at` throws when the key is missing, so a message file without this text fails the test
    // here.
    const std::string expected = PluginMessages::Parse(text).at(PluginManager::AdLoadProblem);
    // An empty text would let the search at the end match an alert that shows nothing.
    ASSERT_FALSE(expected.empty());
    std::filesystem::create_directories(folder.Path() / "scripts" / "Comm");
    Write("scripts/Comm/Main.lua", R"(function Main()
        PluginManager.Instance:ShowInterstitialRewardAd(function(shown) print("interstitial reward", shown) end)
    end
)");
    // showAd answers false, which is what drives the hub into its retries and finally to the
    // alert.
    app::RunOptions options =
        Options(Write("sdk.json", R"({"calls":{"com.common.android.ads.AdsManager.showAd":false}})"));
    options.scripts = (folder.Path() / "scripts").string();
    // Replaces the 5 frames set by Options.
    options.frames = 400;  // past the five retries, one second apart
    testing::internal::CaptureStdout();
    const int code = app::Run(options);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(code, 0) << out;
    // Lua's print puts a tab between its arguments, hence the \t. The false is the `shown` value
    // handed to the Lua callback.
    EXPECT_NE(out.find("interstitial reward\tfalse\n"), std::string::npos) << out;
    EXPECT_NE(out.find("  com.common.android.InternalInterfaceManager.popAlertDialog(String \"" + expected +
                       "\") -> void\n"),
              std::string::npos)
        << out;
}

TEST_F(RunWithSdk, AMalformedScriptIsRefusedAtStart) {
    const std::string script = Write("bad.json", "{ \"after\": [\n  { \"send\": { \"to\": \"x\" },\n    \"delayFrames\": 1 } ] }");
    testing::internal::CaptureStderr();
    const int code = app::Run(Options(script));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(code, 2);
    EXPECT_NE(err.find("crayonbox: SDK script " + script + " line 2: after[0].send.method must be a non-empty text"),
              std::string::npos)
        << err;
    EXPECT_EQ(err.find("headless run"), std::string::npos) << "no frame ran";
}

TEST_F(RunWithSdk, AMissingScriptIsRefusedAtStart) {
    // A folder with a script's name: the path exists but holds no text to read. It has to be
    // refused with the same message and exit code as a path that does not exist.
    std::filesystem::create_directories(folder.Path() / "scripts.json");
    for (const char* name : {"nowhere.json", "scripts.json"}) {
        SCOPED_TRACE(name);
        testing::internal::CaptureStderr();
        const int code = app::Run(Options((folder.Path() / name).string()));
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(code, 2);
        EXPECT_NE(err.find(std::string(name) + ": cannot be read"), std::string::npos) << err;
    }
}

// Nothing is run or opened here, so a.json need not exist and the fixture is not used.
TEST(RunWithSdkOptions, TheSdkNeedsADeviceProfileAndAPath) {
    struct Case {
        std::vector<std::string> args;
        const char* error;  // "" when accepted
    };
    // The second row puts --sdk before --device, so the check cannot depend on the order of the
    // options. The third shows that leaving out --device is refused just like naming the editor.
    const Case cases[] = {
        {{"run", "--device", "android", "--sdk", "a.json"}, ""},
        {{"run", "--sdk", "a.json", "--device", "ios"}, ""},
        {{"run", "--sdk", "a.json"}, "--sdk needs --device android or --device ios"},
        {{"run", "--device", "editor", "--sdk", "a.json"}, "--sdk needs --device android or --device ios"},
        {{"run", "--device", "android", "--sdk"}, "--sdk needs the path of an SDK script"},
    };
    for (const Case& c : cases) {
        const auto parsed = app::ParseCommandLine(c.args);
        if (*c.error == '\0') {
            // Stops here on a refusal, because the next line dereferences the result.
            ASSERT_TRUE(parsed.commandLine) << parsed.error;
            EXPECT_EQ(parsed.commandLine->run.sdk, "a.json");
        } else {
            EXPECT_FALSE(parsed.commandLine);
            // rfind with position 0 tests for a prefix: it gives 0 when the message starts with
            // the expected text, and more text may follow.
            EXPECT_EQ(parsed.error.rfind(c.error, 0), 0u) << parsed.error;
        }
    }
}

}  // namespace
