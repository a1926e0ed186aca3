// The hub: creation, facades, message texts, the network handshake and every
// native callback that is not about adverts, through the simulated SDK.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "engine/scene/SceneManager.h"
#include "tests/platform/hub/CultureChecks.h"
#include "tests/platform/hub/GermanLocale.h"
#include "tests/platform/hub/HubFixture.h"

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using engine::LogKind;
using hubtest::HubTest;
using hubtest::kAds;
using hubtest::kInternal;
using hubtest::kPermission;
using hubtest::LogCapture;

// The exact AdUnlockNoNetwork wording expected from the shipped message files. A rewording there
// has to be repeated here.
constexpr const char* kEnglishNoNetwork = "No internet connection. Please connect to the internet to unlock this.";
constexpr const char* kChineseNoNetwork = "没有网络连接，请连接网络后再解锁。";

// --- creation ------------------------------------------------------------------

TEST_F(HubTest, InstanceCreatesOneHubThatSurvivesSceneLoads) {
    PluginManager& hub = Hub();
    EXPECT_EQ(hub.GetSceneObject().Name(), "[PluginManager]");
    EXPECT_EQ(&Hub(), &hub);
    // A second hub placed in a scene removes itself.
    auto& second = world.Spawn("Other").AddComponent<PluginManager>();
    (void)second;
    // The second hub needs a frame to remove itself, so the check on the surviving instance comes
    // after it.
    world.RunFrames(1);
    EXPECT_EQ(PluginManager::InstanceIfExists(), &hub);
    engine::SceneManager::AddToBuild("Next", [](engine::Scene&) {});
    engine::SceneManager::LoadScene("Next");
    world.RunFrames(2);
    EXPECT_EQ(PluginManager::InstanceIfExists(), &hub);
}

TEST_F(HubTest, OnTheDeviceTheInternalFacadeRegistersTheHubAtOnce) {
    // The simulated device has to be in place before the hub exists, because the registration
    // under test happens during creation.
    OnAndroid();
    Hub();
    // ElementsAre with one entry also proves that the name was registered only once. The record
    // includes argument types and the return type, so a changed Java signature fails here too.
    EXPECT_THAT(Calls(kInternal, "setGameObjectName"),
                ElementsAre(std::string(kInternal) + ".setGameObjectName(String \"[PluginManager]\") -> void"));
}

TEST_F(HubTest, CreatingTheHubSwitchesToEnglishFormatting) {
    hubtest::GermanLocale german;
    // A machine that cannot activate the German locale skips the test instead of failing it.
    if (!german.Active()) GTEST_SKIP() << german.Error();
    // Proves that a decimal comma is in force before the hub is created. Otherwise the final check
    // could succeed without the hub having changed anything.
    ASSERT_EQ(hubtest::ReadFormatting().printfDecimal, "1,50");
    Hub();
    hubtest::ExpectEnglishFormatting();
}

// --- facades ---------------------------------------------------------------------

struct FacadeCase {
    // Becomes the suffix of the generated test name, so it must be unique in the table and hold
    // only characters GoogleTest accepts there.
    const char* name;
    // Returns an untyped pointer so that facades of unrelated classes fit one table. The test only
    // compares identity, it never uses the object through it.
    std::function<const void*(PluginManager&)> read;
    const char* registrationClass;  // nullptr: no registration call
    // Kept per case because the spelling differs: the advert facade calls setGameObjName, the
    // other registering facades setGameObjectName.
    const char* registrationMethod;
};

class FacadeProperty : public HubTest, public ::testing::WithParamInterface<FacadeCase> {};

// Reads one facade twice on a fresh hub. The same pointer must come back both times, and the two
// reads together may cause at most one registration.
TEST_P(FacadeProperty, CreatedOnFirstReadKeptAndRegisteredWithTheHubsName) {
    const auto& c = GetParam();
    OnAndroid();
    PluginManager& hub = Hub();
    // Drops the registration that the internal facade made while the hub was being created.
    // Without this, the cases that expect no registration would fail.
    sdk->ClearCalls();
    const void* first = c.read(hub);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(c.read(hub), first);
    std::vector<std::string> registrations;
    // Looks for both spellings on every Java class, so a registration sent to the wrong class is
    // caught as well. For adverts the collected text is the class, ".setGameObjName" and then the
    // quoted hub name as a String.
    for (const auto& record : sdk->Calls())
        if (record.method == "setGameObjectName" || record.method == "setGameObjName")
            registrations.push_back(record.Key() + " " + record.args.at(0));
    if (c.registrationClass)
        EXPECT_THAT(registrations, ElementsAre(std::string(c.registrationClass) + "." + c.registrationMethod +
                                               " String \"[PluginManager]\""));
    else
        EXPECT_TRUE(registrations.empty());
}

