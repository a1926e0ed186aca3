/*
 * Forwards the facade's operations to the internal-services adapter, using three local helpers
 * chosen by result: Send for none, Ask for a number or flag, AskText for text. Each helper checks
 * for the device first, then hands the adapter's result to Answer or Text with a label for the
 * log. Ask and AskText take no arguments for Java, so queries that need one write the same steps
 * out. The only state is the receiver's object name, which saveToAlbum uses to report its outcome;
 * set it before saving if the outcome matters.
 */
#include "platform/InternalSDKManagerScript.h"

#include "engine/core/SceneObject.h"
#include "engine/platform/Screen.h"
#include "engine/scene/SceneManager.h"
#include "platform/KvarInternalAdapter.h"
#include "platform/SdkAnswer.h"

using platform_detail::Answer;
using platform_detail::OnDevice;
using platform_detail::Text;

namespace {

KvarInternalAdapter& Adapter() { return KvarInternalAdapter::getInstance(); }

// A call without a result, skipped off the device.
template <typename... A>
void Send(const char* where, const char* method, A&&... args) {
    if (!OnDevice()) return;
    Answer(Adapter().Call(method, std::forward<A>(args)...), where);
}

// R is deduced from `off`, so the default also decides which result type is asked of Java: false
// asks for a bool, 0.0f for a float. Writing 0.0 instead would ask for a double. The same value
// serves off the device and after a failed call.
template <typename R>
R Ask(const char* where, const char* method, R off) {
    if (!OnDevice()) return off;
    return Answer(Adapter().Call<R>(method), off, where);
}

// Separate from Ask because the type asked of Java (JavaString) differs from the type returned;
// Text does the conversion. Unless a caller gives another default, `off` is an empty string.
std::string AskText(const char* where, const char* method, std::string off = {}) {
    if (!OnDevice()) return off;
    return Text(Adapter().Call<engine::JavaString>(method), where, off);
}

}  // namespace

// Joins two adjacent string literals at compile time: WHERE("rateUs") becomes
// "InternalSDKManagerScript.rateUs". It therefore works only with a literal, not with a variable.
#define WHERE(op) "InternalSDKManagerScript." op

void InternalSDKManagerScript::setGameObjectNameForInternal(const std::string& gameObjectName) {
    // Stored even off the device, where Send skips the registration, so GameObjectName() answers
    // the same on every platform.
    _gameObjectName = gameObjectName;
    Send(WHERE("setGameObjectNameForInternal"), KvarInternalAdapter::kSetGameObjectName, gameObjectName);
}

void InternalSDKManagerScript::popAlertDialog(const std::string& message) {
    Send(WHERE("popAlertDialog"), KvarInternalAdapter::kPopAlertDialog, message);
}
void InternalSDKManagerScript::showNetworkAlert() {
    Send(WHERE("showNetworkAlert"), KvarInternalAdapter::kShowNetworkAlertDlg);
}
bool InternalSDKManagerScript::checkNetworkAvailable() {
    return Ask(WHERE("checkNetworkAvailable"), KvarInternalAdapter::kCheckNetworkAvailable, false);
}
bool InternalSDKManagerScript::isTablet() { return Ask(WHERE("isTablet"), KvarInternalAdapter::kIsTablet, false); }
void InternalSDKManagerScript::showMoreGames() { Send(WHERE("showMoreGames"), KvarInternalAdapter::kShowMoreGame); }
void InternalSDKManagerScript::doNewsBlast() { Send(WHERE("doNewsBlast"), KvarInternalAdapter::kDoNewsBlast); }
void InternalSDKManagerScript::refreshDCIM(const std::string& sFileDir) {
    Send(WHERE("refreshDCIM"), KvarInternalAdapter::kRefreshDCIM, sFileDir);
}
std::string InternalSDKManagerScript::getSDCardPath() {
    return AskText(WHERE("getSDCardPath"), KvarInternalAdapter::kGetSdCardPath);
}
std::string InternalSDKManagerScript::getAppIconPath() {
    return AskText(WHERE("getAppIconPath"), KvarInternalAdapter::kGetAppIconPath);
}
std::string InternalSDKManagerScript::getAppName() {
    return AskText(WHERE("getAppName"), KvarInternalAdapter::kGetAppName);
}
void InternalSDKManagerScript::makeToast(const std::string& message) {
    Send(WHERE("makeToast"), KvarInternalAdapter::kMakeToast, message);
}
// Written out because Ask cannot pass `path` on. A result of 0 may also mean a failed call, not
// just that nothing was counted.
int InternalSDKManagerScript::listAssetFiles(const std::string& path) {
    if (!OnDevice()) return 0;
    return Answer(Adapter().Call<std::int32_t>(KvarInternalAdapter::kListAssetFiles, path), 0,
                  WHERE("listAssetFiles"));
}

