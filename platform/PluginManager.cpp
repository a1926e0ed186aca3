/*
 * Builds the native SDK facades on demand and passes the game's requests on to them. Awake hooks
 * up the incoming messages first, then starts the banner watch and sets English formatting.
 * Facades that send callbacks are told the name of this object once, when they are made, and the
 * same pointer is handed out afterwards. Pop-up texts come from a message map that is loaded by
 * SetLanguage, or by the first lookup if no language was set. The Sdk methods at the end carry out
 * what the advert rules in the base class decide.
 */
#include "platform/PluginManager.h"

#include <utility>

#include "engine/bundle/Resources.h"
#include "engine/log/Log.h"
#include "engine/platform/Application.h"
#include "engine/scene/SceneManager.h"
#include "platform/AndroidHelper.h"
#include "platform/Culture.h"
#include "platform/PluginMessages.h"

namespace {

constexpr float kBannerWatchSeconds = 0.5f;

// The match is exact and case-sensitive, so "zh" or "chinese" counts as not Chinese and leads to
// English.
bool IsChinese(const std::string& lang) {
    return lang == "ChineseSimplified" || lang == "ChineseTraditional" || lang == "Chinese";
}

}  // namespace

// --- lifecycle -------------------------------------------------------------

void PluginManager::Awake() {
    // Handlers go in before any facade is created, so no callback can arrive at an object that
    // does not know its name.
    RegisterCallbacks();
    // The flag is read only here: changing it after Awake neither starts nor stops the watch.
    if (autoShowBanner) m_bannerWatch = StartTask(AutoShowBanner());
    // Called for its side effect: the facade is created and learns its receiver at startup instead
    // of at the first request.
    if (engine::Application::IsMobilePlatform()) internalSDk();
    Culture::UseEnglishFormatting();
}

void PluginManager::OnDisable() {
    // Its tasks stop with it; no request lock may stay taken.
    StopAdTasks();
}

std::string PluginManager::ReceiverName() const { return GetSceneObject().Name(); }

// Polls until the active scene is far enough, shows the banner once and ends. With
// showBannerSceneIdx 1, scene 0 waits another 0.5 s and scene 1 shows it. The index is read again
// on each round, so a change made while waiting counts.
engine::Task PluginManager::AutoShowBanner() {
    for (;;) {
        if (engine::SceneManager::GetActiveScene().BuildIndex() >= showBannerSceneIdx) {
            adsPlugin()->ShowAd(static_cast<int>(AdType::AdTypeBannerAds));
            co_return;
        }
        co_await engine::WaitSeconds(kBannerWatchSeconds);
    }
}

// --- facades ---------------------------------------------------------------

std::shared_ptr<InternalSDKManagerScript> PluginManager::internalSDk() {
    if (!m_internalSDk) {
        m_internalSDk = std::make_shared<InternalSDKManagerScript>();
        m_internalSDk->setGameObjectNameForInternal(ReceiverName());
    }
    return m_internalSDk;
}

std::shared_ptr<AdsManagerScript> PluginManager::adsPlugin() {
    if (!m_adsPlugin) {
        m_adsPlugin = std::make_shared<AdsManagerScript>();
        m_adsPlugin->SetGameObjectName(ReceiverName());
    }
    return m_adsPlugin;
}

std::shared_ptr<AnalyticsSDKScript> PluginManager::analyticsPlugin() {
    // No receiver name is registered for this facade, unlike the ones that report back.
    if (!m_analyticsPlugin) m_analyticsPlugin = std::make_shared<AnalyticsSDKScript>();
    return m_analyticsPlugin;
}

std::shared_ptr<MoreGameManagerScript> PluginManager::moreGame() {
    if (!m_moreGamePage) m_moreGamePage = std::make_shared<MoreGameManagerScript>();
    return m_moreGamePage;
}

std::shared_ptr<NewsBlastScript> PluginManager::newsBlast() {
    if (!m_newsBlast) {
        m_newsBlast = std::make_shared<NewsBlastScript>();
        m_newsBlast->SetGameObjectNameForNB(ReceiverName());
    }
    return m_newsBlast;
}

std::shared_ptr<RateToolScript> PluginManager::rateTool() {
    if (!m_rateTool) {
        m_rateTool = std::make_shared<RateToolScript>();
        m_rateTool->SetGameObjectNameForRT(ReceiverName());
    }
    return m_rateTool;
}

std::shared_ptr<ShareControllerScript> PluginManager::sharePlugin() {
    if (!m_sharePlugin) {
        m_sharePlugin = std::make_shared<ShareControllerScript>();
        m_sharePlugin->SetGameObjectNameForShare(ReceiverName());
    }
    return m_sharePlugin;
}

