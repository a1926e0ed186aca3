// The advert rules on their own, with a scripted device side: what the SDK
// answers to each show request, whether the network is up, and a record of
// every call the rules make.

#include "platform/AdPresenter.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <deque>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/audio/AudioListener.h"
#include "engine/core/Behaviour.h"
#include "engine/loop/Time.h"
#include "tests/platform/hub/LogCapture.h"
#include "tests/support/World.h"

namespace {

using ::testing::ElementsAre;
using hubtest::LogCapture;
using Status = AdPresenter::RequestRewardAdStatus;
using engine::LogKind;

// Being a Behaviour as well as an `AdPresenter`, it can run the presenter's timed tasks on the
// test world's frames. The overrides replace the device calls with a recorded line of text and a
// scripted answer.
class ScriptedAds : public engine::Behaviour, public AdPresenter {
public:
    // Both show calls draw from this one queue. With {false, false, true} a direct attempt and the
    // first retry are refused and the second retry succeeds.
    std::deque<bool> showAnswers;  // front first; false once empty
    bool network = true;
    bool throwOnShow = false;
    // Holds SDK calls only; audio switches go to `audio`, so a test can compare this list exactly
    // without counting pauses.
    std::vector<std::string> calls;
    // Filled by `SdkShowAd` alone, not by the variant with extras; the retry test reads the
    // spacing of attempts from it.
    std::vector<double> showTimes;
    std::vector<std::string> audio;  // every pause and resume, in order

    using AdPresenter::StopAdTasks;

protected:
    bool SdkShowAd(AdType type) override {
        // Recorded before the answer is worked out, so refused and throwing attempts are listed
        // too.
        calls.push_back("showAd " + std::to_string(static_cast<int>(type)));
        showTimes.push_back(engine::Time::time);
        return Answer();
    }
    bool SdkShowAdWithInfo(AdType type, const Extras& dic) override {
        std::string text = "showAdWithInfo " + std::to_string(static_cast<int>(type));
        // Extras follow in the container's order, for example "showAdWithInfo 2724 scene=zoo".
        for (const auto& [k, v] : dic) text += " " + k + "=" + v;
        calls.push_back(text);
        return Answer();
    }
    void SdkRemoveAd(AdType type) override { calls.push_back("removeAd " + std::to_string(static_cast<int>(type))); }
    void SdkShowLoadingView() override { calls.push_back("showLoadingView"); }
    void SdkRemoveLoadingView() override { calls.push_back("removeLoadingView"); }
    void SdkAlert(std::string_view key) override { calls.push_back("alert " + std::string(key)); }
    bool NetworkReachable() const override { return network; }
    // Tasks started here advance only when the world runs frames, which lets the tests cover
    // seconds of waiting in virtual time.
    engine::TaskHandle RunTask(engine::Task task) override { return StartTask(std::move(task)); }
    void SetGameAudioPaused(bool paused) override {
        audio.push_back(paused ? "pause" : "resume");
        // The base version still runs, so tests can check both how often the presenter switched
        // the audio and the resulting `AudioListener::pause`.
        AdPresenter::SetGameAudioPaused(paused);
    }

private:
    // Throwing comes before the queue is touched, so a failed call uses up no answer.
    bool Answer() {
        if (throwOnShow) throw std::runtime_error("bridge down");
        if (showAnswers.empty()) return false;
        const bool answer = showAnswers.front();
        showAnswers.pop_front();
        return answer;
    }
};

// The defaulted comparison lets whole vectors of rewards be compared, which checks the number and
// order of grants along with their contents.
struct Reward {
    std::string item;
    int amount;
    bool skipped;
    friend bool operator==(const Reward&, const Reward&) = default;
};

class AdPresenterTest : public ::testing::Test {
protected:
    engine::test::World world;
    // Declared after `world` because its initializer spawns into it; swapping the two members
    // would use the world before it is constructed.
    ScriptedAds& ads = world.Spawn("Ads").AddComponent<ScriptedAds>();
    // Filled through the callback passed with a request, while `eventRewards` is filled through
    // the public event. Keeping them apart shows when one is told and the other is not.
    std::vector<Reward> actionRewards;
    std::vector<Reward> eventRewards;
    std::vector<std::string> events;

    AdPresenterTest() {
        // The pause flag is static and outlives a test, so it is reset here and again in the
        // destructor.
        engine::AudioListener::Reset();
        ads.OnAdsRewardHandler.Add(
            [this](std::string item, int amount, bool skipped) { eventRewards.push_back({item, amount, skipped}); });
        ads.OnAdsShowHandler.Add([this](AdType t) { events.push_back("show " + Num(t)); });
        ads.OnAdsShowWithAdIdHandler.Add(
            [this](AdType t, std::string id) { events.push_back("showWithId " + Num(t) + " " + id); });
        ads.OnAdsWillRemoveHandler.Add([this](AdType t) { events.push_back("willRemove " + Num(t)); });
        ads.OnAdsRemoveHandler.Add([this](AdType t) { events.push_back("remove " + Num(t)); });
        ads.OnAdsShowTimeoutHandler.Add([this](AdType t) { events.push_back("timeout " + Num(t)); });
    }

