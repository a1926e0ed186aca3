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

class HubScriptTest : public HubTest {
protected:
    std::unique_ptr<engine::LuaState> lua;
    std::vector<std::string> printed;

    HubScriptTest() {
        RegisterPlatformTypes();
        lua = std::make_unique<engine::LuaState>();
        lua->ExposeAll();
        lua->SetPrintSink([this](const std::string& line) { printed.push_back(line); });
    }
    ~HubScriptTest() override { lua.reset(); }

    void Run(std::string_view code) { ASSERT_TRUE(lua->DoString(code, "hub.lua")) << lua->LastError(); }
};

TEST_F(HubScriptTest, InstanceFromAScriptCreatesTheHub) {
    ASSERT_FALSE(PluginManager::HasInstance());
    Run("local hub = PluginManager.Instance\nprint(hub.gameObject.name, hub == PluginManager.Instance)");
    EXPECT_TRUE(PluginManager::HasInstance());
    EXPECT_THAT(printed, ElementsAre("[PluginManager]\ttrue"));
}

TEST_F(HubScriptTest, FieldsEventsAndAdvertOperations) {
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
    EXPECT_THAT(printed, ElementsAre("3\ttrue\tfalse\t2722\t4\t167", "upgrade\ttrue", "1\t2725\ttrue\ttrue\tfalse\tfalse\ttrue",
                                     "false\tfalse"));
}

TEST_F(HubScriptTest, ScriptAccessFollowsTheSurface) {
    const engine::TypeInfo* type = engine::TypeRegistry::Find("PluginManager");
    ASSERT_NE(type, nullptr);
    EXPECT_NE(engine::TypeRegistry::Find("PluginManager.RequestRewardAdStatus"), nullptr);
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