// The first five facades must register and the last three must not. A new facade on the hub needs
// a row here, with nullptr for both registration fields if it makes no such call.
INSTANTIATE_TEST_SUITE_P(
    Facades, FacadeProperty,
    ::testing::Values(
        FacadeCase{"adsPlugin", [](PluginManager& h) -> const void* { return h.adsPlugin().get(); }, kAds, "setGameObjName"},
        FacadeCase{"newsBlast", [](PluginManager& h) -> const void* { return h.newsBlast().get(); }, kInternal,
                   "setGameObjectName"},
        FacadeCase{"rateTool", [](PluginManager& h) -> const void* { return h.rateTool().get(); }, kInternal,
                   "setGameObjectName"},
        FacadeCase{"sharePlugin", [](PluginManager& h) -> const void* { return h.sharePlugin().get(); }, kInternal,
                   "setGameObjectName"},
        FacadeCase{"permissiom", [](PluginManager& h) -> const void* { return h.permissiom().get(); }, kPermission,
                   "setGameObjectName"},
        FacadeCase{"analyticsPlugin", [](PluginManager& h) -> const void* { return h.analyticsPlugin().get(); },
                   nullptr, nullptr},
        FacadeCase{"moreGame", [](PluginManager& h) -> const void* { return h.moreGame().get(); }, nullptr, nullptr},
        // Created when the hub was: reading it registers nothing more.
        FacadeCase{"internalSDk", [](PluginManager& h) -> const void* { return h.internalSDk().get(); }, nullptr,
                   nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(HubTest, ForwardedOperationsReachTheirJavaMethods) {
    // The script makes isRate answer true, so HasRated can only return true if the answer travels
    // back through the facade.
    OnAndroid(R"({"calls":{"com.common.android.InternalInterfaceManager.isRate":true}})");
    PluginManager& hub = Hub();
    hub.RateUs();
    EXPECT_TRUE(hub.HasRated());
    hub.StartToCheckMicrophone();
    hub.StopCheckingMicrophone();
    hub.RequestPermission();
    hub.QuitGame();
    EXPECT_EQ(CountCalls(kInternal, "rateUs"), 1u);
    EXPECT_EQ(CountCalls(kInternal, "isRate"), 1u);
    EXPECT_EQ(CountCalls(kInternal, "startToCheckMicrophone"), 1u);
    EXPECT_EQ(CountCalls(kInternal, "stopCheckingMicrophone"), 1u);
    // Compares the full record, because the argument types matter as much as the values: the
    // request code must go out as an int and the second argument as a long.
    EXPECT_THAT(Calls(kPermission, "requestRuntimePermissionsForVexa3D"),
                ElementsAre(std::string(kPermission) + ".requestRuntimePermissionsForVexa3D(int 100, long 8388608) -> void"));
    // Quitting is sent to the activity class, not to one of the manager classes that serve the
    // other operations.
    EXPECT_EQ(CountCalls(engine::SimulatedSdk::kActivityClass, "quitGame"), 1u);
}

// No simulated device is set up here, so the call cannot reach an activity. The failure must end
// as one logged error and not escape to the caller.
TEST_F(HubTest, QuitGameOffTheDeviceIsLoggedAsAnError) {
    LogCapture log;
    Hub().QuitGame();
    const auto errors = log.Texts(LogKind::Error);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_THAT(errors[0], HasSubstr("PluginManager>>QuitGame: "));
}

TEST_F(HubTest, NetworkQueriesFollowTheEnginesReachability) {
    struct Row {
        engine::NetworkReachability reachability;
        bool available, wifi;
    };
    // A carrier connection counts as available but not as Wi-Fi; only the local area state sets
    // both. The queries are static, so no hub is created.
    for (const Row row : {Row{engine::NetworkReachability::NotReachable, false, false},
                          Row{engine::NetworkReachability::ViaCarrier, true, false},
                          Row{engine::NetworkReachability::ViaLocalArea, true, true}}) {
        engine::Application::SetInternetReachability(row.reachability);
        EXPECT_EQ(PluginManager::netAvailable(), row.available);
        EXPECT_EQ(PluginManager::isWifi(), row.wifi);
    }
}

// --- message texts -------------------------------------------------------------

TEST_F(HubTest, MessagesFollowTheDeviceLanguageOnlyWhenLocalizationIsSupported) {
    // The device is Chinese from the start, which makes the English result below the effect of the
    // unset supportLocalization flag and not of the device language.
    engine::Application::SetSystemLanguage(engine::SystemLanguage::ChineseSimplified);
    PluginManager& hub = Hub();
    EXPECT_EQ(hub.GetLocalization(PluginManager::AdUnlockNoNetwork), kEnglishNoNetwork);
    EXPECT_EQ(hub._currentLang, "English");
    // An unknown key gives an empty text, not the key itself or an error.
    EXPECT_EQ(hub.GetLocalization("NoSuchKey"), "");

    // Emptying the loaded texts makes the next lookup load them again. Turning the flag on without
    // this would leave the English texts from the first lookup in use.
    hub._localization.clear();
    hub.supportLocalization = true;
    EXPECT_EQ(hub.GetLocalization(PluginManager::AdUnlockNoNetwork), kChineseNoNetwork);
    EXPECT_EQ(hub._currentLang, "ChineseSimplified");
    EXPECT_FALSE(hub.GetLocalization(PluginManager::AdLoadProblem).empty());
}

TEST_F(HubTest, SetLanguagePicksTheFileAndSkipsARepeat) {
    PluginManager& hub = Hub();
    // Builds a message file in memory. The byte range stops before the terminating zero, so the
    // asset holds just the "key=value" line.
    auto file = [](const char* text) {
        return std::make_shared<engine::TextAsset>("file", std::vector<std::uint8_t>(text, text + strlen(text)));
    };
    hub.english = file("k=english one\n");
    hub.chinese = file("k=chinese one\n");
    struct Step {
        const char* lang;
        const char* expected;
        // Runs just before the language is set, to swap a file between two steps. It may be null
        // when a step changes nothing.
        std::function<void()> before;
    };
    // The steps build on each other, so their order matters. Step two swaps the Chinese file but
    // repeats the name, so "chinese one" stays. Step three asks for "Chinese", a different name,
    // which forces a load and brings "chinese two". A language without its own file, such as
    // French, falls back to English.
    const Step steps[] = {
        {"ChineseTraditional", "chinese one", nullptr},
        // Same name again: nothing reloaded, so the new file is not read.
        {"ChineseTraditional", "chinese one", [&] { hub.chinese = file("k=chinese two\n"); }},
        {"Chinese", "chinese two", nullptr},
        {"ChineseSimplified", "chinese two", nullptr},
        {"French", "english one", nullptr},
        // An empty name always reloads English.
        {"", "english two", [&] { hub.english = file("k=english two\n"); }},
        {"", "english three", [&] { hub.english = file("k=english three\n"); }},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.lang);
        if (step.before) step.before();
        hub.SetLanguage(step.lang);
        EXPECT_EQ(hub.GetLocalization("k"), step.expected);
        // The hub remembers the name that was asked for, not the file that was picked: after
        // "French" it holds "French" although the English texts are loaded.
        EXPECT_EQ(hub._currentLang, step.lang);
    }
}

TEST_F(HubTest, MissingMessageFilesGiveEmptyTexts) {
    // Points resource loading at the test's own data folder, which holds no message files. This
    // comes before the hub is created so that it cannot pick up the shipped ones.
    engine::Resources::SetFolder(world.DataFolder().string());
    PluginManager& hub = Hub();
    EXPECT_EQ(hub.GetLocalization(PluginManager::AdUnlockNoNetwork), "");
    EXPECT_EQ(hub.GetLocalization(PluginManager::AdLoadProblem), "");
    // An explicit language change must cope with the missing file too, and leave the text map
    // empty.
    hub.SetLanguage("Chinese");
    EXPECT_TRUE(hub._localization.empty());
}

TEST_F(HubTest, BothShippedMessageFilesHoldBothKeys) {
    PluginManager& hub = Hub();
    // SetLanguage is used directly, so the check depends on neither the device language nor
    // supportLocalization.
    for (const char* lang : {"English", "Chinese"}) {
        hub.SetLanguage(lang);
        EXPECT_FALSE(hub.GetLocalization(PluginManager::AdUnlockNoNetwork).empty()) << lang;
        EXPECT_FALSE(hub.GetLocalization(PluginManager::AdLoadProblem).empty()) << lang;
    }
}

// --- network and user data --------------------------------------------------------

TEST_F(HubTest, NetworkHandshakeRunsOnlyTheLastListenerOnce) {
    // The simulated SDK answers each vexaIsReady call with an OnNetworkIsReady message two frames
    // later.
    OnAndroid(R"({"after":[{"when":"com.common.android.utils.TolbSDK.vexaIsReady",
                            "send":{"to":"[PluginManager]","method":"OnNetworkIsReady","arg":"online"},
                            "delayFrames":2}]})");
    PluginManager& hub = Hub();
    std::vector<std::string> first, second;
    hub.AddNetworkCheckCallBack([&](std::string text) { first.push_back(text); });
    hub.AddNetworkCheckCallBack([&](std::string text) { second.push_back(text); });
    // Every added listener triggers its own ready call, although the second listener replaces the
    // first.
    EXPECT_EQ(CountCalls("com.common.android.utils.TolbSDK", "vexaIsReady"), 2u);
    // The advert facade is registered before the ready call.
    EXPECT_EQ(CountCalls(kAds, "setGameObjName"), 1u);
    // Ten frames are well past the two-frame delay, so both answers have been delivered before the
    // lists are checked.
    world.RunFrames(10);
    EXPECT_TRUE(first.empty());
    EXPECT_THAT(second, ElementsAre("online"));  // two answers came; the listener is one-shot
}

