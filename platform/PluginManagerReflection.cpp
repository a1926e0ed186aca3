// What scripts reach of the hub: PluginManager.Instance and the members
// below, the advert kinds, the banner positions and the request states.

#include "engine/core/Reflector.h"
#include "platform/PluginManager.h"

namespace {

using engine::Access;

// Lists what scripts may touch, each entry pairing a script name with a C++ member. The strings
// are what scripts depend on, so a C++ member can be renamed without breaking them as long as its
// string stays. Anything left out is out of reach even if public in C++: GetLocalization,
// NotifyVexaIsReady and the native callback handlers are examples. The two one-shot listener
// fields are also absent; scripts set them through AddNetworkCheckCallBack and
// AddUserDataCallBack. Members of the AdPresenter base are listed along with the hub's own, so
// scripts see one object.
void ReflectPluginManager(engine::Reflector<PluginManager>& r) {
    using Status = PluginManager::RequestRewardAdStatus;
    // Instance hands out the address of the singleton, so scripts work on the hub itself and not
    // on a copy. The facade properties take a non-const hub because reading one may create the
    // facade and register its receiver; a mere read from a script can therefore have effects. The
    // network properties ignore the object, since the functions behind them are static. Of the
    // configuration fields, showBannerSceneIdx is followed while the banner watch runs,
    // autoShowBanner matters only up to Awake, and the two text assets are read at the next
    // language load.
    r.StaticProperty("Instance", []() -> PluginManager* { return &PluginManager::Instance(); }, Access::ScriptRead)
        // Fields the scene (or a script) configures.
        .Field("supportLocalization", &PluginManager::supportLocalization, Access::All)
        .Field("english", &PluginManager::english, Access::Template)
        .Field("chinese", &PluginManager::chinese, Access::Template)
        .Field("autoShowBanner", &PluginManager::autoShowBanner, Access::All)
        .Field("showBannerSceneIdx", &PluginManager::showBannerSceneIdx, Access::All)
        // Callback fields and events.
        .Field("OnBlowFailed", &PluginManager::OnBlowFailed, Access::Script)
        .Field("OnBlowing", &PluginManager::OnBlowing, Access::Script)
        .Field("OnBlowSuccessfully", &PluginManager::OnBlowSuccessfully, Access::Script)
        .Field("OnRestoreUserSuccess", &PluginManager::OnRestoreUserSuccess, Access::Script)
        .Field("OnRestoreUserFail", &PluginManager::OnRestoreUserFail, Access::Script)
        .Field("OnAdsRewardAction", &AdPresenter::OnAdsRewardAction, Access::Script)
        .Field("OnInterstitialRewardAction", &AdPresenter::OnInterstitialRewardAction, Access::Script)
        .Field("OnPickImageFromAlbum", &PluginManager::OnPickImageFromAlbum, Access::Script)
        .Field("OnPickTextureFromAlbum", &PluginManager::OnPickTextureFromAlbum, Access::Script)
        .Field("OnPermissionAction", &PluginManager::OnPermissionAction, Access::Script)
        .Field("OnUpgradeAction", &PluginManager::OnUpgradeAction, Access::Script)
        .Field("OnAdsShowHandler", &AdPresenter::OnAdsShowHandler, Access::Script)
        .Field("OnAdsShowWithAdIdHandler", &AdPresenter::OnAdsShowWithAdIdHandler, Access::Script)
        .Field("OnAdsRemoveHandler", &AdPresenter::OnAdsRemoveHandler, Access::Script)
        .Field("OnAdsWillRemoveHandler", &AdPresenter::OnAdsWillRemoveHandler, Access::Script)
        .Field("OnAdsRewardHandler", &AdPresenter::OnAdsRewardHandler, Access::Script)
        .Field("OnAdsShowTimeoutHandler", &AdPresenter::OnAdsShowTimeoutHandler, Access::Script)
        .Field("OnImageSaveSuccessed", &PluginManager::OnImageSaveSuccessed, Access::Script)
        .Field("OnImageSaveFailed", &PluginManager::OnImageSaveFailed, Access::Script)
        .Field("OnShareDidSuccessed", &PluginManager::OnShareDidSuccessed, Access::Script)
        .Field("OnShareDidFailed", &PluginManager::OnShareDidFailed, Access::Script)
        // Read-only state and the facades.
        .Property("netAvailable", [](const PluginManager&) { return PluginManager::netAvailable(); }, Access::ScriptRead)
        .Property("isWifi", [](const PluginManager&) { return PluginManager::isWifi(); }, Access::ScriptRead)
        .Property("moreGame", [](PluginManager& p) { return p.moreGame(); }, Access::ScriptRead)
        .Property("newsblastIsShow", &PluginManager::newsblastIsShow, Access::ScriptRead)
        .Property("newsBlast", [](PluginManager& p) { return p.newsBlast(); }, Access::ScriptRead)
        .Property("isShowRate", &PluginManager::isShowRate, Access::ScriptRead)
        .Property("rateTool", [](PluginManager& p) { return p.rateTool(); }, Access::ScriptRead)
        .Property("internalSDk", [](PluginManager& p) { return p.internalSDk(); }, Access::ScriptRead)
        .Property("adsPlugin", [](PluginManager& p) { return p.adsPlugin(); }, Access::ScriptRead)
        .Property("sharePlugin", [](PluginManager& p) { return p.sharePlugin(); }, Access::ScriptRead)
        .Property("analyticsPlugin", [](PluginManager& p) { return p.analyticsPlugin(); }, Access::ScriptRead)
        .Property("permissiom", [](PluginManager& p) { return p.permissiom(); }, Access::ScriptRead)
        // Operations.
        .Method("SetLanguage", &PluginManager::SetLanguage)
        .Method("CanShowAdOnResume", [](const PluginManager& p) { return p.CanShowAdOnResume(); })
        .Method("RateUs", &PluginManager::RateUs)
        .Method("HasRated", &PluginManager::HasRated)
        .Method("StartToCheckMicrophone", &PluginManager::StartToCheckMicrophone)
        .Method("StopCheckingMicrophone", &PluginManager::StopCheckingMicrophone)
        .Method("AddNetworkCheckCallBack", &PluginManager::AddNetworkCheckCallBack)
        .Method("AddUserDataCallBack", &PluginManager::AddUserDataCallBack)
        .Method("ShowRewardAdOrShowCrossIfRewardNotReady",
                [](PluginManager& p, AdPresenter::RewardCallback callBack) {
                    // The wrapper owns the callback, so it can be moved on without a copy. The
                    // presenter's result goes back to the script, while the callback is passed
                    // along for the reward.
                    return p.ShowRewardAdOrShowCrossIfRewardNotReady(std::move(callBack));
                })
        .Method("ShowRewardAd",
                [](PluginManager& p, std::map<std::string, std::string> dic, AdPresenter::RewardCallback callBack) {
                    // The map belongs to this wrapper and is gone when it returns, so the
                    // presenter has to copy any entry it needs later. Only the callback is moved
                    // into the call.
                    return p.ShowRewardAd(dic, std::move(callBack));
                })
        .Method("ShowInterstitialRewardAd",
                [](PluginManager& p, AdPresenter::InterstitialRewardCallback callBack) {
                    // Nothing is returned here, unlike the two reward wrappers above: a script
                    // learns the outcome through its callback.
                    p.ShowInterstitialRewardAd(std::move(callBack));
                })
        .Method("CheckScreenAdIsShowed", [](const PluginManager& p) { return p.CheckScreenAdIsShowed(); })
        .Method("CheckAdIsShowed", [](const PluginManager& p, AdType type) { return p.CheckAdIsShowed(type); })
        .Method("RemoveAllAds", [](PluginManager& p) { p.RemoveAllAds(); })
        .Method("RequestPermission", &PluginManager::RequestPermission)
        .Method("QuitGame", &PluginManager::QuitGame)
        .Enum<Status>("RequestRewardAdStatus",
                      {{"RequestRewardAdStatusNone", Status::RequestRewardAdStatusNone},
                       {"RequestRewardAdStatusRewarding", Status::RequestRewardAdStatusRewarding},
                       {"RequestRewardAdStatusCrossing", Status::RequestRewardAdStatusCrossing},
                       {"RequestRewardAdStatusFailed", Status::RequestRewardAdStatusFailed},
                       {"RequestInterstitialReward", Status::RequestInterstitialReward}});
}

}  // namespace