    ~AdPresenterTest() override { engine::AudioListener::Reset(); }

    static std::string Num(AdType t) { return std::to_string(static_cast<int>(t)); }
    // `extra` is pasted in before the closing brace and must bring its own leading comma: type
    // 2724 with `,"error_msg":"X"` gives `{"ad_type":2724,"error_msg":"X"}`.
    static std::string Ad(int type, std::string extra = "") {
        return "{\"ad_type\":" + std::to_string(type) + extra + "}";
    }
    AdPresenter::RewardCallback RecordReward() {
        return [this](std::string item, int amount, bool skipped) { actionRewards.push_back({item, amount, skipped}); };
    }
    // Eleven frames of 0.1 s make 1.1 s, just past the 1.0 s lock.
    void PassLock() { world.RunFrames(11, 0.1f); }
};

// --- the request lock -------------------------------------------------------

struct LockCase {
    const char* name;
    std::function<void(AdPresenter&)> request;
};
// GoogleTest finds this by its name and signature and prints the case name in failure messages
// instead of raw bytes.
void PrintTo(const LockCase& c, std::ostream* os) { *os << c.name; }

class RequestLock : public AdPresenterTest, public ::testing::WithParamInterface<std::pair<LockCase, LockCase>> {};

// Each of the three requests takes the one lock; a second request of any
// kind within 1.0 s is dropped without touching the SDK or alerting.
TEST_P(RequestLock, SecondRequestWithinOneSecondIsDropped) {
    const auto& [first, second] = GetParam();
    // Both requests need a true answer. A refusal would add an alert or start the interstitial
    // retries, and the exact call counts below would no longer hold.
    ads.showAnswers = {true, true};
    first.request(ads);
    // A snapshot rather than a fixed list, because the three kinds of request record different
    // calls.
    const auto callsAfterFirst = ads.calls;
    ASSERT_FALSE(ads.IsCanRequestingReward());
    world.RunFrames(9, 0.1f);  // 0.9 s
    second.request(ads);
    EXPECT_EQ(ads.calls, callsAfterFirst);
    // 0.9 s plus 0.2 s gives 1.1 s, so the lock has now run out.
    world.RunFrames(2, 0.1f);
    EXPECT_TRUE(ads.IsCanRequestingReward());
    second.request(ads);
    // One more entry means the request reached the SDK once and raised no alert. It also shows
    // that the dropped attempt was not queued and sent later.
    EXPECT_EQ(ads.calls.size(), callsAfterFirst.size() + 1);
}

const LockCase kReward{"Reward", [](AdPresenter& a) { a.ShowRewardAd({{"k", "v"}}, nullptr); }};
const LockCase kRewardOrCross{"RewardOrCross", [](AdPresenter& a) { a.ShowRewardAdOrShowCrossIfRewardNotReady(nullptr); }};
const LockCase kInterstitial{"Interstitial", [](AdPresenter& a) { a.ShowInterstitialRewardAd(nullptr); }};

// Four of the nine ordered pairs, picked so that each kind appears both as the holder of the lock
// and as the request that is dropped.
INSTANTIATE_TEST_SUITE_P(Requests, RequestLock,
                         ::testing::Values(std::pair{kReward, kReward}, std::pair{kReward, kInterstitial},
                                           std::pair{kInterstitial, kRewardOrCross},
                                           std::pair{kRewardOrCross, kReward}),
                         [](const auto& info) {
                             // Gives names such as RewardThenInterstitial. The first part is made
                             // a std::string because two C strings cannot be joined with +.
                             return std::string(info.param.first.name) + "Then" + info.param.second.name;
                         });

TEST_F(AdPresenterTest, LockedRewardRequestReturnsFalseAndInterstitialCallbackIsNotCalled) {
    ads.showAnswers = {true};
    EXPECT_TRUE(ads.ShowRewardAd({}, RecordReward()));
    EXPECT_FALSE(ads.ShowRewardAdOrShowCrossIfRewardNotReady(nullptr));
    int interstitialAnswers = 0;
    ads.ShowInterstitialRewardAd([&](bool) { ++interstitialAnswers; });
    // Three seconds go by, far longer than the lock, to show that a dropped interstitial request
    // is neither answered nor run later.
    world.RunFrames(30, 0.1f);
    EXPECT_EQ(interstitialAnswers, 0);
    EXPECT_THAT(ads.calls, ElementsAre("showAdWithInfo 2724"));
}

// --- rewarded requests ------------------------------------------------------

TEST_F(AdPresenterTest, RewardedRequestWithoutNetworkAlertsAndKeepsThePreviousListener) {
    ads.network = false;
    int oldListener = 0;
    // Stands for a listener left by an earlier request. The network check comes before the new
    // callback is stored, so the reward sent below must still reach this one.
    ads.OnAdsRewardAction = [&](std::string, int, bool) { ++oldListener; };
    EXPECT_FALSE(ads.ShowRewardAd({}, RecordReward()));
    EXPECT_THAT(ads.calls, ElementsAre("alert Ad_Unlock_NoNetwork"));
    ads.OnRewarded(R"({"item_name":"coin","amount":1})");
    EXPECT_EQ(oldListener, 1);
    EXPECT_TRUE(actionRewards.empty());
}

TEST_F(AdPresenterTest, RewardedRequestWithNoAdvertStoresTheListenerAndAlertsTheLoadingProblem) {
    LogCapture log;
    // The answer queue is empty, so the SDK refuses and the request returns false.
    EXPECT_FALSE(ads.ShowRewardAd({{"scene", "zoo"}}, RecordReward()));
    EXPECT_THAT(ads.calls, ElementsAre("showAdWithInfo 2724 scene=zoo", "alert Ads_loading_problem"));
    EXPECT_EQ(ads.RequestingRewardAdStatus(), Status::RequestRewardAdStatusNone);
    // The callback was stored before the SDK was asked, so a reward that arrives after the refusal
    // is still delivered. `isskipped` 0 becomes false.
    ads.OnRewarded(R"({"item_name":"coin","amount":2,"isskipped":0})");
    EXPECT_EQ(actionRewards, (std::vector<Reward>{{"coin", 2, false}}));
    // The Rewarding status is logged only when an advert starts, so a refused request must leave
    // no trace of it.
    EXPECT_EQ(log.CountContaining("RequestRewardAdStatusRewarding"), 0u);
}

TEST_F(AdPresenterTest, StartedRewardedAdvertGrantsTheSdkRewardOnce) {
    LogCapture log;
    ads.showAnswers = {true};
    EXPECT_TRUE(ads.ShowRewardAdOrShowCrossIfRewardNotReady(RecordReward()));
    EXPECT_EQ(ads.RequestingRewardAdStatus(), Status::RequestRewardAdStatusRewarding);
    EXPECT_TRUE(log.Has(LogKind::Info, "PluginManager>>RequestRewardAdStatusRewarding:RequestRewardAdStatusRewarding"));

    ads.OnAdsExpanded(Ad(2724));
    EXPECT_TRUE(engine::AudioListener::pause);
    // The reward arrives while the advert is still open, and it is the reward, not the close, that
    // ends the request.
    ads.OnRewarded(R"({"item_name":"star","amount":5,"isskipped":1})");
    EXPECT_TRUE(log.Has(LogKind::Info, R"(PluginManager>>OnRewards:{"item_name":"star","amount":5,"isskipped":1})"));
    EXPECT_EQ(ads.RequestingRewardAdStatus(), Status::RequestRewardAdStatusNone);
    // With the status already back to None, closing resumes the audio but grants nothing further.
    ads.OnAdsCollapsed(Ad(2724));
    EXPECT_FALSE(engine::AudioListener::pause);
    const std::vector<Reward> once{{"star", 5, true}};
    EXPECT_EQ(actionRewards, once);
    EXPECT_EQ(eventRewards, once);
    // The payload has no `ad_id`, so the id passed on is empty and the text ends in a space.
    EXPECT_THAT(events, ElementsAre("show 2724", "showWithId 2724 ", "willRemove 2724", "remove 2724"));
}

TEST_F(AdPresenterTest, VideoPlaybackErrorFallsBackToAnInterstitialThatGrantsRewardCross) {
    // One answer for the rewarded advert and one for the interstitial that replaces it.
    ads.showAnswers = {true, true};
    ASSERT_TRUE(ads.ShowRewardAdOrShowCrossIfRewardNotReady(RecordReward()));
    ads.OnAdsExpanded(Ad(2724));
    // The fallback is shown inside this callback. No frame has run since the request, so the
    // one-second lock does not hold it back.
    ads.OnAdsFailed(Ad(2724, R"(,"error_msg":"VIDEO_PLAYBACK_ERROR")"));
    EXPECT_EQ(ads.RequestingRewardAdStatus(), Status::RequestRewardAdStatusCrossing);
    // The failure also acts as the close of the rewarded advert: its shown mark is cleared and the
    // audio resumes without `OnAdsCollapsed`.
    EXPECT_FALSE(ads.CheckAdIsShowed(AdType::AdTypeRewardedAds));
    EXPECT_FALSE(engine::AudioListener::pause);
    EXPECT_THAT(ads.calls, ElementsAre("showAd 2724", "showAd 2722"));

    ads.OnAdsExpanded(Ad(2722));
    EXPECT_TRUE(engine::AudioListener::pause);
    ads.OnAdsCollapsed(Ad(2722));
    // A repeated close must not grant again.
    ads.OnAdsCollapsed(Ad(2722));
    // The SDK sends no reward here. The presenter makes this one itself when the replacement
    // closes in the Crossing status, and both listeners receive it.
    const std::vector<Reward> cross{{"RewardCross", 1, false}};
    EXPECT_EQ(actionRewards, cross);
    EXPECT_EQ(eventRewards, cross);
    EXPECT_EQ(ads.RequestingRewardAdStatus(), Status::RequestRewardAdStatusNone);
    EXPECT_FALSE(engine::AudioListener::pause);
    // Both closes raise the remove events; only the grant depends on the status, which the first
    // close set back to None.
    EXPECT_THAT(events, ElementsAre("show 2724", "showWithId 2724 ", "timeout 2724", "show 2722", "showWithId 2722 ",
                                    "willRemove 2722", "remove 2722", "willRemove 2722", "remove 2722"));
}

TEST_F(AdPresenterTest, VideoPlaybackErrorWithoutAFallbackAlertsAndStaysFailed) {
    // No request is running and no answer is scripted. The fallback is tried all the same, is
    // refused, and leaves Failed instead of Crossing.
    ads.OnAdsFailed(Ad(2724, R"(,"error_msg":"VIDEO_PLAYBACK_ERROR")"));
    EXPECT_THAT(ads.calls, ElementsAre("showAd 2722", "alert Ads_loading_problem"));
    EXPECT_EQ(ads.RequestingRewardAdStatus(), Status::RequestRewardAdStatusFailed);
    EXPECT_THAT(events, ElementsAre("timeout 2724"));
}

struct InterstitialErrorCase {
    const char* name;
    int type;
    // Brings the presenter into the status in which the error arrives; the two plain cases leave
    // it as it starts.
    std::function<void(ScriptedAds&)> setUp;
    // True when a request was waiting for this interstitial; an advert nobody waits for fails
    // without a message to the player.
    bool alerts;
};

class InterstitialShowingError : public AdPresenterTest,
                                 public ::testing::WithParamInterface<InterstitialErrorCase> {};

TEST_P(InterstitialShowingError, FailsTheRequestWithoutGrantingAnything) {
    const auto& c = GetParam();
    int interstitialAnswers = 0;
    // Both listeners are installed before `setUp`, whose requests pass a null callback or none, so
    // any answer or grant would be counted.
    ads.OnInterstitialRewardAction = [&](bool) { ++interstitialAnswers; };
    ads.OnAdsRewardAction = RecordReward();
    c.setUp(ads);
    ads.OnAdsExpanded(Ad(c.type));
    // Drops what the setup and the opening recorded, leaving only the effects of the failure to
    // compare.
    ads.calls.clear();
    events.clear();
    ads.OnAdsFailed(Ad(c.type, R"(,"error_msg":"INTERSTITIAL_SHOWING_ERROR")"));
    EXPECT_EQ(ads.calls, c.alerts ? std::vector<std::string>{"alert Ads_loading_problem"} : std::vector<std::string>{});
    EXPECT_EQ(ads.RequestingRewardAdStatus(), Status::RequestRewardAdStatusFailed);
    EXPECT_FALSE(ads.CheckAdIsShowed(static_cast<AdType>(c.type)));
    EXPECT_FALSE(engine::AudioListener::pause);
    EXPECT_THAT(events, ElementsAre("timeout " + std::to_string(c.type)));
    // A close that follows the failure finds the status Failed, so it neither answers the
    // interstitial request nor grants RewardCross.
    ads.OnAdsCollapsed(Ad(c.type));
    EXPECT_EQ(interstitialAnswers, 0);
    EXPECT_TRUE(actionRewards.empty());
    EXPECT_TRUE(eventRewards.empty());
}

INSTANTIATE_TEST_SUITE_P(
    States, InterstitialShowingError,
    ::testing::Values(
        InterstitialErrorCase{"InterstitialReward", 2722,
                              [](ScriptedAds& a) {
                                  // An accepted interstitial request leaves the status at
                                  // RequestInterstitialReward.
                                  a.showAnswers = {true};
                                  a.ShowInterstitialRewardAd(nullptr);
                              },
                              true},
        InterstitialErrorCase{"Crossing", 2722,
                              [](ScriptedAds& a) {
                                  // The single answer goes to the fallback, so this failure alone
                                  // leads to the Crossing status without a rewarded request before
                                  // it.
                                  a.showAnswers = {true};
                                  a.OnAdsFailed(R"({"ad_type":2724,"error_msg":"VIDEO_PLAYBACK_ERROR"})");
                              },
                              true},
        InterstitialErrorCase{"PlainInterstitial", 2722, [](ScriptedAds&) {}, false},
        InterstitialErrorCase{"CrossPromotion", 2723, [](ScriptedAds&) {}, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AdPresenterTest, FailuresThatOnlyLog) {
    LogCapture log;
    ads.showAnswers = {true};
    ASSERT_TRUE(ads.ShowRewardAdOrShowCrossIfRewardNotReady(nullptr));
    ads.OnAdsExpanded(Ad(2724));
    ads.calls.clear();
    events.clear();
    // An empty message, a banner with the rewarded advert's error, an unknown message, a rewarded
    // advert with the interstitial's error, and an object with no fields. The message and the
    // advert kind must match before a failure has any effect.
    for (const std::string& text : {Ad(2724, R"(,"error_msg":"")"), Ad(2720, R"(,"error_msg":"VIDEO_PLAYBACK_ERROR")"),
                                    Ad(2724, R"(,"error_msg":"SOMETHING_ELSE")"),
                                    Ad(2724, R"(,"error_msg":"INTERSTITIAL_SHOWING_ERROR")"), std::string("{}")}) {
        ads.OnAdsFailed(text);
        EXPECT_TRUE(log.Has(LogKind::Info,
                            "PluginManager>>OnAdsFailed: " + text + "   curr_status:RequestRewardAdStatusRewarding"));
    }
    // The rewarded advert opened above still counts as shown, its request goes on and the audio
    // stays paused.
    EXPECT_TRUE(ads.calls.empty());
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(ads.RequestingRewardAdStatus(), Status::RequestRewardAdStatusRewarding);
    EXPECT_TRUE(ads.CheckAdIsShowed(AdType::AdTypeRewardedAds));
    EXPECT_TRUE(engine::AudioListener::pause);
}

// --- the interstitial-reward request ----------------------------------------

TEST_F(AdPresenterTest, InterstitialRewardWithoutNetworkAnswersFalseAtOnce) {
    ads.network = false;
    std::vector<bool> answers;
    ads.ShowInterstitialRewardAd([&](bool ok) { answers.push_back(ok); });
    // Answered within the call itself: no frame has run, and neither an SDK attempt nor a retry
    // was made.
    EXPECT_EQ(answers, std::vector<bool>{false});
    EXPECT_THAT(ads.calls, ElementsAre("alert Ad_Unlock_NoNetwork"));
    EXPECT_FALSE(ads.IsRetryingInterstitial());
}

TEST_F(AdPresenterTest, InterstitialRewardStartedAtOnceAnswersTrueWhenItCloses) {
    std::vector<bool> answers;
    ads.showAnswers = {true};
    ads.ShowInterstitialRewardAd([&](bool ok) { answers.push_back(ok); });
    EXPECT_EQ(ads.RequestingRewardAdStatus(), Status::RequestInterstitialReward);
    ads.OnAdsExpanded(Ad(2722));
    // The start of the advert is not yet an answer; the listener hears true only when it closes.
    EXPECT_TRUE(answers.empty());
    ads.OnAdsCollapsed(Ad(2722));
    // The second close must not answer again, which the single true below confirms.
    ads.OnAdsCollapsed(Ad(2722));
    EXPECT_EQ(answers, std::vector<bool>{true});
    // The loading view is removed although none was shown, because this request never had to
    // retry.
    EXPECT_THAT(ads.calls, ElementsAre("showAd 2722", "removeLoadingView", "removeLoadingView"));
}

TEST_F(AdPresenterTest, InterstitialRetriesFiveTimesOneSecondApartThenAnswersFalse) {
    std::vector<bool> answers;
    ads.ShowInterstitialRewardAd([&](bool ok) { answers.push_back(ok); });
    EXPECT_TRUE(ads.IsRetryingInterstitial());
    world.RunFrames(100, 0.05f);  // 5 s of virtual time
    // The direct attempt fails and opens the loading view, five retries follow, and only then is
    // the view removed and the alert raised. That makes six show calls in all.
    EXPECT_THAT(ads.calls, ElementsAre("showAd 2722", "showLoadingView", "showAd 2722", "showAd 2722", "showAd 2722",
                                       "showAd 2722", "showAd 2722", "removeLoadingView", "alert Ads_loading_problem"));
    // Fatal, so that the loop below checks the full set of attempts.
    ASSERT_EQ(ads.showTimes.size(), 6u);
    // Attempt 0 is the direct one at time 0, and retry i is due at i seconds. The tolerance is one
    // frame of 0.05 s plus a little for rounding.
    for (std::size_t i = 1; i < ads.showTimes.size(); ++i)
        EXPECT_NEAR(ads.showTimes[i], static_cast<double>(i), 0.051) << "attempt " << i;
    EXPECT_EQ(answers, std::vector<bool>{false});
    EXPECT_FALSE(ads.IsRetryingInterstitial());
    world.RunFrames(100, 0.05f);
    // Six show calls, the loading view shown and removed, and one alert make nine; another five
    // seconds add nothing.
    EXPECT_EQ(ads.calls.size(), 9u);
}

TEST_F(AdPresenterTest, InterstitialRetryThatFindsOneEndsAndItsCloseAnswersTrue) {
    std::vector<bool> answers;
    // Refused directly, refused on the first retry, accepted on the second.
    ads.showAnswers = {false, false, true};
    ads.ShowInterstitialRewardAd([&](bool ok) { answers.push_back(ok); });
    world.RunFrames(60, 0.05f);
    // Success removes the loading view without an alert, and the remaining three retries are not
    // made.
    EXPECT_THAT(ads.calls,
                ElementsAre("showAd 2722", "showLoadingView", "showAd 2722", "showAd 2722", "removeLoadingView"));
    EXPECT_EQ(ads.RequestingRewardAdStatus(), Status::RequestInterstitialReward);
    // The retry task has ended, yet the request itself is still open and waits for the close.
    EXPECT_FALSE(ads.IsRetryingInterstitial());
    ads.OnAdsExpanded(Ad(2722));
    ads.OnAdsCollapsed(Ad(2722));
    EXPECT_EQ(answers, std::vector<bool>{true});
}

TEST_F(AdPresenterTest, AnInterstitialComingOnScreenStopsTheRetries) {
    std::vector<bool> answers;
    ads.ShowInterstitialRewardAd([&](bool ok) { answers.push_back(ok); });
    // 1.5 s is enough for the first retry but not for the second.
    world.RunFrames(30, 0.05f);
    // A cross-promotion advert, not the interstitial that was asked for, is enough to stop the
    // retries.
    ads.OnAdsExpanded(Ad(2723));
    EXPECT_FALSE(ads.IsRetryingInterstitial());
    const auto calls = ads.calls;
    world.RunFrames(200, 0.05f);
    EXPECT_EQ(ads.calls, calls);
    // Stopping this way gives no answer at all, neither true nor false, even ten seconds later.
    EXPECT_TRUE(answers.empty());
}

TEST_F(AdPresenterTest, ANewInterstitialRequestReplacesARunningRetry) {
    // Holds the number of the listener rather than its answer, to tell which of the two requests
    // was answered.
    std::vector<int> answers;
    ads.ShowInterstitialRewardAd([&](bool) { answers.push_back(1); });
    world.RunFrames(25, 0.05f);  // lock released, first retry made
    ads.ShowInterstitialRewardAd([&](bool) { answers.push_back(2); });
    // Ten seconds let the second request use up its five retries and answer.
    world.RunFrames(200, 0.05f);
    // One loading view per retry task; the stopped one's view was removed.
    EXPECT_EQ(std::count(ads.calls.begin(), ads.calls.end(), "showLoadingView"), 2);
    EXPECT_EQ(std::count(ads.calls.begin(), ads.calls.end(), "removeLoadingView"), 2);
    // The replaced request's listener is dropped without an answer.
    EXPECT_EQ(answers, std::vector<int>{2});
}

// --- bookkeeping and audio --------------------------------------------------

TEST_F(AdPresenterTest, FullScreenAdvertsPauseAudioOnceAndOneCloseResumesIt) {
    ads.OnAdsExpanded(Ad(2722));
    ads.OnAdsExpanded(Ad(2722));
    // A banner does not pause the audio, and the repeated interstitial finds it already paused, so
    // one pause is recorded for three openings.
    ads.OnAdsExpanded(Ad(2720));
    EXPECT_THAT(ads.audio, ElementsAre("pause"));
    EXPECT_TRUE(engine::AudioListener::pause);
    EXPECT_TRUE(ads.CheckScreenAdIsShowed());
    // Openings are not counted: one close clears the mark and resumes the audio although the
    // interstitial was opened twice.
    ads.OnAdsCollapsed(Ad(2722));
    ads.OnAdsCollapsed(Ad(2720));
    EXPECT_THAT(ads.audio, ElementsAre("pause", "resume"));
    EXPECT_FALSE(engine::AudioListener::pause);
    EXPECT_FALSE(ads.CheckAdIsShowed(AdType::AdTypeInterstitialAds));
    EXPECT_FALSE(ads.CheckScreenAdIsShowed());
}

struct KindCase {
    const char* name;
    std::string payload;
    AdType kind;
    // Separate from `screenAd` because the two differ: native adverts and those without a kind
    // count as screen adverts but leave the audio playing.
    bool pausesAudio;
    bool screenAd;
};

class ShownKind : public AdPresenterTest, public ::testing::WithParamInterface<KindCase> {};

TEST_P(ShownKind, ExpandedMarksTheKindAndRaisesTheShowEvents) {
    const auto& c = GetParam();
    ads.OnAdsExpanded(c.payload);
    EXPECT_TRUE(ads.CheckAdIsShowed(c.kind));
    EXPECT_EQ(engine::AudioListener::pause, c.pausesAudio);
    EXPECT_EQ(ads.CheckScreenAdIsShowed(), c.screenAd);
    EXPECT_THAT(events, ElementsAre("show " + Num(c.kind), "showWithId " + Num(c.kind) + " ad-7"));
    // The same payload closes the advert, so every kind must also clear its own mark, whether or
    // not it paused the audio.
    ads.OnAdsCollapsed(c.payload);
    EXPECT_FALSE(ads.CheckAdIsShowed(c.kind));
    EXPECT_FALSE(ads.CheckScreenAdIsShowed());
    EXPECT_FALSE(engine::AudioListener::pause);
}

// Each payload carries an id to check the second show event. The last one has no `ad_type` and
// must be handled as AdTypeNone rather than rejected.
INSTANTIATE_TEST_SUITE_P(
    Kinds, ShownKind,
    ::testing::Values(KindCase{"Banner", R"({"ad_type":2720,"ad_id":"ad-7"})", AdType::AdTypeBannerAds, false, false},
                      KindCase{"Interstitial", R"({"ad_type":2722,"ad_id":"ad-7"})", AdType::AdTypeInterstitialAds, true, true},
                      KindCase{"CrossPromo", R"({"ad_type":2723,"ad_id":"ad-7"})", AdType::AdTypeCrossPromoAds, true, true},
                      KindCase{"Rewarded", R"({"ad_type":2724,"ad_id":"ad-7"})", AdType::AdTypeRewardedAds, true, true},
                      KindCase{"Native", R"({"ad_type":2725,"ad_id":"ad-7"})", AdType::AdTypeNativeAds, false, true},
                      KindCase{"NoKindIsNone", R"({"ad_id":"ad-7"})", AdType::AdTypeNone, false, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AdPresenterTest, RemoveAllAdsAsksForEveryKindInOrder) {
    ads.RemoveAllAds();
    // The order is fixed but not numeric: 2723 comes before 2722 and 2725 before 2724.
    EXPECT_THAT(ads.calls, ElementsAre("removeAd 2720", "removeAd 2723", "removeAd 2722", "removeAd 2725", "removeAd 2724"));
    EXPECT_TRUE(ads.CanShowAdOnResume());
}

TEST_F(AdPresenterTest, WillCollapseRaisesWillRemoveOnlyAndLogs) {
    LogCapture log;
    ads.OnAdsExpanded(Ad(2722));
    events.clear();
    ads.OnAdsWillCollapse(Ad(2722));
    EXPECT_THAT(events, ElementsAre("willRemove 2722"));
    // Announcing the close leaves the advert marked as shown; only `OnAdsCollapsed` or a handled
    // failure clears it.
    EXPECT_TRUE(ads.CheckAdIsShowed(AdType::AdTypeInterstitialAds));
    EXPECT_TRUE(log.Has(LogKind::Info, "PluginManager>>OnAdsWillCollapse: " + Ad(2722)));
    ads.OnAdsLoaded(Ad(2720));
    EXPECT_TRUE(log.Has(LogKind::Info, "PluginManager>>OnAdsLoaded: " + Ad(2720)));
    ads.OnAdsClicked(Ad(2720));
    // Neither loading nor clicking raises an event, so the list is the same as before.
    EXPECT_THAT(events, ElementsAre("willRemove 2722"));
}

// --- guarded listeners ------------------------------------------------------

TEST_F(AdPresenterTest, ThrowingListenersAreLoggedAndTheCallbackGoesOn) {
    LogCapture log;
    // The returned lambda takes any arguments, so one helper fits both the single-argument events
    // and the reward action with its three.
    auto boom = [](const char* what) { return [what](auto&&...) { throw std::runtime_error(what); }; };
    // These four share the type Event<AdType>. The show-with-id and reward events have other
    // signatures and keep the fixture's recorders, which reveal whether they are still raised.
    engine::Event<AdType>* eventsToBreak[] = {&ads.OnAdsShowHandler, &ads.OnAdsWillRemoveHandler,
                                              &ads.OnAdsRemoveHandler, &ads.OnAdsShowTimeoutHandler};
    const char* messages[] = {"show broke", "will broke", "remove broke", "timeout broke"};
    for (std::size_t i = 0; i < 4; ++i) {
        // Takes out the fixture's recorder as well, so these events no longer write to `events`.
        eventsToBreak[i]->Clear();
        eventsToBreak[i]->Add(boom(messages[i]));
    }
    // The request below passes nullptr, which leaves this listener in place, and it throws when
    // the replacement closes.
    ads.OnAdsRewardAction = boom("action broke");

    ads.showAnswers = {true, true};
    ASSERT_TRUE(ads.ShowRewardAdOrShowCrossIfRewardNotReady(nullptr));
    ads.OnAdsExpanded(Ad(2724));                                           // show guard (skips show-with-id)
    ads.OnAdsFailed(Ad(2724, R"(,"error_msg":"VIDEO_PLAYBACK_ERROR")"));  // timeout guard
    ads.OnAdsExpanded(Ad(2722));
    ads.OnAdsCollapsed(Ad(2722));  // reward guard (skips the reward event), will-remove and remove guards

    // The order shows how a close proceeds: first the reward, then will-remove, then remove, each
    // with its own guard. The show error appears twice, once for each advert opened.
    EXPECT_THAT(log.Texts(LogKind::Error),
                ElementsAre("PluginManager>>OnAdsShowHandler 处理有异常:show broke",
                            "PluginManager>>OnAdsShowTimeoutHandler 处理有异常:timeout broke",
                            "PluginManager>>OnAdsShowHandler 处理有异常:show broke",
                            "PluginManager>>OnAdsRewardHandler 处理中有异常:action broke",
                            "PluginManager>>OnAdsWillRemoveHandler 处理有异常:will broke",
                            "PluginManager>>OnAdsRemoveHandler 处理有异常:remove broke"));
    // The callbacks still did their own work.
    EXPECT_EQ(ads.RequestingRewardAdStatus(), Status::RequestRewardAdStatusNone);
    EXPECT_FALSE(ads.CheckScreenAdIsShowed());
    EXPECT_FALSE(engine::AudioListener::pause);
    // The action and the reward event share one guard, and the action runs first, so its exception
    // keeps the event from being raised.
    EXPECT_TRUE(eventRewards.empty());
    // Show-with-id comes after the show event under the same guard, so its recorder was not
    // reached either.
    EXPECT_THAT(events, ElementsAre());
}

TEST_F(AdPresenterTest, ThrowingInterstitialListenersAreLoggedUnderTheirRequest) {
    LogCapture log;
    ads.network = false;
    ads.ShowInterstitialRewardAd([](bool) { throw std::runtime_error("no-net listener"); });
    // Lets more than 1.0 s pass so that the next request cannot be dropped by the lock.
    PassLock();
    ads.network = true;
    // Stays in place because the request below passes nullptr; it is called with false once the
    // retries are used up.
    ads.OnInterstitialRewardAction = [](bool) { throw std::runtime_error("retry listener"); };
    ads.ShowInterstitialRewardAd(nullptr);
    // Six seconds cover all five retries and the final answer, which is logged under the retry's
    // own name.
    world.RunFrames(120, 0.05f);
    EXPECT_THAT(log.Texts(LogKind::Error),
                ElementsAre("PluginManager>>ShowInterstitialRewardAd 处理有异常:no-net listener",
                            "PluginManager>>TestShowInterstitialRewardAd 处理有异常:retry listener"));
    EXPECT_FALSE(ads.IsRetryingInterstitial());
    EXPECT_TRUE(ads.IsCanRequestingReward());
}

// --- bad input ---------------------------------------------------------------

TEST_F(AdPresenterTest, MalformedPayloadsAreLoggedAndChangeNothing) {
    LogCapture log;
    ads.showAnswers = {true};
    ASSERT_TRUE(ads.ShowRewardAdOrShowCrossIfRewardNotReady(RecordReward()));
    ads.OnAdsExpanded(Ad(2724));
    events.clear();
    // No text, text that is not JSON, JSON that is not an object, and an object cut short. Each
    // goes to four callbacks, which gives the 16 errors below.
    for (const char* bad : {"", "not json", "[2724]", "{\"ad_type\":"}) {
        ads.OnAdsExpanded(bad);
        ads.OnAdsWillCollapse(bad);
        ads.OnAdsCollapsed(bad);
        ads.OnAdsFailed(bad);
    }
    EXPECT_EQ(log.Texts(LogKind::Error).size(), 16u);
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(ads.RequestingRewardAdStatus(), Status::RequestRewardAdStatusRewarding);
    EXPECT_TRUE(ads.CheckAdIsShowed(AdType::AdTypeRewardedAds));
    EXPECT_TRUE(engine::AudioListener::pause);
    // A reward that cannot be read ends the request but grants nothing.
    ads.OnRewarded("{oops");
    // The status is reset even though the payload is unreadable; otherwise the request would stay
    // in Rewarding for good.
    EXPECT_EQ(ads.RequestingRewardAdStatus(), Status::RequestRewardAdStatusNone);
    EXPECT_TRUE(actionRewards.empty());
    EXPECT_TRUE(eventRewards.empty());
}

TEST_F(AdPresenterTest, AnSdkThatThrowsCountsAsNoAdvertAndLeavesNoLockTaken) {
    LogCapture log;
    ads.throwOnShow = true;
    EXPECT_FALSE(ads.ShowRewardAd({}, RecordReward()));
    // An exception from the SDK does not free the lock early. This call is dropped before it
    // reaches the SDK, so only one error is logged.
    EXPECT_FALSE(ads.ShowRewardAdOrShowCrossIfRewardNotReady(nullptr));  // still locked
    EXPECT_EQ(log.Texts(LogKind::Error), std::vector<std::string>{"PluginManager>>ShowRewardAd: bridge down"});
    EXPECT_EQ(ads.RequestingRewardAdStatus(), Status::RequestRewardAdStatusNone);
    PassLock();
    // The lock still runs out on its own after the exception and does not stay taken.
    EXPECT_TRUE(ads.IsCanRequestingReward());

    std::vector<bool> answers;
    // The SDK goes on throwing, and each throw counts as a refusal: all five retries are made and
    // logged, then the listener gets false.
    ads.ShowInterstitialRewardAd([&](bool ok) { answers.push_back(ok); });
    world.RunFrames(120, 0.05f);
    EXPECT_EQ(answers, std::vector<bool>{false});
    EXPECT_EQ(log.CountContaining("PluginManager>>TestShowInterstitialRewardAd: bridge down"), 5u);
}

TEST_F(AdPresenterTest, StoppingTheTasksReleasesTheLock) {
    // With no answer scripted this takes the lock and also starts a retry, so two tasks are
    // running when they are stopped.
    ads.ShowInterstitialRewardAd(nullptr);
    ASSERT_FALSE(ads.IsCanRequestingReward());
    ads.StopAdTasks();
    // No frame has run, so the lock was freed by the stop itself and not by its timer.
    EXPECT_TRUE(ads.IsCanRequestingReward());
    EXPECT_FALSE(ads.IsRetryingInterstitial());
}

}  // namespace
