#pragma once
// The advert facade: show, remove and place adverts, banner size, advert
// requests. Advert kinds and banner positions are passed as their integer
// codes (2720 banner, 2722 interstitial, 2723 cross promotion, 2724
// rewarded, 2725 native).

#include <optional>
#include <string>

#include "engine/core/Asset.h"
#include "engine/core/Value.h"
#include "engine/math/Vector2.h"
#include "platform/AndroidHelper.h"

class AdsManagerScript : public engine::Asset {
public:
    AdsManagerScript() : engine::Asset("AdsManagerScript") {}

    void SetGameObjectName(const std::string& gameObjectName);
    // True when the SDK starts showing the advert.
    bool ShowAd(int adType);
    // On the device a missing map is an error: logged, nothing sent, false.
    bool ShowAdWithInfo(int adType, const std::optional<TextMap>& dic);
    void RemoveAd(int adType);
    void SetPosition(int adType, int positionType);
    engine::Vector2 GetBannerSize();
    void StartAdsRequests();
    void StopAdsRequests();
    void NotifyToPreloadAds();
    bool IsBannerShowing();
    void VexaIsReady() {}
    bool CanShowAdOnResume() { return true; }
};
