/*
 * Runs the advert requests and reacts to the SDK's callbacks. A request passes the timed lock,
 * then the network check, then an SDK call, and a successful start leaves a status behind.
 * OnAdsCollapsed reads that status to decide whether a closed interstitial owes a reward.
 * Callbacks that change the status, the map of shown kinds or the audio pause do so before they
 * call listeners, because a listener may start a new request or destroy the presenter.
 */
#include "platform/AdPresenter.h"

#include <exception>
#include <utility>

#include "engine/audio/AudioListener.h"
#include "engine/core/CallArgs.h"
#include "engine/log/Log.h"
#include "platform/PluginRecords.h"

namespace {

constexpr std::string_view kLog = "PluginManager>>";
constexpr std::string_view kNoNetwork = "Ad_Unlock_NoNetwork";
constexpr std::string_view kLoadProblem = "Ads_loading_problem";
constexpr std::string_view kRewardCross = "RewardCross";

// Guard texts, each followed by the exception's message.
constexpr std::string_view kShowGuard = "PluginManager>>OnAdsShowHandler 处理有异常:";
constexpr std::string_view kWillRemoveGuard = "PluginManager>>OnAdsWillRemoveHandler 处理有异常:";
constexpr std::string_view kRemoveGuard = "PluginManager>>OnAdsRemoveHandler 处理有异常:";
constexpr std::string_view kTimeoutGuard = "PluginManager>>OnAdsShowTimeoutHandler 处理有异常:";
constexpr std::string_view kRewardGuard = "PluginManager>>OnAdsRewardHandler 处理中有异常:";
constexpr std::string_view kInterstitialGuard = "PluginManager>>ShowInterstitialRewardAd 处理有异常:";
constexpr std::string_view kRetryGuard = "PluginManager>>TestShowInterstitialRewardAd 处理有异常:";

// Rethrows the exception in flight to get at its message, so call it only while a catch block is
// active: a bare throw with no current exception terminates the program.
std::string CurrentExceptionMessage() {
    try {
        throw;
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown exception";
    }
}

// Runs one step of listener calls; an exception, or an error in a script
// listener, is logged after `guardText` and ends the step, never the callback.
template <typename F>
void Guarded(std::string_view guardText, F&& step) {
    try {
        // Declared inside the try block ahead of the step, so it lives through all of the step's
        // calls and is gone before the handler logs.
        const engine::ScriptErrorsRaised scriptErrors;
        step();
    } catch (...) {
        engine::Log::Error(std::string(guardText) + CurrentExceptionMessage());
    }
}

void LogInfo(std::string_view what, std::string_view text) {
    engine::Log::Info(std::string(kLog) + std::string(what) + std::string(text));
}

// The record of an advert callback, or nullopt (logged) when the text is not
// a JSON object: the callback then stops.
std::optional<AdClass> ParseAd(std::string_view callback, const std::string& text) {
    std::string error;
    auto record = AdClass::FromJson(text, error);
    if (!record) engine::Log::Error(std::string(kLog) + std::string(callback) + ": " + error);
    return record;
}

}  // namespace

const char* AdPresenter::StatusName(RequestRewardAdStatus status) {
    switch (status) {
        case RequestRewardAdStatus::RequestRewardAdStatusNone: return "RequestRewardAdStatusNone";
        case RequestRewardAdStatus::RequestRewardAdStatusRewarding: return "RequestRewardAdStatusRewarding";
        case RequestRewardAdStatus::RequestRewardAdStatusCrossing: return "RequestRewardAdStatusCrossing";
        case RequestRewardAdStatus::RequestRewardAdStatusFailed: return "RequestRewardAdStatusFailed";
        case RequestRewardAdStatus::RequestInterstitialReward: return "RequestInterstitialReward";
    }
    // Reached only by a value outside the enumerators, which a cast can produce.
    return "?";
}

