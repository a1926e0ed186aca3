// What scripts see of the hub.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/core/Reflector.h"
#include "engine/lua/LuaState.h"
#include "platform/PlatformReflection.h"
#include "tests/platform/hub/HubFixture.h"

namespace {

using ::testing::ElementsAre;
using hubtest::HubTest;

// Runs Lua chunks against the hub and collects what they print, so a test can assert on what a
// script sees. Chunks run by one test share a single Lua state: a global set in one chunk is still
// there in the next, while a local ends with its chunk, which is why chunks fetch the hub again.
// Native callbacks come in through the inherited Send and reach listeners that a script added
// earlier.
class HubScriptTest : public HubTest {
protected:
    std::unique_ptr<engine::LuaState> lua;
    // One entry per print call, with its arguments joined by tabs. The list is not cleared between
    // chunks, so expectations cover the whole test in order.
    std::vector<std::string> printed;

    HubScriptTest() {
        // The platform types are registered first so that ExposeAll finds them.
        RegisterPlatformTypes();
        lua = std::make_unique<engine::LuaState>();
        lua->ExposeAll();
        lua->SetPrintSink([this](const std::string& line) { printed.push_back(line); });
    }
    // Without this reset, members would go in reverse order: printed first, then a Lua state whose
    // print sink still writes to it.
    ~HubScriptTest() override { lua.reset(); }

    // The ASSERT leaves only this helper, so after a failing chunk the test body carries on. The
    // chunk name shows up in script error texts.
    void Run(std::string_view code) { ASSERT_TRUE(lua->DoString(code, "hub.lua")) << lua->LastError(); }
};

TEST_F(HubScriptTest, InstanceFromAScriptCreatesTheHub) {
    ASSERT_FALSE(PluginManager::HasInstance());
    Run("local hub = PluginManager.Instance\nprint(hub.gameObject.name, hub == PluginManager.Instance)");
    EXPECT_TRUE(PluginManager::HasInstance());
    EXPECT_THAT(printed, ElementsAre("[PluginManager]\ttrue"));
}

TEST_F(HubScriptTest, FieldsEventsAndAdvertOperations) {
    // The table shown is global on purpose: the listener fills it after this chunk has ended and
    // the second chunk reads it.
    Run(R"(
        local hub = PluginManager.Instance
        hub.showBannerSceneIdx = 3
        hub.supportLocalization = true
        shown = {}
        hub.OnAdsShowHandler:Add(function(kind) shown[#shown + 1] = kind end)
        hub.OnUpgradeAction = function(upgrade) print("upgrade", upgrade) end
        print(hub.showBannerSceneIdx, hub:CanShowAdOnResume(), hub:CheckScreenAdIsShowed(),
              AdType.AdTypeInterstitialAds, PluginManager.RequestRewardAdStatus.RequestInterstitialReward,
              BannerAdPosition.kLayoutBottomCenter)
    )");
    PluginManager& hub = Hub();
    EXPECT_EQ(hub.showBannerSceneIdx, 3);
    EXPECT_TRUE(hub.supportLocalization);
    Send("OnAdsExpanded", R"({"ad_type":2725})");
    Send("OnNeedUpgradeVersion", "true");
    Run(R"(
        local hub = PluginManager.Instance
        print(#shown, shown[1], hub:CheckScreenAdIsShowed(), hub:CheckAdIsShowed(AdType.AdTypeNativeAds),
              hub.newsblastIsShow, hub.isShowRate, hub.netAvailable)
        local rewarded = hub:ShowRewardAdOrShowCrossIfRewardNotReady(function() end)
        print(rewarded, hub:ShowRewardAd({where = "zoo"}, nil))
    )");
    // The upgrade line sits between the two chunks' output because Send ran the script callback in
    // between. Enum values reach the script as plain numbers, such as 2722.
    EXPECT_THAT(printed, ElementsAre("3\ttrue\tfalse\t2722\t4\t167", "upgrade\ttrue", "1\t2725\ttrue\ttrue\tfalse\tfalse\ttrue",
                                     "false\tfalse"));
}

TEST_F(HubScriptTest, ScriptAccessFollowsTheSurface) {
    const engine::TypeInfo* type = engine::TypeRegistry::Find("PluginManager");
    ASSERT_NE(type, nullptr);
    EXPECT_NE(engine::TypeRegistry::Find("PluginManager.RequestRewardAdStatus"), nullptr);
    // DoString is called directly because these writes must fail, which Run would report as a test
    // failure.
    EXPECT_FALSE(lua->DoString("PluginManager.Instance.newsblastIsShow = true", "w.lua"));
    EXPECT_FALSE(lua->DoString("PluginManager.Instance.isShowRate = true", "w.lua"));
    // The message files are editor values only.
    Run("print(PluginManager.Instance.english)");
    // The facades come back as the registered facade classes.
    Run(R"(
        local hub = PluginManager.Instance
        print(hub.adsPlugin == hub.adsPlugin, hub.adsPlugin:CanShowAdOnResume(), hub.internalSDk:isTestMode(),
              hub.rateTool:HasRated(), hub.permissiom == RuntimePermissionScript.getInstance())
    )");
    EXPECT_THAT(printed, ElementsAre("nil", "true\ttrue\ttrue\tfalse\ttrue"));
}

}  // namespace

namespace {

// A script listener that raises an error inside an advert callback is caught
// by the callback's guard like a native one: logged with the guard's text,
// the rest of that step skipped, the callback's later steps still run.
TEST_F(HubScriptTest, AScriptListenerErrorIsCaughtByTheAdvertGuard) {
    Run(R"(
        local hub = PluginManager.Instance
        calls = {}
        hub.OnAdsShowHandler:Add(function(kind) error("show broke") end)
        hub.OnAdsShowHandler:Add(function(kind) calls[#calls + 1] = "second show" end)
        hub.OnAdsRemoveHandler:Add(function(kind) calls[#calls + 1] = "removed " .. kind end)
    )");
    hubtest::LogCapture log;
    Send("OnAdsExpanded", R"({"ad_type":2723})");
    Send("OnAdsCollapsed", R"({"ad_type":2723})");
    const std::vector<std::string> errors = log.Texts(engine::LogKind::Error);
    ASSERT_EQ(errors.size(), 1u) << ::testing::PrintToString(errors);
    EXPECT_THAT(errors[0], ::testing::StartsWith("PluginManager>>OnAdsShowHandler 处理有异常:"));
    EXPECT_THAT(errors[0], ::testing::HasSubstr("hub.lua:4: show broke"));
    Run("for _, call in ipairs(calls) do print(call) end");
    // "second show" is missing because the raise stopped at the listener that failed before it.
    EXPECT_THAT(printed, ElementsAre("removed 2723"));
    // Outside a guarded step a script error is the script runtime's to report.
    log.Clear();
    Run("PluginManager.Instance.OnUpgradeAction = function(upgrade) error('upgrade broke') end");
    Send("OnNeedUpgradeVersion", "true");
    ASSERT_EQ(log.Texts(engine::LogKind::Error).size(), 1u);
    EXPECT_THAT(log.Texts(engine::LogKind::Error)[0], ::testing::HasSubstr("upgrade broke"));
    EXPECT_THAT(log.Texts(engine::LogKind::Error)[0], ::testing::Not(::testing::HasSubstr("处理有异常")));
}

}  // namespace
