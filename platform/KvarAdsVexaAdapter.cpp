/*
 * Carries out the advert calls that take several steps, building a map argument or joining two
 * numbers, and hands failures back as results so that the caller picks the fallback.
 */
#include "platform/KvarAdsVexaAdapter.h"

KvarAdsVexaAdapter& KvarAdsVexaAdapter::getInstance() {
    static KvarAdsVexaAdapter instance;
    return instance;
}

// A missing map is rejected before Java is touched, and the ads object is found before the map is
// built, so no HashMap is made without a receiver.
engine::JavaResult<bool> KvarAdsVexaAdapter::ShowAdWithInfo(int adType, const std::optional<TextMap>& dic) {
    if (!dic) return engine::JavaResult<bool>::Failure("showAdWithInfo needs a map");
    auto object = AndroidHelper::getAdsManagerAndroidObject();
    if (!object.Ok()) return engine::JavaResult<bool>::FailureOf(object);
    auto map = AndroidHelper::javaMapFromDic(*dic);
    if (!map.Ok()) return engine::JavaResult<bool>::FailureOf(map);
    return object.Get().Call<bool>(kShowAdWithInfo, std::int32_t(adType), map.Get());
}

// Width and height are separate Java calls, and a failure of either fails the whole size: 320 and
// 50 give (320.0, 50.0), never a half-filled pair.
engine::JavaResult<engine::Vector2> KvarAdsVexaAdapter::GetBannerSize() {
    const auto width = Call<std::int32_t>(kGetAdBannerWidth, std::int32_t(kBannerAdType));
    if (!width.Ok()) return engine::JavaResult<engine::Vector2>::FailureOf(width);
    const auto height = Call<std::int32_t>(kGetAdBannerHeight, std::int32_t(kBannerAdType));
    if (!height.Ok()) return engine::JavaResult<engine::Vector2>::FailureOf(height);
    return engine::JavaResult<engine::Vector2>::Success(
        engine::Vector2(static_cast<float>(width.Get()), static_cast<float>(height.Get())));
}