TEST_F(HubTest, OffTheDeviceTheReadyCallIsLoggedAndNoAnswerComes) {
    LogCapture log;
    int answers = 0;
    Hub().AddNetworkCheckCallBack([&](std::string) { ++answers; });
    // The ready call is attempted and its failure logged once; adding the listener itself must not
    // throw.
    EXPECT_EQ(log.CountContaining("Something is wrong while atempt to notify vexa is ready "), 1u);
    // Gives a stray answer plenty of frames to turn up before the count is checked.
    world.RunFrames(30);
    EXPECT_EQ(answers, 0);
}

TEST_F(HubTest, UserDataListenerIsOneShotAndRestoreListenersStay) {
    OnAndroid();
    PluginManager& hub = Hub();
    // Clears what the hub's creation recorded, so the empty check below speaks for
    // AddUserDataCallBack alone.
    sdk->ClearCalls();
    std::vector<std::string> seen;
    hub.AddUserDataCallBack([&](std::string text) { seen.push_back("user " + text); });
    // Unlike the network listener, a user data listener is only stored and starts no SDK call.
    EXPECT_TRUE(sdk->Calls().empty());
    hub.OnRestoreUserSuccess = [&](std::string text) { seen.push_back("restored " + text); };
    hub.OnRestoreUserFail = [&](std::string text) { seen.push_back("restore failed " + text); };
    // Nobody has added a network listener, so this answer must pass without effect. The same goes
    // for the second user data answer, which finds its listener already used up.
    Send("OnNetworkIsReady", "nobody waits");
    Send("OnUserDataIsReady", "{\"id\":1}");
    Send("OnUserDataIsReady", "again");
    Send("OnRestoreUserDataSuccessfully", "a");
    Send("OnRestoreUserDataSuccessfully", "b");
    Send("OnRestoreUserDataFailed", "c");
    EXPECT_THAT(seen, ElementsAre("user {\"id\":1}", "restored a", "restored b", "restore failed c"));
}

