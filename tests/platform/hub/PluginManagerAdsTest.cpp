// The advert rules as the hub runs them on the Android profile: requests go
// to the simulated SDK, which answers and sends its advert callbacks back as
// messages to "[PluginManager]", frame by frame in virtual time.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "tests/platform/hub/HubFixture.h"

namespace {

using ::testing::ElementsAre;
using engine::LogKind;
using hubtest::HubTest;
using hubtest::kAds;
using hubtest::kInternal;
using hubtest::LogCapture;
using Status = PluginManager::RequestRewardAdStatus;

constexpr const char* kNoNetworkText = "No internet connection. Please connect to the internet to unlock this.";
constexpr const char* kLoadProblemText = "The video could not be loaded. Please try again later.";

// The defaulted equality lets whole reward lists be compared, so an extra, missing or reordered
// reward fails a test as surely as a wrong amount.
struct Reward {
    std::string item;
    int amount;
    bool skipped;
    friend bool operator==(const Reward&, const Reward&) = default;
};

class HubAdsTest : public HubTest {
protected:
    // Rewards that came through the listener passed with a request; eventRewards holds those from
    // the hub-wide OnAdsRewardHandler. Keeping them apart shows which route delivered a reward.
    std::vector<Reward> actionRewards;
    std::vector<Reward> eventRewards;

