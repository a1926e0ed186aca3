#pragma once
// The shell's side of adverts: which kinds are on screen, the rewarded
// request with its fall-back to an interstitial, the "interstitial as
// reward" request with its retries, the request lock, the pause of game
// audio while a full-screen advert is up, and the events scripts listen to.
// The SDK decides what fills a slot and draws it; these rules decide when to
// ask and what happens around it.
//
// The hub (PluginManager) derives from this and supplies the device side
// through the protected hooks: the advert and internal-services facades,
// its message texts, network reachability and a component to run tasks on.
//
// Every listener call and event raise from an advert callback is guarded: an
// exception a listener throws is logged with the step's text and the
// callback goes on with its next step. An SDK call that throws counts as an
// advert that did not start.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "engine/signal/Event.h"
#include "engine/signal/Slot.h"
#include "engine/task/Task.h"
#include "platform/AdType.h"

class AdPresenter {
public:
    enum class RequestRewardAdStatus : std::int32_t {
        RequestRewardAdStatusNone = 0,
        RequestRewardAdStatusRewarding = 1,
        RequestRewardAdStatusCrossing = 2,
        RequestRewardAdStatusFailed = 3,
        RequestInterstitialReward = 4,
    };
    static const char* StatusName(RequestRewardAdStatus status);

    using Extras = std::map<std::string, std::string>;
    using RewardCallback = std::function<void(std::string, std::int32_t, bool)>;
    using InterstitialRewardCallback = std::function<void(bool)>;

    // Seconds the request lock stays taken after each request.
    static constexpr float kRequestLockSeconds = 1.0f;
    // Interstitial retries and the wait before each.
    static constexpr int kInterstitialAttempts = 5;
    static constexpr float kInterstitialRetrySeconds = 1.0f;

    engine::Event<AdType> OnAdsShowHandler;
    engine::Event<AdType, std::string> OnAdsShowWithAdIdHandler;
    engine::Event<AdType> OnAdsRemoveHandler;
    engine::Event<AdType> OnAdsWillRemoveHandler;
    engine::Event<std::string, std::int32_t, bool> OnAdsRewardHandler;
    engine::Slot<void(std::string, std::int32_t, bool)> OnAdsRewardAction;
    engine::Slot<void(bool)> OnInterstitialRewardAction;
    engine::Event<AdType> OnAdsShowTimeoutHandler;

    // --- queries ---
    bool CanShowAdOnResume() const { return true; }
    bool CheckAdIsShowed(AdType type) const;
    // Any kind but the banner on screen (the native kind and "none" count).
    bool CheckScreenAdIsShowed() const;

    // --- requests ---
    // A rewarded advert; true when the SDK started one. `dic` goes to the SDK
    // with the request. An empty `callBack` keeps the previous listener.
    bool ShowRewardAd(const Extras& dic, RewardCallback callBack);
    bool ShowRewardAdOrShowCrossIfRewardNotReady(RewardCallback callBack);
    // An interstitial whose closing counts as the reward: `callBack` gets true
    // when it closed, false without network or when the retries found none.
    // Dropped (callBack not called) while the request lock is taken.
    void ShowInterstitialRewardAd(InterstitialRewardCallback callBack);
    // Removes the banner, cross promotion, interstitial, native and rewarded kinds.
    void RemoveAllAds();

    // --- native callbacks (the text is the SDK's JSON argument) ---
    void OnAdsLoaded(const std::string& text);
    void OnAdsFailed(const std::string& text);
    void OnAdsWillCollapse(const std::string& text);
    void OnAdsCollapsed(const std::string& text);
    void OnAdsExpanded(const std::string& text);
    void OnAdsClicked(const std::string& text);
    void OnRewarded(const std::string& text);

    // --- state, as scripts and tests read it ---
    RequestRewardAdStatus RequestingRewardAdStatus() const { return _requestingRewardAdStatus; }
    bool IsCanRequestingReward() const { return _isCanRequestingReward; }
    bool IsRetryingInterstitial() const { return m_TestShowInterstitial.IsRunning(); }
    const std::map<AdType, bool>& AdsShowed() const { return m_adsShowedKV; }

protected:
    AdPresenter() = default;
    ~AdPresenter() = default;

    // The device side, supplied by the hub. ShowAd answers whether the SDK
    // started showing; any of these may throw when the bridge fails.
    virtual bool SdkShowAd(AdType type) = 0;
    virtual bool SdkShowAdWithInfo(AdType type, const Extras& dic) = 0;
    virtual void SdkRemoveAd(AdType type) = 0;
    virtual void SdkShowLoadingView() = 0;
    virtual void SdkRemoveLoadingView() = 0;
    // Pops the SDK's alert with the hub's text for `messageKey`.
    virtual void SdkAlert(std::string_view messageKey) = 0;
    virtual bool NetworkReachable() const = 0;
    // Runs a frame-stepped task on the hub's component.
    virtual engine::TaskHandle RunTask(engine::Task task) = 0;
    // The engine's global audio pause.
    virtual void SetGameAudioPaused(bool paused);

    // Stops the retry task and lets requests through again (the hub calls it
    // when its component stops, so no task is left holding the lock).
    void StopAdTasks();

private:
    bool TakeRequestLock();
    engine::Task ReleaseRequestLock();
    engine::Task TestShowInterstitialRewardAd();

    // The SDK calls guarded: a throw is logged under `where` and counts as
    // "not started" / "not done".
    bool TryShowAd(AdType type, std::string_view where);
    void TryRemoveLoadingView(std::string_view where);
    void TryAlert(std::string_view messageKey, std::string_view where);

    void SetStatus(RequestRewardAdStatus status) { _requestingRewardAdStatus = status; }
    void PauseGameAudio() { SetGameAudioPaused(true); }
    void ResumeGameAudio() { SetGameAudioPaused(false); }
    void GrantCrossReward();

    // Expires with the presenter: a listener may destroy the hub that is
    // calling it, and the callback must then stop touching it.
    using LifeToken = std::weak_ptr<const char>;
    std::shared_ptr<const char> m_life = std::make_shared<const char>('\0');

    std::map<AdType, bool> m_adsShowedKV;
    engine::TaskHandle m_TestShowInterstitial;
    engine::TaskHandle m_requestLockRelease;
    RequestRewardAdStatus _requestingRewardAdStatus = RequestRewardAdStatus::RequestRewardAdStatusNone;
    bool _isCanRequestingReward = true;
};