// --- flags and events ----------------------------------------------------------

TEST_F(HubTest, NewsAndRatingCallbacksSetTheirFlags) {
    PluginManager& hub = Hub();
    struct Row {
        const char* method;
        bool news, rate;
    };
    // The hub keeps its flags from row to row, so each callback that ends the news view is
    // preceded by NBViewDidShow. That way its false is a real change from true and not just the
    // starting value.
    for (const Row row : {Row{"NBViewDidShow", true, false}, Row{"NBViewDidNotShow", false, false},
                          Row{"NBViewDidShow", true, false}, Row{"NBViewDidClickCancel", false, false},
                          Row{"NBViewDidShow", true, false}, Row{"viewDidClickOK", false, false},
                          Row{"willShowStoreProductViewController", false, true},
                          Row{"dismissedStoreProductViewController", false, false}}) {
        // The message text plays no part in these callbacks; only the method name decides the
        // flags.
        Send(row.method, "ignored");
        EXPECT_EQ(hub.newsblastIsShow(), row.news) << row.method;
        EXPECT_EQ(hub.isShowRate(), row.rate) << row.method;
    }
}

TEST_F(HubTest, ShareAndSaveCallbacksRaiseTheirEventsToEveryListener) {
    PluginManager& hub = Hub();
    std::vector<std::string> raised;
    for (const char* who : {"a", "b"}) {
        // The name is captured by copy because the listeners run after the loop variable is gone,
        // while the result list outlives them and is captured by reference.
        hub.OnShareDidSuccessed.Add([&, who] { raised.push_back(std::string("share ok ") + who); });
        hub.OnShareDidFailed.Add([&, who] { raised.push_back(std::string("share failed ") + who); });
        hub.OnImageSaveSuccessed.Add([&, who] { raised.push_back(std::string("save ok ") + who); });
        hub.OnImageSaveFailed.Add([&, who] { raised.push_back(std::string("save failed ") + who); });
    }
    for (const char* method : {"OnShareSuccessed", "OnShareFailed", "OnSaveImageSuccessed", "OnSaveImageFailed"})
        Send(method, "");
    // Listeners are called in the order they were added, and each message raises only its own
    // event.
    EXPECT_THAT(raised, ElementsAre("share ok a", "share ok b", "share failed a", "share failed b", "save ok a",
                                    "save ok b", "save failed a", "save failed b"));
}