    // The profile and the script are set before Hub() is asked for, so the hub already finds the
    // simulated SDK when it is first used. The lambda captures the fixture, which therefore has to
    // outlive the calls to the handler.
    PluginManager& AdsHub(std::string_view script) {
        OnAndroid(script);
        PluginManager& hub = Hub();
        hub.OnAdsRewardHandler.Add(
            [this](std::string item, int amount, bool skipped) { eventRewards.push_back({item, amount, skipped}); });
        return hub;
    }
    AdPresenter::RewardCallback RecordReward() {
        return [this](std::string item, int amount, bool skipped) { actionRewards.push_back({item, amount, skipped}); };
    }
    // Takes only the first argument of each dialog call. The record keeps it as type and value,
    // such as `String "text"`, which is why expected texts go through Quoted.
    std::vector<std::string> Alerts() const {
        std::vector<std::string> texts;
        for (const auto& record : sdk->CallsTo(std::string(kInternal) + ".popAlertDialog"))
            texts.push_back(record.args.at(0));
        return texts;
    }
    static std::string Quoted(const char* text) { return std::string("String \"") + text + "\""; }
};

// Rewarded requests share a lock of one second. A request inside it is refused silently, whichever
// of the two entry points it uses, and the first request's call to the SDK stays the only one.
TEST_F(HubAdsTest, SecondRewardedRequestWithinOneSecondReturnsFalseWithoutAlertOrCall) {
    PluginManager& hub = AdsHub(R"({"calls":{"com.common.android.ads.AdsManager.showAdWithInfo":true}})");
    EXPECT_TRUE(hub.ShowRewardAd({{"unit", "zoo"}}, RecordReward()));
    world.RunFrames(50);  // 0.83 s
    EXPECT_FALSE(hub.ShowRewardAd({}, RecordReward()));
    EXPECT_FALSE(hub.ShowRewardAdOrShowCrossIfRewardNotReady(nullptr));
    EXPECT_THAT(Calls(kAds, "showAdWithInfo"),
                ElementsAre(std::string(kAds) + ".showAdWithInfo(int 2724, java.util.HashMap{unit=zoo}) -> boolean true"));
    // The combined entry point must not slip past the lock by falling back to the interstitial
    // either.
    EXPECT_EQ(CountCalls(kAds, "showAd"), 0u);
    EXPECT_TRUE(Alerts().empty());
    // 50 + 11 = 61 frames of 1/60 s, about 1.02 s after the first request, so the lock has just
    // run out.
    world.RunFrames(11);
    EXPECT_TRUE(hub.ShowRewardAd({}, nullptr));
    EXPECT_EQ(CountCalls(kAds, "showAdWithInfo"), 2u);
}

// Two refusals with different causes: without a network the SDK is not asked at all, while with
// one the SDK is asked and answers false. Each gives its own alert text.
TEST_F(HubAdsTest, RewardedRequestAlertsWithTheMessageTexts) {
    PluginManager& hub = AdsHub("{}");  // showAdWithInfo answers false
    engine::Application::SetInternetReachability(engine::NetworkReachability::NotReachable);
    int firstListener = 0;
    // Set beforehand to show that a request which reaches the SDK replaces this listener, even
    // though the request itself returns false.
    hub.OnAdsRewardAction = [&](std::string, int, bool) { ++firstListener; };
    EXPECT_FALSE(hub.ShowRewardAd({}, RecordReward()));
    EXPECT_EQ(CountCalls(kAds, "showAdWithInfo"), 0u);
    // Just over a second, which keeps the second request clear of the one-second lock, whose
    // refusal would raise no alert.
    world.RunFrames(61);
    engine::Application::SetInternetReachability(engine::NetworkReachability::ViaLocalArea);
    EXPECT_FALSE(hub.ShowRewardAd({}, RecordReward()));
    EXPECT_THAT(Alerts(), ElementsAre(Quoted(kNoNetworkText), Quoted(kLoadProblemText)));
    // Only the request that reached the SDK kept its listener.
    Send("OnRewarded", R"({"item_name":"coin","amount":1})");
    EXPECT_EQ(firstListener, 0);
    EXPECT_EQ(actionRewards, (std::vector<Reward>{{"coin", 1, false}}));
}

TEST_F(HubAdsTest, VideoPlaybackErrorFallbackGrantsRewardCrossWhenTheInterstitialCloses) {
    // The SDK accepts the video and then reports by itself that it opened and, two frames later,
    // that playback failed. The test sends the interstitial's messages by hand, so it decides when
    // the fallback opens and closes.
    PluginManager& hub = AdsHub(R"({"calls":{"com.common.android.ads.AdsManager.showAdWithInfo":true,
                 "com.common.android.ads.AdsManager.showAd":true},
        "after":[
          {"when":"com.common.android.ads.AdsManager.showAdWithInfo",
           "send":{"to":"[PluginManager]","method":"OnAdsExpanded","arg":{"ad_type":2724,"ad_id":"r1"}}},
          {"when":"com.common.android.ads.AdsManager.showAdWithInfo",
           "send":{"to":"[PluginManager]","method":"OnAdsFailed",
                   "arg":{"ad_type":2724,"error_msg":"VIDEO_PLAYBACK_ERROR"}},"delayFrames":2}]})");
    std::vector<std::string> shown;
    hub.OnAdsShowWithAdIdHandler.Add([&](AdType t, std::string id) {
        shown.push_back(std::to_string(static_cast<int>(t)) + " " + id);
    });
    std::vector<int> timeouts;
    hub.OnAdsShowTimeoutHandler.Add([&](AdType t) { timeouts.push_back(static_cast<int>(t)); });

    ASSERT_TRUE(hub.ShowRewardAd({{"unit", "zoo"}}, RecordReward()));
    world.RunFrames(1);
    EXPECT_TRUE(engine::AudioListener::pause);
    // Enough frames for the delayed OnAdsFailed to arrive and for the hub to ask for the
    // interstitial in the same run.
    world.RunFrames(3);
    // The rewarded video failed; the interstitial was asked for in its place.
    EXPECT_THAT(Calls(kAds, "showAd"), ElementsAre(std::string(kAds) + ".showAd(int 2722) -> boolean true"));
    EXPECT_THAT(timeouts, ElementsAre(2724));
    EXPECT_EQ(hub.RequestingRewardAdStatus(), Status::RequestRewardAdStatusCrossing);
    // Asking for the interstitial earns nothing yet; the reward waits for its close.
    EXPECT_TRUE(actionRewards.empty());

    Send("OnAdsExpanded", R"({"ad_type":2722,"ad_id":"i1"})");
    EXPECT_TRUE(engine::AudioListener::pause);
    Send("OnAdsCollapsed", R"({"ad_type":2722})");
    // No OnRewarded is sent in this test: the hub makes this reward itself when the interstitial
    // closes, and gives it to both the request's listener and the hub-wide handler.
    const std::vector<Reward> cross{{"RewardCross", 1, false}};
    EXPECT_EQ(actionRewards, cross);
    EXPECT_EQ(eventRewards, cross);
    EXPECT_FALSE(engine::AudioListener::pause);
    EXPECT_EQ(hub.RequestingRewardAdStatus(), Status::RequestRewardAdStatusNone);
    EXPECT_FALSE(hub.CheckScreenAdIsShowed());
    EXPECT_EQ(CountCalls(kInternal, "closeLoadingView"), 1u);
    EXPECT_THAT(shown, ElementsAre("2724 r1", "2722 i1"));
}

