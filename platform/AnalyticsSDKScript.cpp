/*
 * Passes analytics calls on to the analytics adapter. Calls without a result go through Send; the
 * map event and the debug query write out the same device check and Answer step, because one needs
 * a map and the other a result. No session state is kept, so an event is sent on whether or not a
 * session was started through this class.
 */
#include "platform/AnalyticsSDKScript.h"

#include "platform/KvarAnalyticsAdapter.h"
#include "platform/SdkAnswer.h"

using platform_detail::Answer;
using platform_detail::OnDevice;

namespace {
KvarAnalyticsAdapter& Adapter() { return KvarAnalyticsAdapter::getInstance(); }

// `where` (the log label) and `method` (the Java name) are both C strings, so swapping them would
// still compile. Off the device the arguments are dropped.
template <typename... A>
void Send(const char* where, const char* method, A&&... args) {
    if (!OnDevice()) return;
    Answer(Adapter().Call(method, std::forward<A>(args)...), where);
}
}  // namespace

// The bits combine by adding: Flurry and Google together are 1 + 4 = 5, and 5 is what the adapter
// receives.
void AnalyticsSDKScript::StartSession(int types) {
    Send("AnalyticsSDKScript.StartSession", KvarAnalyticsAdapter::kStartSession, std::int32_t(types));
}
void AnalyticsSDKScript::StartAllSessions() {
    Send("AnalyticsSDKScript.StartAllSessions", KvarAnalyticsAdapter::kStartAllSessions);
}
void AnalyticsSDKScript::EndSession() { Send("AnalyticsSDKScript.EndSession", KvarAnalyticsAdapter::kEndSession); }
void AnalyticsSDKScript::SendEvent(const std::string& action, const std::string& label) {
    Send("AnalyticsSDKScript.SendEvent", KvarAnalyticsAdapter::kSendEvent, action, label);
}
// Calls the same method name as the two-text form; only the arguments differ, and both log under
// the same label.
void AnalyticsSDKScript::SendEvent(const std::string& category, const std::string& action, const std::string& label,
                                   std::int64_t value) {
    Send("AnalyticsSDKScript.SendEvent", KvarAnalyticsAdapter::kSendEvent, category, action, label, value);
}
void AnalyticsSDKScript::SendEvent(const std::string& eventName, const std::optional<TextMap>& data) {
    if (!OnDevice()) return;
    Answer(Adapter().SendEventByMap(eventName, data), "AnalyticsSDKScript.SendEvent");
}
void AnalyticsSDKScript::SendScreenEvent(const std::string& screenName) {
    Send("AnalyticsSDKScript.SendScreenEvent", KvarAnalyticsAdapter::kSendScreenEvent, screenName);
}
void AnalyticsSDKScript::SendSubAppName(const std::string& name) {
    Send("AnalyticsSDKScript.SendSubAppName", KvarAnalyticsAdapter::kSetSubAppName, name);
}
void AnalyticsSDKScript::SetDebugMode(bool bIsDebug) {
    Send("AnalyticsSDKScript.SetDebugMode", KvarAnalyticsAdapter::kSetDebugMode, bIsDebug);
}
// True is also the answer off the device and after a failed query, so it does not prove that the
// SDK itself is in debug mode.
bool AnalyticsSDKScript::GetDebugMode() {
    if (!OnDevice()) return true;
    return Answer(Adapter().Call<bool>(KvarAnalyticsAdapter::kGetDebugMode), true, "AnalyticsSDKScript.GetDebugMode");
}
void AnalyticsSDKScript::SetUserProperty(const std::string& key, const std::string& value) {
    Send("AnalyticsSDKScript.SetUserProperty", KvarAnalyticsAdapter::kSetUserProperties, key, value);
}