// The album saves report to the hub's object themselves, without the SDK.
TEST_F(HubTest, AlbumSavesThroughTheHubsFacadesRaiseTheSaveEvents) {
    // A folder inside the test's data folder plays the device's storage root, so the saved
    // pictures can be counted on disk.
    const std::string root = (world.DataFolder() / "sdcard").string();
    // Splices the folder into the script, giving a list of two answers: the first getSdCardPath
    // call gets the folder, the second gets null.
    OnAndroid(R"({"calls":{"com.common.android.InternalInterfaceManager.getSdCardPath":[")" + root + R"(", null]}})");
    PluginManager& hub = Hub();
    std::vector<std::string> raised;
    hub.OnImageSaveSuccessed.Add([&] { raised.push_back("saved"); });
    hub.OnImageSaveFailed.Add([&] { raised.push_back("failed"); });
    const std::vector<std::uint8_t> png = engine::Texture2D(2, 2).EncodeToPNG();
    // Uses up the first answer, so this save has a storage root and writes its picture. The save
    // through sharePlugin then meets the null.
    hub.internalSDk()->saveToAlbum(png, static_cast<int>(png.size()), "Crayonbox");
    const auto second = hub.sharePlugin()->SaveImage("Crayonbox", png, static_cast<int>(png.size()));
    // The save results are read only after a frame has run, which gives the messages to the hub's
    // object time to arrive.
    world.RunFrames(1);
    EXPECT_FALSE(second);  // the storage root answered null the second time
    EXPECT_THAT(raised, ElementsAre("saved", "failed"));
    // Adds one for each .png entry. The failed second save must not leave a picture behind, so the
    // total stays at 1.
    std::size_t pictures = 0;
    for (const auto& entry : std::filesystem::directory_iterator(root + "/Crayonbox"))
        pictures += entry.path().extension() == ".png";
    EXPECT_EQ(pictures, 1u);
}

TEST_F(HubTest, PermissionAndUpgradeAnswers) {
    PluginManager& hub = Hub();
    std::vector<std::string> seen;
    // One field serves both answers: the flag tells granted from denied, and the code arrives as
    // the text that was sent.
    hub.OnPermissionAction = [&](bool granted, std::string code) {
        seen.push_back(std::string(granted ? "granted " : "denied ") + code);
    };
    hub.OnUpgradeAction = [&](bool upgrade) { seen.push_back(upgrade ? "upgrade" : "no upgrade"); };
    Send("onPermissionGranted", "100");
    Send("onPermissionDenied", "7");
    // Only the exact text "true" means an upgrade. A capital letter, a trailing space or an empty
    // text all count as no, and the callback still runs for them.
    for (const char* text : {"true", "True", "", "false", "true ", "yes"}) Send("OnNeedUpgradeVersion", text);
    EXPECT_THAT(seen, ElementsAre("granted 100", "denied 7", "upgrade", "no upgrade", "no upgrade", "no upgrade",
                                  "no upgrade", "no upgrade"));
}

// --- microphone ------------------------------------------------------------------

struct MicCase {
    const char* name;
    const char* payload;
    // What the three callback fields are expected to report, in order. An empty list means that
    // none of them may run.
    std::vector<std::string> delivered;
    // Every information line the message should log, compared in full and in order.
    std::vector<std::string> logged;
    // True when the message must end the microphone check through exactly one
    // stopCheckingMicrophone call; false demands none.
    bool stopsChecking;
};

class Microphone : public HubTest, public ::testing::WithParamInterface<MicCase> {};

// Feeds one status message to a hub with all three blow callbacks set, then checks the callbacks,
// the log and the stop call together.
TEST_P(Microphone, StatusDrivesTheBlowCallbacks) {
    const auto& c = GetParam();
    OnAndroid();
    PluginManager& hub = Hub();
    std::vector<std::string> delivered;
    hub.OnBlowing = [&](int volume) { delivered.push_back("blowing " + std::to_string(volume)); };
    hub.OnBlowSuccessfully = [&] { delivered.push_back("blowed"); };
    hub.OnBlowFailed = [&](std::string error) { delivered.push_back("failed " + error); };
    // Capturing starts after the hub exists, so information logged during creation cannot disturb
    // the exact comparison.
    LogCapture log;
    Send("MicrophoneStatusInfo", c.payload);
    EXPECT_EQ(delivered, c.delivered);
    EXPECT_EQ(log.Texts(LogKind::Info), c.logged);
    EXPECT_EQ(CountCalls(kInternal, "stopCheckingMicrophone"), c.stopsChecking ? 1u : 0u);
}

