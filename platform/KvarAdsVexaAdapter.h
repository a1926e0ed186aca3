/*
 * Forwards advert calls by Java method name to the SDK's adverts object and returns what the
 * bridge reports. Call covers the plain cases, while ShowAdWithInfo and GetBannerSize cover a map
 * argument and a pair of answers. No Java object is stored here: each Call asks AndroidHelper for
 * it again.
 */
#pragma once
// The advert area of the SDK ("com.common.android.ads.AdsManager").

#include <optional>

#include "engine/math/Vector2.h"
#include "platform/AndroidHelper.h"

class KvarAdsVexaAdapter {
public:
    static KvarAdsVexaAdapter& getInstance();

    static constexpr const char* kSetGameObjName = "setGameObjName";
    static constexpr const char* kShowAd = "showAd";
    static constexpr const char* kShowAdWithInfo = "showAdWithInfo";
    static constexpr const char* kRemoveAd = "removeAd";
    static constexpr const char* kSetBannerPosition = "setBannerPosition";
    static constexpr const char* kGetAdBannerWidth = "getAdBannerWidth";
    static constexpr const char* kGetAdBannerHeight = "getAdBannerHeight";
    static constexpr const char* kRecoveryAds = "recoveryAds";
    static constexpr const char* kInterruptAds = "interruptAds";
    static constexpr const char* kNotifyToPreloadAds = "notifyToPreloadAds";
    static constexpr const char* kIsBannerShowing = "isBannerShowing";
    static constexpr int kBannerAdType = 2720;

    // R comes first so that a caller can name the answer type, as in Call<float>(method), and
    // leave the argument types to be deduced.
    template <typename R = void, typename... A>
    engine::JavaResult<R> Call(const char* method, A&&... args) {
        return platform_detail::CallOn<R>(AndroidHelper::getAdsManagerAndroidObject(), method, std::forward<A>(args)...);
    }
    // A missing map is an error and nothing is sent.
    engine::JavaResult<bool> ShowAdWithInfo(int adType, const std::optional<TextMap>& dic);
    // Width first, then height, both for the banner kind.
    engine::JavaResult<engine::Vector2> GetBannerSize();

private:
    KvarAdsVexaAdapter() = default;
};