std::shared_ptr<RuntimePermissionScript> PluginManager::permissiom() {
    if (!m_permissiom) {
        // The permission facade is class-wide: the hub registers on that one.
        m_permissiom = RuntimePermissionScript::getInstance();
        m_permissiom->setGameObjectName(ReceiverName());
    }
    return m_permissiom;
}

// --- queries ---------------------------------------------------------------

bool PluginManager::netAvailable() {
    return engine::Application::InternetReachability() != engine::NetworkReachability::NotReachable;
}

bool PluginManager::isWifi() {
    return engine::Application::InternetReachability() == engine::NetworkReachability::ViaLocalArea;
}

// --- messages --------------------------------------------------------------

void PluginManager::SetLanguage(const std::string& lang) {
    // An empty name always goes on: _currentLang starts as "", so a plain comparison would skip
    // the very first load.
    if (!lang.empty() && lang == _currentLang) return;
    _currentLang = lang;
    // Emptied before loading, so a missing file leaves no texts of the previous language behind.
    _localization.clear();
    const bool chineseText = IsChinese(lang);
    internalSDk()->setLanguage(chineseText ? "zh" : "en");
    // The asset set on the component wins; the built-in resource is read only when that field is
    // null.
    std::shared_ptr<engine::TextAsset> file = chineseText ? chinese : english;
    if (!file) file = engine::Resources::LoadText(chineseText ? kChineseResource : kEnglishResource);
    if (file) _localization = PluginMessages::Parse(file->Text());
}

std::string PluginManager::GetLocalization(const std::string& key) {
    // An empty map means nothing is loaded yet. A language that was set earlier and has loaded is
    // kept, whatever supportLocalization says.
    if (_localization.empty()) {
        SetLanguage(supportLocalization ? engine::SystemLanguageName(engine::Application::GetSystemLanguage())
                                        : "English");
    }
    // Uses find because operator[] would insert the missing key, and the map would then no longer
    // look empty to the check above.
    const auto it = _localization.find(key);
    return it == _localization.end() ? std::string() : it->second;
}

// --- network and user data ---------------------------------------------------

void PluginManager::AddNetworkCheckCallBack(std::function<void(std::string)> onNetworkIsReady) {
    // Stored before the notification, so an answer that arrives during that call already finds its
    // listener.
    _OnNetworkSuccess = std::move(onNetworkIsReady);
    NotifyVexaIsReady();
}

void PluginManager::NotifyVexaIsReady() {
    // Makes sure the adverts facade exists and knows its receiver before the SDK hears that the
    // engine is ready.
    adsPlugin();
    const auto status = platform_detail::CallOn<void>(AndroidHelper::getReadyNotifierObject(), "vexaIsReady");
    if (!status.Ok()) engine::Log::Warning("Something is wrong while atempt to notify vexa is ready " + status.Error());
}

void PluginManager::AddUserDataCallBack(std::function<void(std::string)> onUserIsReady) {
    _OnUserSuccess = std::move(onUserIsReady);
}

// --- forwarded operations ----------------------------------------------------

void PluginManager::RateUs() { internalSDk()->rateUs(); }

bool PluginManager::HasRated() { return rateTool()->HasRated(); }

void PluginManager::StartToCheckMicrophone() { internalSDk()->startToCheckMicrophone(); }

void PluginManager::StopCheckingMicrophone() { internalSDk()->stopCheckingMicrophone(); }

void PluginManager::RequestPermission() {
    permissiom()->requestRuntimePermissions(kPermissionRequestCode, PERMISSION::kWriteExternalStorage);
}

void PluginManager::QuitGame() {
    const auto status = platform_detail::CallOn<void>(AndroidHelper::getObj(), "quitGame");
    if (!status.Ok()) engine::Log::Error("PluginManager>>QuitGame: " + status.Error());
}

// --- the advert rules' device side --------------------------------------------

bool PluginManager::SdkShowAd(AdType type) { return adsPlugin()->ShowAd(static_cast<int>(type)); }

bool PluginManager::SdkShowAdWithInfo(AdType type, const Extras& dic) {
    return adsPlugin()->ShowAdWithInfo(static_cast<int>(type), dic);
}

void PluginManager::SdkRemoveAd(AdType type) { adsPlugin()->RemoveAd(static_cast<int>(type)); }

void PluginManager::SdkShowLoadingView() { internalSDk()->showLoadingView(); }

void PluginManager::SdkRemoveLoadingView() { internalSDk()->removeLoadingView(); }

// The key is translated first, which may load the messages. An unknown key gives a dialog with
// empty text.
void PluginManager::SdkAlert(std::string_view messageKey) {
    internalSDk()->popAlertDialog(GetLocalization(std::string(messageKey)));
}