// OK reports the volume, BLOWED reports success, and DENIED with an error reports failure and
// stops the check. A missing volume reads as -100, while a missing state or error gets no log
// line: "{}" therefore logs the raw text and the volume, and nothing else. Text that is not JSON
// is logged as it came and goes no further.
INSTANTIATE_TEST_SUITE_P(
    States, Microphone,
    ::testing::Values(
        MicCase{"Blowing", R"({"volume":42,"state":"OK"})", {"blowing 42"},
                {R"(PluginManager>>MicrophoneStatusInfo: {"volume":42,"state":"OK"})", "PluginManager>>info.volume: 42",
                 "PluginManager>>info.state: OK"},
                false},
        MicCase{"Blowed", R"({"volume":90,"state":"BLOWED"})", {"blowed"},
                {R"(PluginManager>>MicrophoneStatusInfo: {"volume":90,"state":"BLOWED"})",
                 "PluginManager>>info.volume: 90", "PluginManager>>info.state: BLOWED"},
                false},
        MicCase{"Failed", R"({"state":"DENIED","error":"no permission"})", {"failed no permission"},
                {R"(PluginManager>>MicrophoneStatusInfo: {"state":"DENIED","error":"no permission"})",
                 "PluginManager>>info.volume: -100", "PluginManager>>info.state: DENIED",
                 "PluginManager>>info.error: no permission"},
                true},
        MicCase{"EmptyObjectOnlyLogs", "{}", {},
                {"PluginManager>>MicrophoneStatusInfo: {}", "PluginManager>>info.volume: -100"}, false},
        MicCase{"NotJsonOnlyLogsTheText", "volume=3", {}, {"PluginManager>>MicrophoneStatusInfo: volume=3"}, false}),
    [](const auto& info) { return std::string(info.param.name); });

// Sends one message for each of the three callback paths with no callback set. An unset field must
// be passed over without an error being logged.
TEST_F(HubTest, MicrophoneCallbacksThatAreUnsetAreSkipped) {
    Hub();
    LogCapture log;
    Send("MicrophoneStatusInfo", R"({"state":"OK","volume":1})");
    Send("MicrophoneStatusInfo", R"({"state":"BLOWED"})");
    Send("MicrophoneStatusInfo", R"({"state":"X","error":"e"})");
    EXPECT_TRUE(log.Texts(LogKind::Error).empty());
}

// --- picked image ----------------------------------------------------------------

class PickedImage : public HubTest {
protected:
    std::vector<std::string> paths;
    std::vector<std::shared_ptr<engine::Texture2D>> textures;
    // Counts deliveries of either kind, so a null texture can be told apart from no call at all.
    int textureCalls = 0;

    // Creates the hub and listens on both picked image fields, because one answer can deliver a
    // path, a texture or both.
    PickedImage() {
        PluginManager& hub = Hub();
        hub.OnPickImageFromAlbum = [this](std::string path) { paths.push_back(path); };
        hub.OnPickTextureFromAlbum = [this](std::shared_ptr<engine::Texture2D> t) {
            ++textureCalls;
            textures.push_back(std::move(t));
        };
    }

    // Writes a picture whose red value grows with x while green and blue stay constant. A test can
    // then work out the colour expected at a given column and compare it with the decoded pixel.
    std::string WritePicture(const std::string& name, int width, int height, bool jpeg) {
        engine::Texture2D picture(width, height);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) picture.SetPixel(x, y, engine::Color(x / float(width), 0.5f, 1.0f, 1.0f));
        const auto bytes = jpeg ? picture.EncodeToJPG(90) : picture.EncodeToPNG();
        const auto path = world.DataFolder() / name;
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before its path is returned.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        return path.string();
    }
    // The path goes into the JSON unescaped, so it must not contain quotes or backslashes.
    static std::string Payload(const std::string& path) { return "{\"path\":\"" + path + "\"}"; }
};

