#pragma once
// Advert kinds and banner positions, as the native SDK sends and receives
// them (plain integers on the wire).

#include <cstdint>

enum class AdType : std::int32_t {
    AdTypeBannerAds = 2720,
    AdTypeInterstitialAds = 2722,
    AdTypeCrossPromoAds = 2723,
    AdTypeRewardedAds = 2724,
    AdTypeNativeAds = 2725,
    AdTypeNone = -1,
};

// Interstitial, cross promotion and rewarded: the kinds that cover the game.
constexpr bool IsFullScreenAd(AdType type) {
    return type == AdType::AdTypeInterstitialAds || type == AdType::AdTypeCrossPromoAds ||
           type == AdType::AdTypeRewardedAds;
}

// Where the banner sits (SetPosition of the advert facade).
enum class BannerAdPosition : std::int32_t {
    kLayoutTopLeft = 160,
    kLayoutTopCenter = 161,
    kLayoutTopRight = 162,
    kLayoutCenterLeft = 163,
    kLayoutCenter = 164,
    kLayoutCenterRight = 165,
    kLayoutBottomLeft = 166,
    kLayoutBottomCenter = 167,
    kLayoutBottomRight = 168,
};