// The first attempt happens inside the call and up to five retries follow, so showAd is called at
// most 1 + 5 = 6 times before the single refusal, alert and closing of the loading view.
TEST_F(HubAdsTest, InterstitialRewardRetriesFiveTimesOneSecondApartInVirtualTime) {
    PluginManager& hub = AdsHub("{}");  // showAd answers false
    std::vector<bool> answers;
    hub.ShowInterstitialRewardAd([&](bool ok) { answers.push_back(ok); });
    EXPECT_EQ(CountCalls(kAds, "showAd"), 1u);
    EXPECT_EQ(CountCalls(kInternal, "showLoadingView"), 1u);
    // 0.05 s frames: attempt n happens in the frame that reaches n seconds.
    std::vector<std::size_t> countsAtEachSecond;
    for (int second = 1; second <= 6; ++second) {
        // 19 frames reach 0.95 s into the second, where no new attempt may have happened; the 20th
        // completes it. Before second 1 the count is 1, and after it 2.
        world.RunFrames(19, 0.05f);
        EXPECT_EQ(CountCalls(kAds, "showAd"), static_cast<std::size_t>(std::min(second, 6))) << "just before " << second;
        world.RunFrames(1, 0.05f);
        countsAtEachSecond.push_back(CountCalls(kAds, "showAd"));
    }
    // The sixth second adds nothing because the retries are used up.
    EXPECT_THAT(countsAtEachSecond, ElementsAre(2u, 3u, 4u, 5u, 6u, 6u));
    EXPECT_EQ(answers, std::vector<bool>{false});
    EXPECT_EQ(CountCalls(kInternal, "closeLoadingView"), 1u);
    EXPECT_THAT(Alerts(), ElementsAre(Quoted(kLoadProblemText)));
    // A refusal must leave the hub free for the next request.
    EXPECT_TRUE(hub.IsCanRequestingReward());
}

// The second request starts while the first is still giving its answer. If the first one's ending
// cleared state that the new request had just set, an opening advert could no longer stop the new
// retries.
TEST_F(HubAdsTest, ARequestMadeFromTheRetriesRefusalIsStillStoppedByAnAdvertShowing) {
    PluginManager& hub = AdsHub("{}");  // showAd answers false
    std::vector<std::string> answers;
    hub.ShowInterstitialRewardAd([&](bool ok) {
        answers.push_back(std::string("first ") + (ok ? "true" : "false"));
        // Asked again at once, from inside the answer.
        hub.ShowInterstitialRewardAd([&](bool again) { answers.push_back(std::string("second ") + (again ? "true" : "false")); });
    });
    ASSERT_TRUE(world.RunUntil([&] { return !answers.empty(); }, 6.0f));
    ASSERT_EQ(answers, std::vector<std::string>{"first false"});
    // 30 frames of 0.05 s are 1.5 s, past the first one-second retry but well short of the last.
    world.RunFrames(30, 0.05f);  // the second request's retries have begun
    const std::size_t shown = CountCalls(kAds, "showAd");
    // An interstitial shows after all: like the first request's, the
    // second's retries stop, with neither another attempt nor a refusal.
    Send("OnAdsExpanded", R"({"ad_type":2722,"ad_id":"i1"})");
    // Ten more seconds, longer than the remaining retries would need, so an unstopped one would
    // show up in the count or in the answers.
    world.RunFrames(200, 0.05f);
    EXPECT_EQ(CountCalls(kAds, "showAd"), shown);
    EXPECT_EQ(answers, std::vector<std::string>{"first false"});
    EXPECT_EQ(CountCalls(kInternal, "closeLoadingView"), 1u);
}