TEST_F(PickedImage, PngAndJpegAreDecodedAtTheirOwnSize) {
    // Neither picture is square, so swapped width and height would show.
    const std::string png = WritePicture("a.png", 7, 5, false);
    const std::string jpeg = WritePicture("b.jpg", 16, 9, true);
    Send("OnPickImageFinished", Payload(png));
    Send("OnPickImageFinished", Payload(jpeg));
    EXPECT_THAT(paths, ElementsAre(png, jpeg));
    ASSERT_EQ(textures.size(), 2u);
    // Guards the dereferences below, since a failed decode delivers a null texture.
    ASSERT_TRUE(textures[0] && textures[1]);
    EXPECT_EQ(textures[0]->Width(), 7);
    EXPECT_EQ(textures[0]->Height(), 5);
    EXPECT_EQ(textures[0]->MipmapCount(), 1);
    // In a picture 7 pixels wide, column 6 was written with red 6/7, about 0.857. The tolerance
    // covers rounding to 8 bits; the JPEG colours are not compared because that format is lossy.
    EXPECT_NEAR(textures[0]->GetPixel(6, 0).r, 6 / 7.0f, 0.01f);
    EXPECT_EQ(textures[1]->Width(), 16);
    EXPECT_EQ(textures[1]->Height(), 9);
}

TEST_F(PickedImage, DoubledSlashesBecomeSingleOnes) {
    const std::string png = WritePicture("c.png", 2, 3, false);
    const std::string doubled = world.DataFolder().string() + "//c.png";
    Send("OnPickImageFinished", Payload(doubled));
    // The listener gets the cleaned path, equal to the one the picture was written under, and the
    // texture is loaded from it.
    EXPECT_THAT(paths, ElementsAre(png));
    ASSERT_EQ(textures.size(), 1u);
    EXPECT_TRUE(textures[0]);
}

TEST_F(PickedImage, UnreadablePicturesDeliverANullTexture) {
    const auto corrupt = world.DataFolder() / "corrupt.png";
    // Starts with a valid PNG signature followed by plain text, so a check of the signature alone
    // would accept it and only decoding finds the damage.
    std::ofstream(corrupt, std::ios::binary) << "\x89PNG\r\n\x1a\n not really";
    Send("OnPickImageFinished", Payload(corrupt.string()));
    Send("OnPickImageFinished", Payload((world.DataFolder() / "missing.png").string()));
    Send("OnPickImageFinished", "");
    EXPECT_EQ(paths.size(), 2u);  // the empty answer has no path
    // All three answers deliver a texture call, including the empty one that has no path.
    EXPECT_EQ(textureCalls, 3);
    // Paths that are no picture file: a folder, a pipe nobody writes to and
    // a device without end must not block or exhaust the main thread.
    const auto pipe = world.DataFolder() / "pipe.png";
    // Opening a named pipe for reading normally waits for a writer, and none ever comes here.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    for (const std::string& path : {world.DataFolder().string(), pipe.string(), std::string("/dev/zero")})
        Send("OnPickImageFinished", Payload(path));
    EXPECT_EQ(paths.size(), 5u);
    // Three more answers on top of the first three. Each of these does carry a path, which takes
    // the path count from 2 to 5.
    EXPECT_EQ(textureCalls, 6);
    for (const auto& t : textures) EXPECT_FALSE(t);
}

TEST_F(PickedImage, MalformedAnswerIsLoggedAndDeliversNothing) {
    LogCapture log;
    Send("OnPickImageFinished", "not json");
    // This one is valid JSON but an array, not an object, and must be refused like plain text. An
    // empty answer is different: it still delivers a null texture.
    Send("OnPickImageFinished", "[\"/a.png\"]");
    EXPECT_TRUE(paths.empty());
    EXPECT_EQ(textureCalls, 0);
    EXPECT_EQ(log.CountContaining("PluginManager>>OnPickImageFinished: "), 2u);
}

// --- bad input -------------------------------------------------------------------

TEST_F(HubTest, UnknownMethodsAndMissingReceiversAreLoggedAndDropped) {
    OnAndroid();
    PluginManager& hub = Hub();
    LogCapture log;
    // Posted straight to the bridge, since one message names a method the hub lacks and the other
    // an object that does not exist.
    engine::JavaBridge::PostMessage("[PluginManager]", "NoSuchCallback", "x");
    engine::JavaBridge::PostMessage("[NobodyHere]", "NBViewDidShow", "x");
    world.RunFrames(1);
    // The second message carries a real hub callback name, so this proves it was not delivered to
    // the hub in place of the missing receiver.
    EXPECT_FALSE(hub.newsblastIsShow());
    EXPECT_EQ(log.CountContaining("NoSuchCallback"), 1u);
    EXPECT_EQ(log.CountContaining("[NobodyHere]"), 1u);
}