bool AdPresenter::CheckAdIsShowed(AdType type) const {
    // A kind that no callback has reported counts as not shown; find, unlike operator[], adds no
    // entry for it.
    const auto it = m_adsShowedKV.find(type);
    return it != m_adsShowedKV.end() && it->second;
}

bool AdPresenter::CheckScreenAdIsShowed() const {
    for (const auto& [type, showed] : m_adsShowedKV)
        if (showed && type != AdType::AdTypeBannerAds) return true;
    return false;
}

// --- requests ---------------------------------------------------------------

bool AdPresenter::TakeRequestLock() {
    // The lock is timed and not tied to the outcome: a request that fails at once for lack of
    // network still blocks others for a second. A refused call does not extend the wait and leaves
    // the stored listener alone.
    if (!_isCanRequestingReward) return false;
    // Cleared before the task is started, so that a release which ran at once would not be
    // overwritten.
    _isCanRequestingReward = false;
    m_requestLockRelease = RunTask(ReleaseRequestLock());
    // No component to wait on (it is stopping): never leave the lock taken.
    if (!m_requestLockRelease.IsRunning()) _isCanRequestingReward = true;
    return true;
}

engine::Task AdPresenter::ReleaseRequestLock() {
    co_await engine::WaitSeconds(kRequestLockSeconds);
    _isCanRequestingReward = true;
}

bool AdPresenter::ShowRewardAd(const Extras& dic, RewardCallback callBack) {
    if (!TakeRequestLock()) return false;
    if (!NetworkReachable()) {
        TryAlert(kNoNetwork, "ShowRewardAd");
        return false;
    }
    // Stored only after the lock and network checks have passed, and kept even when the advert
    // then fails to start.
    if (callBack) OnAdsRewardAction = std::move(callBack);
    bool started = false;
    // Guarded on the spot because TryShowAd has no way to pass the extras. A throw leaves started
    // false and so ends in the same alert as a refusal.
    try {
        started = SdkShowAdWithInfo(AdType::AdTypeRewardedAds, dic);
    } catch (...) {
        engine::Log::Error(std::string(kLog) + "ShowRewardAd: " + CurrentExceptionMessage());
    }
    if (!started) {
        TryAlert(kLoadProblem, "ShowRewardAd");
        return false;
    }
    SetStatus(RequestRewardAdStatus::RequestRewardAdStatusRewarding);
    LogInfo("RequestRewardAdStatusRewarding:", StatusName(_requestingRewardAdStatus));
    return true;
}

// Asks the SDK for the rewarded kind alone. The switch to an interstitial happens in OnAdsFailed,
// when the rewarded advert reports a playback error.
bool AdPresenter::ShowRewardAdOrShowCrossIfRewardNotReady(RewardCallback callBack) {
    if (!TakeRequestLock()) return false;
    if (!NetworkReachable()) {
        TryAlert(kNoNetwork, "ShowRewardAdOrShowCrossIfRewardNotReady");
        return false;
    }
    if (callBack) OnAdsRewardAction = std::move(callBack);
    if (!TryShowAd(AdType::AdTypeRewardedAds, "ShowRewardAdOrShowCrossIfRewardNotReady")) {
        TryAlert(kLoadProblem, "ShowRewardAdOrShowCrossIfRewardNotReady");
        return false;
    }
    SetStatus(RequestRewardAdStatus::RequestRewardAdStatusRewarding);
    LogInfo("RequestRewardAdStatusRewarding:", StatusName(_requestingRewardAdStatus));
    return true;
}