// Destroys a hub that has both a delayed reward message and running retries. Neither may reach the
// old listeners, and the next hub must not inherit the lock or the status.
TEST_F(HubAdsTest, CallbacksForADestroyedHubAreDroppedAndANewHubStartsClean) {
    PluginManager& hub = AdsHub(R"({"calls":{"com.common.android.ads.AdsManager.showAdWithInfo":true},
        "after":[{"when":"com.common.android.ads.AdsManager.showAdWithInfo",
                  "send":{"to":"[PluginManager]","method":"OnRewarded","arg":{"item_name":"star","amount":1}},
                  "delayFrames":100}]})");
    std::vector<bool> interstitial;
    ASSERT_TRUE(hub.ShowRewardAd({}, RecordReward()));
    // 61 frames pass the lock yet stay below the reward's delay of 100 frames, so that message is
    // still waiting when the hub is destroyed.
    world.RunFrames(61, 1.0f / 60.0f);  // past the request lock
    hub.ShowInterstitialRewardAd([&](bool ok) { interstitial.push_back(ok); });  // retrying: showAd answers false
    const std::size_t shown = CountCalls(kAds, "showAd");
    // Gone with its reward still on the way and its retries running.
    const engine::Ref<PluginManager> old(&hub);
    engine::DestroyImmediate(hub.GetSceneObject());
    ASSERT_FALSE(old);
    LogCapture log;
    engine::JavaBridge::PostMessage("[PluginManager]", "OnAdsCollapsed", R"({"ad_type":2722})");
    // Long enough for the delayed reward to fall due and for what was left of the retries to run.
    world.RunFrames(400, 0.05f);
    EXPECT_TRUE(actionRewards.empty());
    EXPECT_TRUE(interstitial.empty());
    EXPECT_EQ(CountCalls(kAds, "showAd"), shown);
    // Two messages found no receiver: the OnAdsCollapsed posted here and the OnRewarded delayed by
    // the script.
    EXPECT_EQ(log.CountContaining("for a missing scene object \"[PluginManager]\""), 2u);

    PluginManager& next = Hub();
    EXPECT_TRUE(next.IsCanRequestingReward());
    EXPECT_EQ(next.RequestingRewardAdStatus(), Status::RequestRewardAdStatusNone);
    EXPECT_TRUE(next.ShowRewardAd({}, RecordReward()));
    // The same SDK script answers the new hub, so its reward also takes 100 frames; 102 leave a
    // small margin.
    world.RunFrames(102);
    EXPECT_EQ(actionRewards, (std::vector<Reward>{{"star", 1, false}}));
}

// Without the Android profile a request still goes through its retries before it reports false, so
// callers get their answer late and not from inside the call.
TEST_F(HubAdsTest, OffTheDeviceTheInterstitialRewardReportsFalseAfterTheRetries) {
    engine::Application::SetDeviceProfile(engine::DeviceProfile::Desktop);
    PluginManager& hub = Hub();
    std::vector<bool> answers;
    hub.ShowInterstitialRewardAd([&](bool ok) { answers.push_back(ok); });
    EXPECT_TRUE(world.RunUntil([&] { return !answers.empty(); }, 6.0f));
    EXPECT_EQ(answers, std::vector<bool>{false});
    // Five retries one second apart mean that the answer cannot come before 5 s.
    EXPECT_GE(engine::Time::time, 5.0);
    EXPECT_FALSE(hub.ShowRewardAd({}, nullptr));
}

TEST_F(HubAdsTest, AudioIsPausedOnceAndResumedOnce) {
    PluginManager& hub = AdsHub("{}");
    std::vector<bool> pauseStates;
    // Sends one message, lets its frame run and then notes the pause flag, so entry n of the list
    // is the state after message n.
    auto watch = [&](const char* method, const char* arg) {
        Send(method, arg);
        pauseStates.push_back(engine::AudioListener::pause);
    };
    watch("OnAdsExpanded", R"({"ad_type":2720})");
    watch("OnAdsExpanded", R"({"ad_type":2722})");
    watch("OnAdsExpanded", R"({"ad_type":2722})");
    watch("OnAdsWillCollapse", R"({"ad_type":2722})");
    watch("OnAdsCollapsed", R"({"ad_type":2722})");
    watch("OnAdsCollapsed", R"({"ad_type":2720})");
    // The banner, 2720, leaves the sound alone. The interstitial pauses it, a repeated opening
    // changes nothing, and the will-collapse message does not resume it yet. One OnAdsCollapsed
    // ends the pause although two openings came before, so openings are not counted.
    EXPECT_THAT(pauseStates, ElementsAre(false, true, true, true, false, false));
    EXPECT_FALSE(hub.CheckAdIsShowed(AdType::AdTypeBannerAds));
}

TEST_F(HubAdsTest, AThrowingListenerIsLoggedAndSkipped) {
    PluginManager& hub = AdsHub("{}");
    // Both throwing listeners run before the remove listener below, which must still be called.
    // The log line ends with the exception's own text.
    hub.OnAdsShowHandler.Add([](AdType) { throw std::runtime_error("show listener broke"); });
    hub.OnAdsWillRemoveHandler.Add([](AdType) { throw std::runtime_error("will-remove listener broke"); });
    std::vector<int> removed;
    hub.OnAdsRemoveHandler.Add([&](AdType t) { removed.push_back(static_cast<int>(t)); });
    LogCapture log;
    Send("OnAdsExpanded", R"({"ad_type":2723})");
    Send("OnAdsCollapsed", R"({"ad_type":2723})");
    EXPECT_THAT(log.Texts(LogKind::Error),
                ElementsAre("PluginManager>>OnAdsShowHandler 处理有异常:show listener broke",
                            "PluginManager>>OnAdsWillRemoveHandler 处理有异常:will-remove listener broke"));
    EXPECT_THAT(removed, ElementsAre(2723));
    EXPECT_FALSE(engine::AudioListener::pause);
}

