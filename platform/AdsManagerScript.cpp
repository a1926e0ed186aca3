/*
 * Forwards advert requests to the ads adapter. The methods share one shape: the OnDevice check
 * comes first, so off the device the adapter is not touched and the caller gets a fixed value
 * (false or a zero size); on the device the adapter's result goes through Answer with a label
 * naming the method. Nothing is stored here, and advert codes are passed on unchecked.
 */
#include "platform/AdsManagerScript.h"

#include "platform/KvarAdsVexaAdapter.h"
#include "platform/SdkAnswer.h"

using platform_detail::Answer;
using platform_detail::OnDevice;

namespace {
KvarAdsVexaAdapter& Adapter() { return KvarAdsVexaAdapter::getInstance(); }
}  // namespace

void AdsManagerScript::SetGameObjectName(const std::string& gameObjectName) {
    if (!OnDevice()) return;
    Answer(Adapter().Call(KvarAdsVexaAdapter::kSetGameObjName, gameObjectName), "AdsManagerScript.SetGameObjectName");
}

bool AdsManagerScript::ShowAd(int adType) {
    if (!OnDevice()) return false;
    return Answer(Adapter().Call<bool>(KvarAdsVexaAdapter::kShowAd, std::int32_t(adType)), false,
                  "AdsManagerScript.ShowAd");
}

// Uses the adapter's own method instead of a plain Call, because the map has to become a Java
// object before it can be an argument.
bool AdsManagerScript::ShowAdWithInfo(int adType, const std::optional<TextMap>& dic) {
    if (!OnDevice()) return false;
    return Answer(Adapter().ShowAdWithInfo(adType, dic), false, "AdsManagerScript.ShowAdWithInfo");
}

void AdsManagerScript::RemoveAd(int adType) {
    if (!OnDevice()) return;
    Answer(Adapter().Call(KvarAdsVexaAdapter::kRemoveAd, std::int32_t(adType)), "AdsManagerScript.RemoveAd");
}

// Both codes travel as plain integers: SetPosition(2720, 167) sends the banner kind and the bottom
// centre position.
void AdsManagerScript::SetPosition(int adType, int positionType) {
    if (!OnDevice()) return;
    Answer(Adapter().Call(KvarAdsVexaAdapter::kSetBannerPosition, std::int32_t(adType), std::int32_t(positionType)),
           "AdsManagerScript.SetPosition");
}

// A zero size stands for "off the device" or a failed query, so layout code must not take it for a
// measured banner.
engine::Vector2 AdsManagerScript::GetBannerSize() {
    if (!OnDevice()) return {0.0f, 0.0f};
    return Answer(Adapter().GetBannerSize(), engine::Vector2(0.0f, 0.0f), "AdsManagerScript.GetBannerSize");
}

void AdsManagerScript::StartAdsRequests() {
    if (!OnDevice()) return;
    Answer(Adapter().Call(KvarAdsVexaAdapter::kRecoveryAds), "AdsManagerScript.StartAdsRequests");
}

void AdsManagerScript::StopAdsRequests() {
    if (!OnDevice()) return;
    Answer(Adapter().Call(KvarAdsVexaAdapter::kInterruptAds), "AdsManagerScript.StopAdsRequests");
}

void AdsManagerScript::NotifyToPreloadAds() {
    if (!OnDevice()) return;
    Answer(Adapter().Call(KvarAdsVexaAdapter::kNotifyToPreloadAds), "AdsManagerScript.NotifyToPreloadAds");
}

bool AdsManagerScript::IsBannerShowing() {
    if (!OnDevice()) return false;
    return Answer(Adapter().Call<bool>(KvarAdsVexaAdapter::kIsBannerShowing), false, "AdsManagerScript.IsBannerShowing");
}