void AdPresenter::ShowInterstitialRewardAd(InterstitialRewardCallback callBack) {
    if (!TakeRequestLock()) return;
    if (!NetworkReachable()) {
        TryAlert(kNoNetwork, "ShowInterstitialRewardAd");
        // Only this call's callBack hears false; it is not stored, and the listener of an earlier
        // request stays in place.
        if (callBack) Guarded(kInterstitialGuard, [&] { callBack(false); });
        return;
    }
    if (callBack) OnInterstitialRewardAction = std::move(callBack);
    // Clears what an earlier request left, so that an interstitial closing before this one has
    // started cannot pay out on an old status.
    SetStatus(RequestRewardAdStatus::RequestRewardAdStatusNone);
    if (TryShowAd(AdType::AdTypeInterstitialAds, "ShowInterstitialRewardAd")) {
        SetStatus(RequestRewardAdStatus::RequestInterstitialReward);
        return;
    }
    // Only one retry task may run. The stopped task never reaches its own clean-up, so the loading
    // view it put up is taken down here.
    if (m_TestShowInterstitial.IsRunning()) {
        m_TestShowInterstitial.Stop();
        TryRemoveLoadingView("ShowInterstitialRewardAd");
    }
    m_TestShowInterstitial = RunTask(TestShowInterstitialRewardAd());
}

// Waits before each try: with five tries a second apart, the listener hears false about five
// seconds after the start. A try that succeeds only sets the status; the listener's true comes
// later, from OnAdsCollapsed.
engine::Task AdPresenter::TestShowInterstitialRewardAd() {
    // A loading view that fails to appear is logged and does not stop the retries.
    try {
        SdkShowLoadingView();
    } catch (...) {
        engine::Log::Error(std::string(kRetryGuard) + CurrentExceptionMessage());
    }
    for (int attempts = 0;;) {
        co_await engine::WaitSeconds(kInterstitialRetrySeconds);
        if (TryShowAd(AdType::AdTypeInterstitialAds, "TestShowInterstitialRewardAd")) {
            SetStatus(RequestRewardAdStatus::RequestInterstitialReward);
            TryRemoveLoadingView("TestShowInterstitialRewardAd");
            break;
        }
        // The fourth failure makes attempts 4 and loops again; the fifth makes it 5 and falls
        // through to the alert.
        if (++attempts < kInterstitialAttempts) continue;
        TryRemoveLoadingView("TestShowInterstitialRewardAd");
        TryAlert(kLoadProblem, "TestShowInterstitialRewardAd");
        // Forgotten before the listener runs: a request it makes keeps the
        // handle of its own retries.
        m_TestShowInterstitial = {};
        Guarded(kRetryGuard, [&] { OnInterstitialRewardAction(false); });
        // Leaves without touching a member: the listener may have destroyed the presenter, or
        // started a new retry whose handle the reset below would drop.
        co_return;
    }
    m_TestShowInterstitial = {};
}

// The map of shown kinds is not changed here; its entries change in the callbacks.
void AdPresenter::RemoveAllAds() {
    for (const AdType type : {AdType::AdTypeBannerAds, AdType::AdTypeCrossPromoAds, AdType::AdTypeInterstitialAds,
                              AdType::AdTypeNativeAds, AdType::AdTypeRewardedAds})
        SdkRemoveAd(type);
}

void AdPresenter::StopAdTasks() {
    m_TestShowInterstitial.Stop();
    m_TestShowInterstitial = {};
    m_requestLockRelease.Stop();
    // The stopped release task can no longer free the lock, so it is freed by hand.
    _isCanRequestingReward = true;
}

// --- callbacks --------------------------------------------------------------

void AdPresenter::OnAdsLoaded(const std::string& text) { LogInfo("OnAdsLoaded: ", text); }

void AdPresenter::OnAdsClicked(const std::string&) {}

void AdPresenter::OnAdsExpanded(const std::string& text) {
    const auto ad = ParseAd("OnAdsExpanded", text);
    if (!ad) return;
    const auto type = static_cast<AdType>(ad->ad_type);
    if (IsFullScreenAd(type)) {
        m_TestShowInterstitial.Stop();
        m_TestShowInterstitial = {};
        // Must run before the map entry is set below: the old entry tells a first showing from a
        // repeated callback, which does not pause again.
        if (!CheckAdIsShowed(type)) PauseGameAudio();
    }
    m_adsShowedKV[type] = true;
    // The token is a local copy, so it can still be tested after a listener has destroyed this
    // object and m_life with it.
    const LifeToken life = m_life;
    Guarded(kShowGuard, [&] {
        // Both raises share one guard, so an exception that leaves the first also skips the
        // second.
        OnAdsShowHandler.Raise(type);
        if (life.expired()) return;
        OnAdsShowWithAdIdHandler.Raise(type, ad->ad_id);
    });
}

