#pragma once
// The shell's hub for everything the native SDK offers. A singleton
// component on "[PluginManager]" (survives scene loads) that
//  - creates the SDK facades on first use and registers its own object as
//    the receiver of their callbacks;
//  - receives every callback the SDK sends to "[PluginManager]" (named
//    messages with one text argument) and turns it into calls of its
//    callback fields and events;
//  - answers network questions, translates its own pop-up texts, forwards
//    microphone, rating, news, sharing, image-picking, permission and
//    version-upgrade traffic;
//  - holds the advert rules (AdPresenter, its base).
// When created it also switches the process to English number and date
// formatting (Culture), whatever the device's language.
//
// Callback fields hold one callable each (assigning replaces it); the
// share/save events and the advert events hold any number of listeners.
// The network-ready and user-data-ready listeners are one-shot.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "engine/bundle/TextAsset.h"
#include "engine/render/Texture2D.h"
#include "engine/scene/SingletonComponent.h"
#include "engine/signal/Event.h"
#include "engine/signal/Slot.h"
#include "platform/AdPresenter.h"
#include "platform/AdsManagerScript.h"
#include "platform/AnalyticsSDKScript.h"
#include "platform/InternalSDKManagerScript.h"
#include "platform/MoreGameManagerScript.h"
#include "platform/NewsBlastScript.h"
#include "platform/RateToolScript.h"
#include "platform/RuntimePermissionScript.h"
#include "platform/ShareControllerScript.h"

class PluginManager : public engine::SingletonComponent<PluginManager>, public AdPresenter {
public:
    static constexpr const char* ClassName = "PluginManager";
    // Keys of the hub's message files.
    static constexpr const char* AdUnlockNoNetwork = "Ad_Unlock_NoNetwork";
    static constexpr const char* AdLoadProblem = "Ads_loading_problem";
    // Built-in resources read when `english` / `chinese` are not set.
    static constexpr const char* kEnglishResource = "pluginmanager_en";
    static constexpr const char* kChineseResource = "pluginmanager_zh";
    // What RequestPermission asks for.
    static constexpr int kPermissionRequestCode = 100;

    // --- configuration (from the scene or scripts) ---
    // Pick the message language from the device language; false: always English.
    bool supportLocalization = false;
    std::shared_ptr<engine::TextAsset> english;
    std::shared_ptr<engine::TextAsset> chinese;
    std::map<std::string, std::string> _localization;
    std::string _currentLang;
    // Show the banner once, at the first scene whose build index reaches showBannerSceneIdx.
    bool autoShowBanner = true;
    std::int32_t showBannerSceneIdx = 1;

    // --- callback fields ---
    engine::Slot<void(std::string)> OnBlowFailed;
    engine::Slot<void(std::int32_t)> OnBlowing;
    engine::Slot<void()> OnBlowSuccessfully;
    engine::Slot<void(std::string)> _OnNetworkSuccess;
    engine::Slot<void(std::string)> _OnUserSuccess;
    engine::Slot<void(std::string)> OnRestoreUserSuccess;
    engine::Slot<void(std::string)> OnRestoreUserFail;
    engine::Event<> OnImageSaveSuccessed;
    engine::Event<> OnImageSaveFailed;
    engine::Event<> OnShareDidSuccessed;
    engine::Event<> OnShareDidFailed;
    engine::Slot<void(std::string)> OnPickImageFromAlbum;
    // The picked picture decoded, or null.
    engine::Slot<void(std::shared_ptr<engine::Texture2D>)> OnPickTextureFromAlbum;
    // Granted flag and request code.
    engine::Slot<void(bool, std::string)> OnPermissionAction;
    engine::Slot<void(bool)> OnUpgradeAction;

