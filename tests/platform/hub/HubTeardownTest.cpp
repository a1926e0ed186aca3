// A hub taken down by the very listener it is calling: the rest of that
// callback must not touch the freed hub (the sanitizer build catches a
// read of it), and a closed advert still gives the game its sound back.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/AndroidHelper.h"
#include "tests/platform/hub/HubFixture.h"

namespace {

using hubtest::HubTest;

class HubTeardown : public HubTest {
protected:
    // Destroys the hub's object at once, from inside a listener.
    std::function<void()> DestroyHub() {
        // The hub is looked up when the listener fires, and the lambda captures nothing, so it
        // holds no pointer into the object it destroys. With the null check, a call after the hub
        // is gone does nothing.
        return [] {
            if (PluginManager* hub = PluginManager::InstanceIfExists()) engine::DestroyImmediate(hub->GetSceneObject());
        };
    }
};

TEST_F(HubTeardown, ListenersThatDestroyTheHubEndTheCallback) {
    struct Case {
        const char* name;
        std::function<void(PluginManager&, std::function<void()>)> listen;
        const char* method;
        const char* arg;
    };
    // Each row pairs one listener with the message that makes the hub call it. The timeout row,
    // for instance, needs the failure of a rewarded video, type 2724 with VIDEO_PLAYBACK_ERROR, to
    // reach OnAdsShowTimeoutHandler.
    const Case cases[] = {
        {"show", [](PluginManager& h, auto kill) { h.OnAdsShowHandler.Add([kill](AdType) { kill(); }); },
         "OnAdsExpanded", R"({"ad_type":2722})"},
        {"will remove", [](PluginManager& h, auto kill) { h.OnAdsWillRemoveHandler.Add([kill](AdType) { kill(); }); },
         "OnAdsCollapsed", R"({"ad_type":2722})"},
        {"reward", [](PluginManager& h, auto kill) { h.OnAdsRewardAction = [kill](std::string, int, bool) { kill(); }; },
         "OnRewarded", R"({"item_name":"star","amount":1})"},
        {"timeout", [](PluginManager& h, auto kill) { h.OnAdsShowTimeoutHandler.Add([kill](AdType) { kill(); }); },
         "OnAdsFailed", R"({"ad_type":2724,"error_msg":"VIDEO_PLAYBACK_ERROR"})"},
        {"blow", [](PluginManager& h, auto kill) { h.OnBlowFailed = [kill](std::string) { kill(); }; },
         "MicrophoneStatusInfo", R"({"state":"NO_MIC","error":"none"})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OnAndroid();
        PluginManager& hub = Hub();
        c.listen(hub, DestroyHub());
        // Made while the hub still exists; it turns false once the object is destroyed, so the
        // check after Send need not read the dangling hub reference.
        const engine::Ref<PluginManager> alive(&hub);
        Send(c.method, c.arg);
        EXPECT_FALSE(alive);
        // Extra frames let work the hub left pending run against the freed object, if there is
        // any. The next row's Hub() then builds a new hub.
        world.RunFrames(5);
    }
}

TEST_F(HubTeardown, RequestListenersThatDestroyTheHubEndTheirStep) {
    const char* showAd = R"({"calls":{"com.common.android.ads.AdsManager.showAd":true}})";
    using Kill = std::function<void()>;
    struct Case {
        const char* name;
        const char* script;
        std::function<void(PluginManager&, Kill)> setUp;
        std::vector<std::pair<std::string, std::string>> messages;
    };
    const Case cases[] = {
        {"interstitial reward closes", showAd,
         [](PluginManager& h, Kill kill) { h.ShowInterstitialRewardAd([kill](bool) { kill(); }); },
         {{"OnAdsExpanded", R"({"ad_type":2722})"}, {"OnAdsCollapsed", R"({"ad_type":2722})"}}},
        {"cross reward", showAd,
         [](PluginManager& h, Kill kill) { h.OnAdsRewardAction = [kill](std::string, int, bool) { kill(); }; },
         {{"OnAdsFailed", R"({"ad_type":2724,"error_msg":"VIDEO_PLAYBACK_ERROR"})"},
          {"OnAdsExpanded", R"({"ad_type":2722})"},
          {"OnAdsCollapsed", R"({"ad_type":2722})"}}},
        {"retries run out", "{}",
         [](PluginManager& h, Kill kill) { h.ShowInterstitialRewardAd([kill](bool) { kill(); }); },
         {}},
        {"picked image", "{}",
         [](PluginManager& h, Kill kill) {
             // The path listener runs first and destroys the hub, so the texture listener must
             // stay uncalled; reaching it is the failure.
             h.OnPickImageFromAlbum = [kill](std::string) { kill(); };
             h.OnPickTextureFromAlbum = [](std::shared_ptr<engine::Texture2D>) { ADD_FAILURE() << "the hub is gone"; };
         },
         {{"OnPickImageFinished", R"({"path":"/no/such/picture.png"})"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OnAndroid(c.script);
        AndroidHelper::Reset();  // the objects kept from the last case's SDK
        PluginManager& hub = Hub();
        const engine::Ref<PluginManager> alive(&hub);
        c.setUp(hub, DestroyHub());
        // Each Send runs one frame, so the messages arrive one after the other. In the cross row
        // the failed video asks for the interstitial, whose close then grants the reward that
        // kills the hub.
        for (const auto& [method, arg] : c.messages) Send(method, arg);
        // 400 frames of 0.05 s are 20 s of virtual time, well past five retries one second apart,
        // so the row without messages also reaches its refusal.
        world.RunFrames(400, 0.05f);
        EXPECT_FALSE(alive);
        // The advert that closed gave the game its sound back.
        EXPECT_FALSE(engine::AudioListener::pause);
    }
}

}  // namespace