void AdPresenter::OnAdsWillCollapse(const std::string& text) {
    LogInfo("OnAdsWillCollapse: ", text);
    const auto ad = ParseAd("OnAdsWillCollapse", text);
    if (!ad) return;
    const auto type = static_cast<AdType>(ad->ad_type);
    // No state changes yet: the kind counts as shown until OnAdsCollapsed.
    Guarded(kWillRemoveGuard, [&] { OnAdsWillRemoveHandler.Raise(type); });
}

void AdPresenter::OnAdsCollapsed(const std::string& text) {
    LogInfo("OnAdsCollapsed: ", text);
    const auto ad = ParseAd("OnAdsCollapsed", text);
    if (!ad) return;
    const auto type = static_cast<AdType>(ad->ad_type);
    m_adsShowedKV[type] = false;
    const LifeToken life = m_life;
    // These two kinds pay out by status: RequestInterstitialReward calls the interstitial listener
    // with true, RequestRewardAdStatusCrossing grants the substitute reward, and the other
    // statuses grant nothing.
    if (type == AdType::AdTypeInterstitialAds || type == AdType::AdTypeCrossPromoAds) {
        TryRemoveLoadingView("OnAdsCollapsed");
        // Read and reset before any listener runs: a listener that starts the
        // next request must not see this one's state, and none is granted twice.
        // The audio comes back first too, so a listener that takes the hub
        // down does not leave the game muted.
        const RequestRewardAdStatus status = _requestingRewardAdStatus;
        SetStatus(RequestRewardAdStatus::RequestRewardAdStatusNone);
        ResumeGameAudio();
        if (status == RequestRewardAdStatus::RequestInterstitialReward) {
            Guarded(kInterstitialGuard, [&] { OnInterstitialRewardAction(true); });
        } else if (status == RequestRewardAdStatus::RequestRewardAdStatusCrossing) {
            GrantCrossReward();
        }
        // The events below are members, so they must not be touched if a payout listener destroyed
        // the presenter.
        if (life.expired()) return;
    } else if (type == AdType::AdTypeRewardedAds) {
        // Closing a rewarded advert grants nothing by itself; its reward arrives through
        // OnRewarded.
        ResumeGameAudio();
        SetStatus(RequestRewardAdStatus::RequestRewardAdStatusNone);
    }
    // Raised here as well as in OnAdsWillCollapse, so listeners must expect two calls for one
    // advert when both callbacks arrive.
    Guarded(kWillRemoveGuard, [&] { OnAdsWillRemoveHandler.Raise(type); });
    if (life.expired()) return;
    Guarded(kRemoveGuard, [&] { OnAdsRemoveHandler.Raise(type); });
}

// Pays for an interstitial that stood in for a rewarded advert: one "RewardCross" item, not
// skipped, first to the stored listener and then to the event.
void AdPresenter::GrantCrossReward() {
    const LifeToken life = m_life;
    Guarded(kRewardGuard, [&] {
        OnAdsRewardAction(std::string(kRewardCross), 1, false);
        if (life.expired()) return;
        OnAdsRewardHandler.Raise(std::string(kRewardCross), 1, false);
    });
}

void AdPresenter::OnRewarded(const std::string& text) {
    // Reset before parsing, so a text that cannot be read still ends the request.
    SetStatus(RequestRewardAdStatus::RequestRewardAdStatusNone);
    std::string error;
    const auto reward = RewardClass::FromJson(text, error);
    if (!reward) {
        engine::Log::Error(std::string(kLog) + "OnRewarded: " + error);
        return;
    }
    LogInfo("OnRewards:", text);
    // Listeners are called for a skipped advert too, and must look at the flag before they grant
    // anything.
    const bool skipped = reward->isskipped > 0;
    const LifeToken life = m_life;
    Guarded(kRewardGuard, [&] {
        OnAdsRewardAction(reward->item_name, reward->amount, skipped);
        if (life.expired()) return;
        OnAdsRewardHandler.Raise(reward->item_name, reward->amount, skipped);
    });
}