    // --- facades, created on first read ---
    std::shared_ptr<InternalSDKManagerScript> internalSDk();
    std::shared_ptr<AdsManagerScript> adsPlugin();
    std::shared_ptr<AnalyticsSDKScript> analyticsPlugin();
    std::shared_ptr<MoreGameManagerScript> moreGame();
    std::shared_ptr<NewsBlastScript> newsBlast();
    std::shared_ptr<RateToolScript> rateTool();
    std::shared_ptr<ShareControllerScript> sharePlugin();
    std::shared_ptr<RuntimePermissionScript> permissiom();

    // --- queries ---
    // Any internet reachability at all / reachability through a local network.
    static bool netAvailable();
    static bool isWifi();
    bool newsblastIsShow() const { return m_newsblastIsShow; }
    bool isShowRate() const { return m_isShowRate; }

    // --- operations ---
    void SetLanguage(const std::string& lang);
    // "" for a key that is not in the messages.
    std::string GetLocalization(const std::string& key);
    // Waits for the SDK's network answer (one listener at a time) and tells
    // the SDK the engine side is ready.
    void AddNetworkCheckCallBack(std::function<void(std::string)> onNetworkIsReady);
    void NotifyVexaIsReady();
    void AddUserDataCallBack(std::function<void(std::string)> onUserIsReady);
    void RateUs();
    bool HasRated();
    void StartToCheckMicrophone();
    void StopCheckingMicrophone();
    void RequestPermission();
    // Off the device there is no activity: the failure is logged.
    void QuitGame();

    // --- native callbacks (public so the named messages and tests reach them) ---
    void NBViewDidShow(const std::string& text);
    void NBViewDidNotShow(const std::string& text);
    void NBViewDidClickCancel(const std::string& text);
    void viewDidClickOK(const std::string& text);
    void willShowStoreProductViewController(const std::string& text);
    void dismissedStoreProductViewController(const std::string& text);
    void MicrophoneStatusInfo(const std::string& text);
    void OnNetworkIsReady(const std::string& text);
    void OnUserDataIsReady(const std::string& text);
    void OnRestoreUserDataSuccessfully(const std::string& text);
    void OnRestoreUserDataFailed(const std::string& text);
    void OnShareSuccessed(const std::string& text);
    void OnShareFailed(const std::string& text);
    void OnSaveImageSuccessed(const std::string& text);
    void OnSaveImageFailed(const std::string& text);
    void OnPickImageFinished(const std::string& text);
    void onPermissionGranted(const std::string& text);
    void onPermissionDenied(const std::string& text);
    void OnNeedUpgradeVersion(const std::string& text);

    bool IsBannerWatchRunning() const { return m_bannerWatch.IsRunning(); }

protected:
    void Awake() override;
    void OnDisable() override;

    // AdPresenter's device side.
    bool SdkShowAd(AdType type) override;
    bool SdkShowAdWithInfo(AdType type, const Extras& dic) override;
    void SdkRemoveAd(AdType type) override;
    void SdkShowLoadingView() override;
    void SdkRemoveLoadingView() override;
    void SdkAlert(std::string_view messageKey) override;
    bool NetworkReachable() const override { return netAvailable(); }
    engine::TaskHandle RunTask(engine::Task task) override { return StartTask(std::move(task)); }

private:
    void RegisterCallbacks();
    engine::Task AutoShowBanner();
    std::string ReceiverName() const;

    std::shared_ptr<MoreGameManagerScript> m_moreGamePage;
    bool m_newsblastIsShow = false;
    std::shared_ptr<NewsBlastScript> m_newsBlast;
    bool m_isShowRate = false;
    std::shared_ptr<RateToolScript> m_rateTool;
    std::shared_ptr<InternalSDKManagerScript> m_internalSDk;
    std::shared_ptr<AdsManagerScript> m_adsPlugin;
    std::shared_ptr<ShareControllerScript> m_sharePlugin;
    std::shared_ptr<AnalyticsSDKScript> m_analyticsPlugin;
    std::shared_ptr<RuntimePermissionScript> m_permissiom;
    engine::TaskHandle m_bannerWatch;
};

// Script access of the hub, its enumerations and the advert kinds.
void RegisterPluginManagerTypes();