// The save finishes before the receiver is looked up, so the message is sent from within this
// call, not later. Off the device it returns early and no message is sent at all, so a caller must
// not wait for one there.
void InternalSDKManagerScript::saveToAlbum(const std::vector<std::uint8_t>& imageBytes, int /*dataLength*/,
                                           const std::string& dir) {
    if (!OnDevice()) return;
    const auto path = Adapter().SaveImageToAlbum(imageBytes, dir);
    // Without a registered name the image is still saved; only the report is dropped. The same
    // holds when no scene object of that name is found.
    if (_gameObjectName.empty()) return;
    if (engine::SceneObject* receiver = engine::FindSceneObject(_gameObjectName)) {
        // Success needs a path that is both present and not empty; an empty path is reported as a
        // failure.
        if (path && !path->empty()) receiver->SendMessage("OnSaveImageSuccessed", engine::Value("saved successfully"));
        else receiver->SendMessage("OnSaveImageFailed", engine::Value("saved failed"));
    }
}

// Answers 0 off the device or after a failed call, so check it before dividing by it.
float InternalSDKManagerScript::densityScale() {
    return Ask(WHERE("densityScale"), KvarInternalAdapter::kDensityScale, 0.0f);
}
void InternalSDKManagerScript::rateUs() { Send(WHERE("rateUs"), KvarInternalAdapter::kRateUs); }
void InternalSDKManagerScript::sendEmail(const std::string& subject, const std::string& body) {
    Send(WHERE("sendEmail"), KvarInternalAdapter::kSendMailByIntent, subject, body);
}
void InternalSDKManagerScript::sendEmailAndFilePic(const std::string& subject, const std::string& message,
                                                   const std::string& fileName) {
    Send(WHERE("sendEmailAndFilePic"), KvarInternalAdapter::kSendEmailAndFilePic, subject, message, fileName);
}
void InternalSDKManagerScript::endSession() { Send(WHERE("endSession"), KvarInternalAdapter::kEndSession); }
void InternalSDKManagerScript::showLoadingView() {
    Send(WHERE("showLoadingView"), KvarInternalAdapter::kShowLoadingView);
}
// No count of showLoadingView calls is kept here: two shows and one remove send exactly two show
// calls and one close call.
void InternalSDKManagerScript::removeLoadingView() {
    Send(WHERE("removeLoadingView"), KvarInternalAdapter::kCloseLoadingView);
}
std::string InternalSDKManagerScript::getUserData() {
    return AskText(WHERE("getUserData"), KvarInternalAdapter::kGetUserData);
}
bool InternalSDKManagerScript::setUserData(const std::string& jsonData) {
    if (!OnDevice()) return false;
    Answer(Adapter().Call(KvarInternalAdapter::kUpdateUserData, jsonData), WHERE("setUserData"));
    return true;
}
void InternalSDKManagerScript::dataSyncForAndroid() {
    Send(WHERE("dataSyncForAndroid"), KvarInternalAdapter::kUserDataSync);
}
void InternalSDKManagerScript::dataSyncByUserid(const std::string& userid) {
    Send(WHERE("dataSyncByUserid"), KvarInternalAdapter::kDataManualRestore, userid);
}
bool InternalSDKManagerScript::isAccountAvailable() {
    return Ask(WHERE("isAccountAvailable"), KvarInternalAdapter::kIsAccountLoggedin, false);
}
std::string InternalSDKManagerScript::getUserID() {
    return AskText(WHERE("getUserID"), KvarInternalAdapter::kGetUserId);
}
void InternalSDKManagerScript::goAccountSetting() {
    Send(WHERE("goAccountSetting"), KvarInternalAdapter::kGoAddAccountSetting);
}
void InternalSDKManagerScript::goNetworkSetting() {
    Send(WHERE("goNetworkSetting"), KvarInternalAdapter::kGoNetworkSetting);
}
bool InternalSDKManagerScript::isSysNotificationEnabled() {
    return Ask(WHERE("isSysNotificationEnabled"), KvarInternalAdapter::kIsSystemNotificationAvailable, false);
}
bool InternalSDKManagerScript::isUserNotificationEnabled() {
    return Ask(WHERE("isUserNotificationEnabled"), KvarInternalAdapter::kGetUserNotificationStatus, false);
}
// Two parameterless SDK methods stand behind the one flag, so the flag picks the method name
// instead of being sent as an argument.
void InternalSDKManagerScript::switchNotificationStatus(bool enabled) {
    Send(WHERE("switchNotificationStatus"),
         enabled ? KvarInternalAdapter::kEnableNotification : KvarInternalAdapter::kDisableNotificaton);
}
// The type is named because the literal 0 would otherwise decide it; this way the Java call is
// tied to a 32-bit result.
int InternalSDKManagerScript::getFreeSpaceSize() {
    return Ask<std::int32_t>(WHERE("getFreeSpaceSize"), KvarInternalAdapter::kGetFreeSpace, 0);
}
void InternalSDKManagerScript::openUrlInApp(const std::string& url) {
    Send(WHERE("openUrlInApp"), KvarInternalAdapter::kOpenUrlInAPP, url);
}
// Defaults to true, unlike the other flags here, so runs off the device and failed queries count
// as test mode.
bool InternalSDKManagerScript::isTestMode() { return Ask(WHERE("isTestMode"), KvarInternalAdapter::kIsDebug, true); }
void InternalSDKManagerScript::startAutoRateUs() {
    Send(WHERE("startAutoRateUs"), KvarInternalAdapter::kRateUsInApp);
}
void InternalSDKManagerScript::goToNotificationSettings() {
    Send(WHERE("goToNotificationSettings"), KvarInternalAdapter::kGoNotificationSetting);
}
void InternalSDKManagerScript::checkVersion() { Send(WHERE("checkVersion"), KvarInternalAdapter::kCheckAppVersion); }
// Send gives nothing back, so false is returned on every path and says nothing about whether the
// store page opened.
bool InternalSDKManagerScript::goToAppStore() {
    Send(WHERE("goToAppStore"), KvarInternalAdapter::kGo2MarketDetail);
    return false;
}
// On the device this answers false without asking the SDK. Elsewhere both ratios are tested, so
// portrait and landscape agree: 2400 x 1080 gives 2.22 and true, 1920 x 1080 gives 1.78 and false.
// Exactly 2.0, as in 2000 x 1000, is still false.
bool InternalSDKManagerScript::hasNotch() {
    if (OnDevice()) return false;
    const float w = static_cast<float>(engine::Screen::Width());
    const float h = static_cast<float>(engine::Screen::Height());
    // Guards the divisions below against a screen size that is zero or negative.
    if (w <= 0.0f || h <= 0.0f) return false;
    return w / h > 2.0f || h / w > 2.0f;
}
// All three arguments are texts, so the compiler cannot catch a changed order; they are sent as
// name, message, stack trace.
void InternalSDKManagerScript::RecordCustomException(const std::string& name, const std::string& message,
                                                     const std::string& stackTrace) {
    Send(WHERE("RecordCustomException"), KvarInternalAdapter::kRecordVexaException, name, message, stackTrace);
}
bool InternalSDKManagerScript::isInCN() { return Ask(WHERE("isInCN"), KvarInternalAdapter::kIsCN, false); }
int InternalSDKManagerScript::getAppStoreCode() {
    return Ask<std::int32_t>(WHERE("getAppStoreCode"), KvarInternalAdapter::kGetAppStoreCode, 0);
}
// The one text query here with a default that is not empty: "AppStore" is also what a failed call
// answers.
std::string InternalSDKManagerScript::getAppStoreName() {
    return AskText(WHERE("getAppStoreName"), KvarInternalAdapter::kGetAppStoreName, "AppStore");
}
std::string InternalSDKManagerScript::getPrivacyUrl() {
    return AskText(WHERE("getPrivacyUrl"), KvarInternalAdapter::kGetPrivacyUrl);
}
std::string InternalSDKManagerScript::getTermOfUseUrl() {
    return AskText(WHERE("getTermOfUseUrl"), KvarInternalAdapter::kGetTermOfUseUrl);
}
std::string InternalSDKManagerScript::getContactUsUrl() {
    return AskText(WHERE("getContactUsUrl"), KvarInternalAdapter::kGetContactUsUrl);
}
void InternalSDKManagerScript::pickImageFromAlbum() {
    Send(WHERE("pickImageFromAlbum"), KvarInternalAdapter::kSelectImageFromAlbum);
}
std::string InternalSDKManagerScript::getMainAppUrls() {
    return AskText(WHERE("getMainAppUrls"), KvarInternalAdapter::kGetMainAppDynamicUrls);
}
// The name is checked before the device, so an empty one is dropped silently, with no log entry.
void InternalSDKManagerScript::messageTriggerEvent(const std::string& eventName) {
    if (eventName.empty()) return;
    Send(WHERE("messageTriggerEvent"), KvarInternalAdapter::kInAppMsgTriggerEvent, eventName);
}
std::string InternalSDKManagerScript::getCommonValue() {
    return AskText(WHERE("getCommonValue"), KvarInternalAdapter::kGetCommonKeyValue);
}
// Written out because AskText cannot pass the index on. The index is not range-checked before it
// is sent.
std::string InternalSDKManagerScript::getCommonValueByIndex(int index) {
    if (!OnDevice()) return {};
    return Text(Adapter().Call<engine::JavaString>(KvarInternalAdapter::kGetCommonKeyValueByIndex, std::int32_t(index)),
                WHERE("getCommonValueByIndex"));
}
std::string InternalSDKManagerScript::getCountryCode() {
    return AskText(WHERE("getCountryCode"), KvarInternalAdapter::kGetCountryCode);
}
void InternalSDKManagerScript::startToCheckMicrophone() {
    Send(WHERE("startToCheckMicrophone"), KvarInternalAdapter::kStartToCheckMicrophone);
}
// Nothing here remembers whether a check was started, so a stop without a start is sent to the SDK
// all the same.
void InternalSDKManagerScript::stopCheckingMicrophone() {
    Send(WHERE("stopCheckingMicrophone"), KvarInternalAdapter::kStopCheckingMicrophone);
}