void AdPresenter::OnAdsFailed(const std::string& text) {
    engine::Log::Info(std::string(kLog) + "OnAdsFailed: " + text + "   curr_status:" +
                      StatusName(_requestingRewardAdStatus));
    const auto ad = ParseAd("OnAdsFailed", text);
    // Without an error message the failure is only logged; status, audio and map stay as they are.
    // The same holds for a message that matches neither pair of kind and text below.
    if (!ad || ad->error_msg.empty()) return;
    const auto type = static_cast<AdType>(ad->ad_type);
    if (type == AdType::AdTypeRewardedAds && ad->error_msg == "VIDEO_PLAYBACK_ERROR") {
        engine::Log::Info(std::string(kLog) + "Ad Timeout: VIDEO_PLAYBACK_ERROR");
        // This status stands unless the interstitial below starts. In that case
        // RequestRewardAdStatusCrossing replaces it, and OnAdsCollapsed grants the reward when the
        // interstitial closes.
        SetStatus(RequestRewardAdStatus::RequestRewardAdStatusFailed);
        ResumeGameAudio();
        m_adsShowedKV[AdType::AdTypeRewardedAds] = false;
        if (TryShowAd(AdType::AdTypeInterstitialAds, "OnAdsFailed"))
            SetStatus(RequestRewardAdStatus::RequestRewardAdStatusCrossing);
        else
            TryAlert(kLoadProblem, "OnAdsFailed");
        Guarded(kTimeoutGuard, [&] { OnAdsShowTimeoutHandler.Raise(AdType::AdTypeRewardedAds); });
    } else if ((type == AdType::AdTypeInterstitialAds || type == AdType::AdTypeCrossPromoAds) &&
               ad->error_msg == "INTERSTITIAL_SHOWING_ERROR") {
        engine::Log::Info(std::string(kLog) + "Ad Timeout: INTERSTITIAL_SHOWING_ERROR");
        // Tested before the status is overwritten: the alert appears only when a reward hung on
        // this advert, while a plain interstitial fails without one.
        if (_requestingRewardAdStatus == RequestRewardAdStatus::RequestInterstitialReward ||
            _requestingRewardAdStatus == RequestRewardAdStatus::RequestRewardAdStatusCrossing)
            TryAlert(kLoadProblem, "OnAdsFailed");
        SetStatus(RequestRewardAdStatus::RequestRewardAdStatusFailed);
        ResumeGameAudio();
        m_adsShowedKV[type] = false;
        Guarded(kTimeoutGuard, [&] { OnAdsShowTimeoutHandler.Raise(type); });
    }
}

// --- helpers ----------------------------------------------------------------

bool AdPresenter::TryShowAd(AdType type, std::string_view where) {
    try {
        return SdkShowAd(type);
    } catch (...) {
        engine::Log::Error(std::string(kLog) + std::string(where) + ": " + CurrentExceptionMessage());
        return false;
    }
}

void AdPresenter::TryRemoveLoadingView(std::string_view where) {
    try {
        SdkRemoveLoadingView();
    } catch (...) {
        engine::Log::Error(std::string(kLog) + std::string(where) + ": " + CurrentExceptionMessage());
    }
}

void AdPresenter::TryAlert(std::string_view messageKey, std::string_view where) {
    try {
        SdkAlert(messageKey);
    } catch (...) {
        engine::Log::Error(std::string(kLog) + std::string(where) + ": " + CurrentExceptionMessage());
    }
}

// The pause is a single flag, not a count, so one resume ends it however many adverts asked for
// it.
void AdPresenter::SetGameAudioPaused(bool paused) { engine::AudioListener::pause = paused; }
