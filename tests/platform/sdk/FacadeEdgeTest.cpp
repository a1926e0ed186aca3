/*
 * Exercises the platform facades where a single plain call is not enough: SDK calls that throw,
 * classes and methods a strict SDK lacks, absent maps and pictures, arguments coming from Lua, and
 * images saved into an album folder. A DeviceWorld installs a simulated SDK with scripted answers
 * under a chosen device profile. The tests call a facade and then inspect the recorded calls, the
 * logged errors or the messages a behaviour received. The profile is global state, so several
 * tests switch it midway to compare behaviour on and off the device.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "engine/core/Behaviour.h"
#include "engine/lua/LuaState.h"
#include "engine/platform/Screen.h"
#include "platform/AdsManagerScript.h"
#include "platform/AnalyticsSDKScript.h"
#include "platform/AndroidHelper.h"
#include "platform/InternalSDKManagerScript.h"
#include "platform/KvarMoreGamesAdapter.h"
#include "platform/PlatformReflection.h"
#include "platform/RuntimePermissionScript.h"
#include "platform/ShareControllerScript.h"
#include "tests/platform/sdk/SdkTestSupport.h"

namespace {

namespace fs = std::filesystem;
using engine::DeviceProfile;
using engine::LogKind;
using platform_test::DeviceWorld;
using platform_test::LogLines;

const std::string kInternal = "com.common.android.InternalInterfaceManager";
const std::string kAds = "com.common.android.ads.AdsManager";

TEST(AdsFacade, BannerSizeAsksWidthThenHeightForTheBanner) {
    DeviceWorld w(DeviceProfile::Android, R"({ "calls": {
        "com.common.android.ads.AdsManager.getAdBannerWidth": 320,
        "com.common.android.ads.AdsManager.getAdBannerHeight": 50 } })");
    AdsManagerScript ads;
    const engine::Vector2 size = ads.GetBannerSize();
    EXPECT_FLOAT_EQ(size.x, 320.0f);
    EXPECT_FLOAT_EQ(size.y, 50.0f);
    ASSERT_EQ(w.sdk->Calls().size(), 3u);  // the lookup, then the two calls
    // GetBannerSize takes no argument, so the 2720 comes from the facade itself. The records are
    // compared by position, which fixes the order of the two questions.
    EXPECT_EQ(w.sdk->Calls()[1].ToString(), kAds + ".getAdBannerWidth(int 2720) -> int 320");
    EXPECT_EQ(w.sdk->Calls()[2].ToString(), kAds + ".getAdBannerHeight(int 2720) -> int 50");

    // The same facade object is asked again after the switch, so the zero size shows that the
    // profile is consulted at each call and not only on construction.
    engine::Application::SetDeviceProfile(DeviceProfile::Desktop);
    const engine::Vector2 off = ads.GetBannerSize();
    EXPECT_EQ(off.x, 0.0f);
    EXPECT_EQ(off.y, 0.0f);
}

TEST(MapConversion, OnePutPerEntryInOrderWithEveryWrapperReleased) {
    DeviceWorld w;
    {
        // The enclosing block ends the map's life before the last count, which tells the map still
        // in use apart from wrappers that were never released.
        const auto map = AndroidHelper::javaMapFromDic({{"adType", "2724"}, {"place", "home"}, {"reward", "1"}});
        ASSERT_TRUE(map.Ok()) << map.Error();
        EXPECT_EQ(map.Get().ClassName(), "java.util.HashMap");
        const auto puts = w.sdk->CallsTo("java.util.HashMap.put");
        ASSERT_EQ(puts.size(), 3u);
        const char* keys[] = {"adType", "place", "reward"};
        const char* values[] = {"2724", "home", "1"};
        for (int i = 0; i < 3; ++i) {
            // The lookup has to use the Object signature that HashMap declares, even though both
            // arguments are strings. A signature built from the argument types would name a method
            // that does not exist.
            EXPECT_EQ(puts[i].signature, "(Ljava/lang/Object;Ljava/lang/Object;)Ljava/lang/Object;");
            EXPECT_EQ(puts[i].argTypes, (std::vector<std::string>{"java.lang.String", "java.lang.String"}));
            EXPECT_EQ(puts[i].args[0], std::string("java.lang.String \"") + keys[i] + "\"");
            EXPECT_EQ(puts[i].args[1], std::string("java.lang.String \"") + values[i] + "\"");
        }
        // Three entries with a key and a value each make six Java strings, and the next check
        // expects all of them to be gone already.
        EXPECT_EQ(w.sdk->CallsTo("java.lang.String.<init>").size(), 6u);
        // Only the map itself is still held.
        EXPECT_EQ(w.sdk->LiveCreatedObjects(), 1u);
    }
    EXPECT_EQ(w.sdk->LiveCreatedObjects(), 0u);
}

TEST(MapConversion, AMissingMapIsAnErrorAndNothingIsSent) {
    // The script answers true, so a false from ShowAdWithInfo can only mean that the facade
    // stopped before making the call.
    DeviceWorld w(DeviceProfile::Android, R"({ "calls": { "com.common.android.ads.AdsManager.showAdWithInfo": true } })");
    LogLines log;
    AdsManagerScript ads;
    AnalyticsSDKScript analytics;
    EXPECT_FALSE(ads.ShowAdWithInfo(2724, std::nullopt));
    // The spelled-out optional type selects the overload that takes a map.
    analytics.SendEvent("finish", std::optional<TextMap>());
    EXPECT_TRUE(w.sdk->CallsTo(kAds + ".showAdWithInfo").empty());
    EXPECT_TRUE(w.sdk->CallsTo(".sendEventByMap").empty());
    EXPECT_EQ(log.Count("AdsManagerScript.ShowAdWithInfo failed: showAdWithInfo needs a map", LogKind::Error), 1);
    EXPECT_EQ(log.Count("AnalyticsSDKScript.SendEvent failed: sendEventByMap needs a map", LogKind::Error), 1);
}

struct IconCase {
    const char* name;
    // Absent stands for a null answer, which is kept apart from an empty text.
    std::optional<std::string> answer;
    // Absent means no list at all. An empty list is a different result, as the row with only
    // commas shows.
    std::optional<std::vector<std::string>> expected;
};
// gtest finds this function through the argument's namespace and prints the case name instead of
// the bytes of the struct.
void PrintTo(const IconCase& c, std::ostream* os) { *os << c.name; }

class IconListSplit : public ::testing::TestWithParam<IconCase> {};

TEST_P(IconListSplit, KeepsTheNonEmptyPiecesInOrder) {
    EXPECT_EQ(KvarMoreGamesAdapter::SplitIconList(GetParam().answer), GetParam().expected);
}

using Paths = std::vector<std::string>;
// An empty answer gives no list, yet three commas give a list with nothing in it. The text
// ,/a.png,,/b.png, splits into five pieces, three of them empty, so two paths remain.
INSTANTIATE_TEST_SUITE_P(
    Answers, IconListSplit,
    ::testing::Values(IconCase{"Null", std::nullopt, std::nullopt}, IconCase{"Empty", "", std::nullopt},
                      IconCase{"One", "/a.png", Paths{"/a.png"}},
                      IconCase{"EmptyPiecesEverywhere", ",/a.png,,/b.png,", Paths{"/a.png", "/b.png"}},
                      IconCase{"OnlyCommas", ",,,", Paths{}},
                      IconCase{"SpacesAreKept", " a , b", Paths{" a ", " b"}}),
    [](const auto& info) { return std::string(info.param.name); });

struct NotchCase {
    int width;
    int height;
    bool notch;
};

TEST(InternalFacade, HasNotchOffTheDeviceFollowsTheAspectRule) {
    // The rows place the limit just above a ratio of 2 between the long and the short side. 1000
    // by 500 is exactly 2 and has no notch, 1001 by 500 has one, and so has 500 by 1001, so
    // orientation does not matter. 2436 by 1125 is about 2.17. The 0 by 0 row covers a screen for
    // which no ratio can be formed.
    const NotchCase cases[] = {{1000, 500, false}, {1001, 500, true}, {500, 1001, true},
                               {2436, 1125, true}, {1024, 768, false}, {0, 0, false}};
    for (const NotchCase& c : cases) {
        DeviceWorld w(DeviceProfile::Desktop);
        engine::Screen::SetResolution(c.width, c.height);
        EXPECT_EQ(InternalSDKManagerScript().hasNotch(), c.notch) << c.width << "x" << c.height;
        // The resolution stays as it was, so for the rows with a notch the change to false is due
        // to the profile alone.
        engine::Application::SetDeviceProfile(DeviceProfile::Android);
        EXPECT_FALSE(InternalSDKManagerScript().hasNotch()) << "never on the device";
        EXPECT_TRUE(w.sdk->Calls().empty());
    }
}

TEST(InternalFacade, AnEmptyTriggerEventCallsNothing) {
    DeviceWorld w;
    InternalSDKManagerScript internal;
    internal.messageTriggerEvent("");
    // Looking up the SDK object would be recorded as well, so an empty record means the name was
    // dropped before even that step.
    EXPECT_TRUE(w.sdk->Calls().empty());
}

// From a script a missing name is nil: no call either, and no error; a name
// of another type is still refused.
TEST(InternalFacade, AScriptsMissingTriggerEventNameCallsNothing) {
    DeviceWorld w;
    RegisterPlatformTypes();
    // The script below reaches InternalSDKManagerScript as a global. Registering the types and
    // then exposing them to this state is what puts it there.
    engine::LuaState lua;
    lua.ExposeAll();
    std::vector<std::string> printed;
    lua.SetPrintSink([&](const std::string& line) { printed.push_back(line); });
    ASSERT_TRUE(lua.DoString(R"(
        local internal = InternalSDKManagerScript.New()
        print(pcall(internal.messageTriggerEvent, internal, nil))
        print(pcall(internal.messageTriggerEvent, internal, 5))
        internal:messageTriggerEvent("level_done")
    )", "trigger.lua"))
        << lua.LastError();
    ASSERT_EQ(printed.size(), 2u);
    // A nil name returns normally, so pcall prints just true. The number 5 is refused, although
    // Lua itself readily converts numbers to text, and pcall turns the error into false, a tab and
    // the message.
    EXPECT_EQ(printed[0], "true");
    EXPECT_EQ(printed[1], "false\tinvalid arguments to method: InternalSDKManagerScript.messageTriggerEvent");
    // The valid name at the end shows that the path to the SDK works, so the two calls before it
    // were stopped by their arguments.
    const auto calls = w.sdk->CallsTo(kInternal + ".inAppMsgTriggerEvent");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].args, std::vector<std::string>{"String \"level_done\""});
}

TEST(InternalFacade, NamesAreStoredOffTheDeviceToo) {
    DeviceWorld w(DeviceProfile::Desktop);
    InternalSDKManagerScript internal;
    ShareControllerScript share;
    internal.setGameObjectNameForInternal("[PluginManager]");
    share.SetGameObjectNameForShare("Sharer");
    RuntimePermissionScript::getInstance()->setGameObjectName("Asker");
    EXPECT_EQ(internal.GameObjectName(), "[PluginManager]");
    EXPECT_EQ(share.GameObjectName(), "Sharer");
    EXPECT_EQ(RuntimePermissionScript::getInstance()->GameObjectName(), "Asker");
    // Both calls give the same object, which is why the name set through one is seen through the
    // other.
    EXPECT_EQ(RuntimePermissionScript::getInstance(), RuntimePermissionScript::getInstance());
    EXPECT_TRUE(w.sdk->Calls().empty());
}

TEST(Facades, AFailingSdkCallIsLoggedAndAnswersTheDefault) {
    DeviceWorld w(DeviceProfile::Android, R"({ "calls": {
        "com.common.android.InternalInterfaceManager.isDebug": { "throws": "java.lang.IllegalStateException: gone" },
        "com.common.android.InternalInterfaceManager.getAppStoreName": { "throws": "java.lang.SecurityException" },
        "com.common.android.InternalInterfaceManager.updateUserData": { "throws": "java.io.IOException: disk full" },
        "com.common.android.ads.AdsManager.showAd": { "throws": "java.lang.RuntimeException: no fill" } } })");
    LogLines log;
    InternalSDKManagerScript internal;
    AdsManagerScript ads;
    // The fallbacks differ by method and equal what the facades answer off the device: true for
    // the test mode, AppStore for the store name, false for the advert. A caller cannot tell a
    // failure from such an answer, so the log is the only trace of it.
    EXPECT_TRUE(internal.isTestMode());
    EXPECT_EQ(internal.getAppStoreName(), "AppStore");
    EXPECT_FALSE(ads.ShowAd(2722));
    // Data the SDK did not take is not reported as stored.
    EXPECT_FALSE(internal.setUserData("{\"stars\":3}"));
    // The log line names the facade's own method, setUserData, and not the Java method
    // updateUserData that threw. The exception's class and text follow.
    EXPECT_EQ(log.Count("InternalSDKManagerScript.setUserData failed: java.io.IOException: disk full", LogKind::Error), 1);
    EXPECT_EQ(log.Count("InternalSDKManagerScript.isTestMode failed: java.lang.IllegalStateException: gone",
                        LogKind::Error),
              1);
    EXPECT_EQ(log.Count("AdsManagerScript.ShowAd failed: java.lang.RuntimeException: no fill", LogKind::Error), 1);
}

TEST(Facades, UnknownMethodsAndClassesOfAStrictSdkAreLogged) {
    // In strict mode only scripted entries exist. The isDebug entry makes its class known, so
    // another method of that class is reported as a missing method. No entry mentions the ads
    // class, so there the class lookup itself fails.
    DeviceWorld w(DeviceProfile::Android, R"({ "strict": true, "calls": {
        "com.common.android.InternalInterfaceManager.isDebug": false } })");
    LogLines log;
    InternalSDKManagerScript internal;
    // The fallback of isTestMode is true, so this false proves that the scripted answer came
    // through.
    EXPECT_FALSE(internal.isTestMode());
    EXPECT_FALSE(internal.isTablet());
    EXPECT_EQ(log.Count("InternalSDKManagerScript.isTablet failed: java.lang.NoSuchMethodError: " + kInternal + ".isTablet",
                        LogKind::Error),
              1);
    EXPECT_FALSE(AdsManagerScript().ShowAd(2722));
    EXPECT_EQ(log.Count("AdsManagerScript.ShowAd failed: java.lang.ClassNotFoundException: " + kAds, LogKind::Error), 1);
}

TEST(AndroidHelper, AFoundObjectIsKeptAFailedLookupIsRetried) {
    DeviceWorld w(DeviceProfile::Android, R"({ "strict": true, "calls": {
        "com.common.android.InternalInterfaceManager.isTablet": true } })");
    InternalSDKManagerScript internal;
    AdsManagerScript ads;
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(internal.isTablet());
        EXPECT_FALSE(ads.IsBannerShowing());
    }
    // Three rounds leave one lookup for the internal object, which is kept once found. The ads
    // class is not scripted, so its lookup fails in each round and is made three times.
    EXPECT_EQ(w.sdk->CallsTo(kInternal + ".<static instance>").size(), 1u);
    EXPECT_EQ(w.sdk->CallsTo(kAds + ".<static instance>").size(), 3u);
    // The current activity is asked for anew each time.
    EXPECT_TRUE(AndroidHelper::getObj().Ok());
    EXPECT_TRUE(AndroidHelper::getObj().Ok());
}

// Receives the album save's messages.
class SaveWatcher : public engine::Behaviour {
public:
    // Message name and text argument, in order of arrival.
    std::vector<std::pair<std::string, std::string>> got;
    void Awake() override {
        // The handler runs after the loop has ended, so it copies m. The copied pointer stays
        // valid because it refers to a string literal.
        for (const char* m : {"OnSaveImageSuccessed", "OnSaveImageFailed"})
            OnMessage(m, [this, m](const engine::Value& arg) { got.emplace_back(m, arg.AsText()); });
    }
};

std::string ReadFile(const fs::path& p) {
    // Binary mode keeps the bytes unchanged on systems that translate line endings. A file that
    // cannot be opened reads as an empty string, so the comparison with the expected bytes then
    // fails.
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Places an object named Gallery in the world that listens for save results. A facade reports to
// it only after being given that name, so each test decides whether there is a receiver.
// StorageRoot has to run before a save that needs a particular root.
class AlbumSave : public ::testing::Test {
protected:
    AlbumSave() { watcher = &dw.world.Spawn("Gallery").AddComponent<SaveWatcher>(); }

    // The SDK answers `root` as the storage root (null when not given).
    void StorageRoot(std::optional<std::string> root) {
        nlohmann::json answer = root ? nlohmann::json(*root) : nlohmann::json();
        // This replaces dw.sdk, so calls recorded by the earlier runtime can no longer be read
        // through it. Tests look at the calls only after their last StorageRoot.
        dw.sdk = engine::SimulatedSdk::Install(
            platform_test::Script(nlohmann::json{{"calls", {{kInternal + ".getSdCardPath", answer}}}}.dump()));
        AndroidHelper::Reset();  // the new runtime's objects are looked up again
    }
    std::string Root() const { return (dw.world.DataFolder() / "sdcard").string(); }

    DeviceWorld dw;
    // Points at a component inside dw.world and is not released here.
    SaveWatcher* watcher = nullptr;
    // Contains a zero byte in the middle, so code that treated the data as terminated text would
    // write a shorter file.
    const std::vector<std::uint8_t> png{0x89, 'P', 'N', 'G', 0, 1, 2, 3};
};

TEST_F(AlbumSave, WritesTheBytesRefreshesTheGalleryAndTellsTheReceiver) {
    StorageRoot(Root());
    InternalSDKManagerScript internal;
    internal.setGameObjectNameForInternal("Gallery");
    // The number 12345 does not match the eight bytes in png, yet the file is expected to hold
    // exactly those eight. The length of the vector decides how much is written.
    internal.saveToAlbum(png, 12345, "Crayonbox");

    const auto refresh = dw.sdk->CallsTo(kInternal + ".refreshDCIM");
    ASSERT_EQ(refresh.size(), 1u);
    ASSERT_EQ(refresh[0].argTypes, std::vector<std::string>{"String"});
    const std::string arg = refresh[0].args[0];  // String "<path>"
    // The opening word, the space and the first quote take 8 characters and the last quote takes
    // 1. For /a.png the record has 15 characters, so the path starts at 8 and is 15 - 9 = 6 long.
    const fs::path path = arg.substr(8, arg.size() - 9);
    EXPECT_EQ(path.parent_path(), fs::path(Root()) / "Crayonbox");
    // The file name changes from save to save, so only its shape is compared.
    EXPECT_TRUE(std::regex_match(path.filename().string(), std::regex(R"(\d{14}\.png)"))) << path;
    EXPECT_EQ(ReadFile(path), std::string(png.begin(), png.end())) << "bytes written unchanged";
    ASSERT_EQ(watcher->got.size(), 1u);
    EXPECT_EQ(watcher->got[0], (std::pair<std::string, std::string>{"OnSaveImageSuccessed", "saved successfully"}));
}

TEST_F(AlbumSave, NoStorageRootOrNoBytesIsAFailure) {
    InternalSDKManagerScript internal;
    internal.setGameObjectNameForInternal("Gallery");
    // The receiver's name was set before the runtime is replaced, and the failures still arrive,
    // so the facade itself keeps the name.
    StorageRoot(std::nullopt);
    internal.saveToAlbum(png, 8, "Crayonbox");
    StorageRoot("");
    internal.saveToAlbum(png, 8, "Crayonbox");
    // With a usable root again, the empty byte list is the only cause left for the third failure.
    StorageRoot(Root());
    internal.saveToAlbum({}, 0, "Crayonbox");
    EXPECT_TRUE(dw.sdk->CallsTo(kInternal + ".refreshDCIM").empty());
    ASSERT_EQ(watcher->got.size(), 3u);
    for (const auto& got : watcher->got)
        EXPECT_EQ(got, (std::pair<std::string, std::string>{"OnSaveImageFailed", "saved failed"}));
}

TEST_F(AlbumSave, AFolderThatCannotBeMadeIsAFailure) {
    // A regular file stands where the storage root should be, so no folder can be made below it.
    // The temporary stream closes at the end of this statement, which puts the file on disk before
    // the save.
    std::ofstream(dw.world.DataFolder() / "file") << "x";
    StorageRoot((dw.world.DataFolder() / "file").string());
    LogLines log;
    ShareControllerScript share;
    share.SetGameObjectNameForShare("Gallery");
    EXPECT_EQ(share.SaveImage("Crayonbox", png, 8), std::nullopt);
    ASSERT_EQ(watcher->got.size(), 1u);
    EXPECT_EQ(watcher->got[0].first, "OnSaveImageFailed");
    EXPECT_EQ(log.Count("album save: cannot create", LogKind::Error), 1);
}

TEST_F(AlbumSave, ShareSaveReturnsThePathAndWithoutAReceiverPostsNothing) {
    StorageRoot(Root());
    ShareControllerScript share;
    // No receiver has been named yet, so the result is known only from the returned path.
    const auto path = share.SaveImage("Shared", png, 0);
    ASSERT_TRUE(path.has_value());
    EXPECT_TRUE(fs::exists(*path));
    EXPECT_EQ(fs::path(*path).parent_path(), fs::path(Root()) / "Shared");
    EXPECT_TRUE(watcher->got.empty());

    // With a receiver named, the silence that follows can only come from the profile and not from
    // a missing name.
    share.SetGameObjectNameForShare("Gallery");
    engine::Application::SetDeviceProfile(DeviceProfile::Desktop);
    EXPECT_EQ(share.SaveImage("Shared", png, 0), std::nullopt);
    EXPECT_TRUE(watcher->got.empty()) << "off the device nothing is posted";
}


// A script that has no picture passes nil: the save fails like one without
// bytes (no path, the failure message) instead of raising an error; a value
// that is no picture at all is still refused.
TEST_F(AlbumSave, AScriptsMissingPictureIsAFailedSaveNotAnError) {
    // The root is usable, so the two failures below come from the nil picture alone, and the table
    // of four bytes can really be saved.
    StorageRoot(Root());
    RegisterPlatformTypes();
    engine::LuaState lua;
    lua.ExposeAll();
    std::vector<std::string> printed;
    lua.SetPrintSink([&](const std::string& line) { printed.push_back(line); });
    ASSERT_TRUE(lua.DoString(R"(
        local share = ShareControllerScript.New()
        share:SetGameObjectNameForShare("Gallery")
        print(share:SaveImage("Album", nil, 0))
        local internal = InternalSDKManagerScript.New()
        internal:setGameObjectNameForInternal("Gallery")
        internal:saveToAlbum(nil, 0, "Album")
        print(pcall(share.SaveImage, share, "Album", 5, 0))
        print(share:SaveImage("Album", { 137, 80, 78, 71 }, 4) ~= nil)
    )", "album.lua"))
        << lua.LastError();
    // The script prints three times. The save through the internal facade is not printed and shows
    // only in the watcher's list.
    ASSERT_EQ(printed.size(), 3u);
    EXPECT_EQ(printed[0], "nil");
    EXPECT_EQ(printed[1], "false\tinvalid arguments to method: ShareControllerScript.SaveImage");
    EXPECT_EQ(printed[2], "true");
    // Two nil saves and the byte table each post one message. The number 5 is refused while the
    // arguments are checked, before a save could begin, so it posts none.
    ASSERT_EQ(watcher->got.size(), 3u);
    EXPECT_EQ(watcher->got[0], (std::pair<std::string, std::string>{"OnSaveImageFailed", "saved failed"}));
    EXPECT_EQ(watcher->got[1], (std::pair<std::string, std::string>{"OnSaveImageFailed", "saved failed"}));
    EXPECT_EQ(watcher->got[2].first, "OnSaveImageSuccessed");
    EXPECT_EQ(dw.sdk->CallsTo(kInternal + ".refreshDCIM").size(), 1u) << "only the picture was saved";
}

}  // namespace
