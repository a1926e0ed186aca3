/*
 * Forwards rating and link calls to the KvarInternalAdapter instance, but only after OnDevice has
 * agreed; elsewhere the calls do nothing. Each result passes through Answer, which logs a failed
 * call under the facade method's name.
 */
#include "platform/RateToolScript.h"

#include "platform/KvarInternalAdapter.h"
#include "platform/SdkAnswer.h"

using platform_detail::Answer;
using platform_detail::OnDevice;

void RateToolScript::SetGameObjectNameForRT(const std::string& gameObjectName) {
    if (!OnDevice()) return;
    Answer(KvarInternalAdapter::getInstance().Call(KvarInternalAdapter::kSetGameObjectName, gameObjectName),
           "RateToolScript.SetGameObjectNameForRT");
}
void RateToolScript::RateForID(const std::string& /*id*/, const std::string& /*alterMessage*/) {
    if (!OnDevice()) return;
    Answer(KvarInternalAdapter::getInstance().Call(KvarInternalAdapter::kRateUs), "RateToolScript.RateForID");
}
bool RateToolScript::HasRated() {
    if (!OnDevice()) return false;
    // False covers three cases: not rated, a failed bridge call and, above, running off the
    // device. Of these only the failed call leaves an error line.
    return Answer(KvarInternalAdapter::getInstance().Call<bool>(KvarInternalAdapter::kIsRate), false,
                  "RateToolScript.HasRated");
}
void RateToolScript::OpenUrl(const std::string& url) {
    if (!OnDevice()) return;
    Answer(KvarInternalAdapter::getInstance().Call(KvarInternalAdapter::kOpenUrl, url), "RateToolScript.OpenUrl");
}