// An exception from the SDK counts as a refusal: the caller gets false and the alert, and the
// status returns to none, so later requests are not blocked.
TEST_F(HubAdsTest, AFailingSdkCallLeavesTheStateMachineConsistent) {
    // showAdWithInfo throws, while showAd has a list of answers used in turn: the first call
    // throws and the second returns true.
    PluginManager& hub = AdsHub(R"({"calls":{
        "com.common.android.ads.AdsManager.showAdWithInfo":{"throws":"java.lang.IllegalStateException: no activity"},
        "com.common.android.ads.AdsManager.showAd":[{"throws":"java.lang.IllegalStateException"}, true]}})");
    LogCapture log;
    EXPECT_FALSE(hub.ShowRewardAd({}, RecordReward()));
    EXPECT_EQ(hub.RequestingRewardAdStatus(), Status::RequestRewardAdStatusNone);
    EXPECT_THAT(Alerts(), ElementsAre(Quoted(kLoadProblemText)));
    EXPECT_GE(log.Texts(LogKind::Error).size(), 1u);
    world.RunFrames(61);
    ASSERT_TRUE(hub.IsCanRequestingReward());

    // The interstitial fails once, then starts on the first retry.
    std::vector<bool> answers;
    hub.ShowInterstitialRewardAd([&](bool ok) { answers.push_back(ok); });
    // 61 frames are about 1.02 s, just enough for the first retry, which takes the second answer.
    world.RunFrames(61);
    EXPECT_EQ(hub.RequestingRewardAdStatus(), Status::RequestInterstitialReward);
    Send("OnAdsExpanded", R"({"ad_type":2722})");
    Send("OnAdsCollapsed", R"({"ad_type":2722})");
    // Repeats the close to show that the answer is given once; the list below must hold a single
    // true.
    Send("OnAdsCollapsed", R"({"ad_type":2722})");
    EXPECT_EQ(answers, std::vector<bool>{true});
    EXPECT_TRUE(actionRewards.empty());
}

TEST_F(HubAdsTest, MalformedAdvertCallbacksAreLoggedAndIgnored) {
    PluginManager& hub = AdsHub(R"({"calls":{"com.common.android.ads.AdsManager.showAd":true}})");
    ASSERT_TRUE(hub.ShowRewardAdOrShowCrossIfRewardNotReady(RecordReward()));
    Send("OnAdsExpanded", R"({"ad_type":2724})");
    LogCapture log;
    // Five methods with three payloads each (empty, broken JSON, and valid JSON that is an array)
    // make the 15 errors expected below, one for each message.
    for (const char* method : {"OnAdsExpanded", "OnAdsCollapsed", "OnAdsWillCollapse", "OnAdsFailed", "OnRewarded"})
        for (const char* bad : {"", "{broken", "[1]"}) Send(method, bad);
    EXPECT_EQ(log.Texts(LogKind::Error).size(), 15u);
    // The bad OnAdsCollapsed and OnAdsFailed messages must not have closed the video or resumed
    // the sound.
    EXPECT_TRUE(hub.CheckAdIsShowed(AdType::AdTypeRewardedAds));
    EXPECT_TRUE(engine::AudioListener::pause);
    EXPECT_TRUE(actionRewards.empty());
    // The request still ends normally.
    Send("OnRewarded", R"({"item_name":"star","amount":2})");
    Send("OnAdsCollapsed", R"({"ad_type":2724})");
    // Exactly one reward, with the amount from the message.
    EXPECT_EQ(actionRewards, (std::vector<Reward>{{"star", 2, false}}));
    EXPECT_FALSE(engine::AudioListener::pause);
    EXPECT_EQ(hub.RequestingRewardAdStatus(), Status::RequestRewardAdStatusNone);
}

// One removeAd call for each of five advert kinds. The sequence is not numeric, and ElementsAre
// checks it, so reordering the calls in the hub fails here.
TEST_F(HubAdsTest, RemoveAllAdsReachesTheSdkInOrder) {
    PluginManager& hub = AdsHub("{}");
    hub.RemoveAllAds();
    std::vector<std::string> kinds;
    for (const auto& record : sdk->CallsTo(std::string(kAds) + ".removeAd")) kinds.push_back(record.args.at(0));
    EXPECT_THAT(kinds, ElementsAre("int 2720", "int 2723", "int 2722", "int 2725", "int 2724"));
}

}  // namespace