TEST_F(HubTest, AThrowingCallbackFieldIsLoggedAndTheNextMessageStillArrives) {
    PluginManager& hub = Hub();
    hub.OnUpgradeAction = [](bool) { throw std::runtime_error("listener broke"); };
    bool granted = false;
    hub.OnPermissionAction = [&](bool g, std::string) { granted = g; };
    LogCapture log;
    // Both messages are queued before the frame runs, so the second is handled right after the one
    // whose callback throws.
    engine::JavaBridge::PostMessage("[PluginManager]", "OnNeedUpgradeVersion", "true");
    engine::JavaBridge::PostMessage("[PluginManager]", "onPermissionGranted", "100");
    world.RunFrames(1);
    // The logged text names the native callback and carries the exception's own message.
    EXPECT_TRUE(log.Has(LogKind::Error, "PluginManager>>OnNeedUpgradeVersion: listener broke"));
    EXPECT_TRUE(granted);
}

// --- automatic banner ---------------------------------------------------------------

TEST_F(HubTest, BannerIsShownOnceAtTheFirstCheckThatFindsAnAdvertScene) {
    OnAndroid(R"({"calls":{"com.common.android.ads.AdsManager.showAd":true}})");
    const int launch = engine::SceneManager::AddToBuild("Launch", [](engine::Scene&) {});
    const int menu = engine::SceneManager::AddToBuild("Menu", [](engine::Scene&) {});
    // The banner depends on the build index, so the test first makes sure that Launch is 0 and
    // Menu is 1.
    ASSERT_EQ(launch, 0);
    ASSERT_EQ(menu, 1);
    engine::SceneManager::LoadScene("Launch");
    world.RunFrames(1);
    PluginManager& hub = Hub();
    // The hub was created in Launch, which does not qualify, so the watch must still be waiting.
    EXPECT_TRUE(hub.IsBannerWatchRunning());
    world.RunFrames(60);
    EXPECT_EQ(CountCalls(kAds, "showAd"), 0u);

    engine::SceneManager::LoadScene("Menu");
    // Checked every 0.5 s: within that the banner is asked for, exactly once.
    world.RunFrames(31);
    EXPECT_THAT(Calls(kAds, "showAd"), ElementsAre(std::string(kAds) + ".showAd(int 2720) -> boolean true"));
    // The watch ends with the request, which is why going back to Launch and into Menu again below
    // brings no second banner.
    EXPECT_FALSE(hub.IsBannerWatchRunning());
    engine::SceneManager::LoadScene("Launch");
    world.RunFrames(5);
    engine::SceneManager::LoadScene("Menu");
    world.RunFrames(60);
    EXPECT_EQ(CountCalls(kAds, "showAd"), 1u);
}

// A hub placed in a scene with editor values: its object starts inactive,
// the values are set, then it becomes active (and the hub is created).
struct BannerCase {
    const char* name;
    bool autoShowBanner;
    // Lowest build index that gets the banner. With the scene at index 0, a value of 0 qualifies
    // and 1 does not.
    int showBannerSceneIdx;
    // Expected showAd calls right after activation. The same number must hold after many more
    // frames.
    std::size_t bannersAtOnce;
};

class PlacedHubBanner : public HubTest, public ::testing::WithParamInterface<BannerCase> {};

TEST_P(PlacedHubBanner, FirstCheckRunsWhenTheHubIsCreated) {
    const auto& c = GetParam();
    OnAndroid();
    // Menu is the only scene this test adds to the build, and the three settings below are chosen
    // for index 0.
    engine::SceneManager::AddToBuild("Menu", [](engine::Scene&) {});
    engine::SceneManager::LoadScene("Menu");
    world.RunFrames(1);
    engine::SceneObject& object = world.Spawn("Placed");
    // Keeps the hub from starting up when the component is added, so the editor values are in
    // place before the first check reads them.
    object.SetActive(false);
    PluginManager& hub = object.AddComponent<PluginManager>();
    hub.autoShowBanner = c.autoShowBanner;
    hub.showBannerSceneIdx = c.showBannerSceneIdx;
    object.SetActive(true);
    // The placed hub becomes the shared instance; no separate one is created.
    EXPECT_EQ(&Hub(), &hub);
    // No frame has run since activation, so a banner counted here comes from a check made during
    // creation and not from the timed one.
    EXPECT_EQ(CountCalls(kAds, "showAd"), c.bannersAtOnce);
    // Long enough for several timed checks, none of which may add a request.
    world.RunFrames(120);
    EXPECT_EQ(CountCalls(kAds, "showAd"), c.bannersAtOnce);
}

INSTANTIATE_TEST_SUITE_P(Settings, PlacedHubBanner,
                         ::testing::Values(BannerCase{"SceneQualifies", true, 0, 1},
                                           BannerCase{"SwitchedOff", false, 0, 0},
                                           BannerCase{"SceneBelowTheIndex", true, 1, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