// Makes the two enumerations and the hub class known to scripts. The enumerations come first, so
// AdType is already registered when the class with CheckAdIsShowed, which takes one, is added.
void RegisterPluginManagerTypes() {
    // The values are taken from the enumerators, so scripts follow a renumbering by themselves,
    // but a new advert kind must be added to this list by hand. The hub casts the same values to
    // int for the adverts facade, so renumbering them also changes what that facade receives.
    engine::TypeRegistry::RegisterEnum<AdType>("AdType", {{"AdTypeBannerAds", AdType::AdTypeBannerAds},
                                                         {"AdTypeInterstitialAds", AdType::AdTypeInterstitialAds},
                                                         {"AdTypeCrossPromoAds", AdType::AdTypeCrossPromoAds},
                                                         {"AdTypeRewardedAds", AdType::AdTypeRewardedAds},
                                                         {"AdTypeNativeAds", AdType::AdTypeNativeAds},
                                                         {"AdTypeNone", AdType::AdTypeNone}});
    // The nine positions form a grid of three rows, top, center and bottom, with left, center and
    // right in each. None of the hub methods listed above takes a position; the names are
    // registered for scripts on their own.
    engine::TypeRegistry::RegisterEnum<BannerAdPosition>(
        "BannerAdPosition", {{"kLayoutTopLeft", BannerAdPosition::kLayoutTopLeft},
                             {"kLayoutTopCenter", BannerAdPosition::kLayoutTopCenter},
                             {"kLayoutTopRight", BannerAdPosition::kLayoutTopRight},
                             {"kLayoutCenterLeft", BannerAdPosition::kLayoutCenterLeft},
                             {"kLayoutCenter", BannerAdPosition::kLayoutCenter},
                             {"kLayoutCenterRight", BannerAdPosition::kLayoutCenterRight},
                             {"kLayoutBottomLeft", BannerAdPosition::kLayoutBottomLeft},
                             {"kLayoutBottomCenter", BannerAdPosition::kLayoutBottomCenter},
                             {"kLayoutBottomRight", BannerAdPosition::kLayoutBottomRight}});
    // Passes the listing function itself, so the class and its members are registered under this
    // one name. The string equals PluginManager::ClassName; change both together to keep them the
    // same.
    engine::TypeRegistry::Register<PluginManager>("PluginManager", &ReflectPluginManager);
}
