/*
 * Reaches the SDK's internal services by Java method name, with a text helper and a picture save
 * built on the same Call. Call gets the Java object through AndroidHelper on every use, so the
 * shared instance carries no state between calls. A facade picks a constant from this class,
 * passes the arguments in the Java method's order and names the answer type; NewsBlastScript does
 * this for its news calls.
 */
#pragma once
// The internal-services area of the SDK ("com.common.android.InternalInterfaceManager"):
// its Java method names and the album save. Failures of the bridge are
// passed to the caller untouched.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/AndroidHelper.h"

class KvarInternalAdapter {
public:
    static KvarInternalAdapter& getInstance();

    // These strings are the Java method names themselves. Java names are case-sensitive and the
    // compiler doesn't check the text, so a changed letter shows up only when the call is made.
    // The adverts and more-games adapters use the shorter setGameObjName, so this constant can't
    // stand in for theirs.
    static constexpr const char* kSetGameObjectName = "setGameObjectName";
    static constexpr const char* kPopAlertDialog = "popAlertDialog";
    static constexpr const char* kShowNetworkAlertDlg = "showNetworkAlertDlg";
    static constexpr const char* kCheckNetworkAvailable = "checkNetworkAvailable";
    static constexpr const char* kIsTablet = "isTablet";
    static constexpr const char* kShowMoreGame = "showMoreGame";
    static constexpr const char* kDoNewsBlast = "doNewsBlast";
    // Last step of SaveImageToAlbum, sent with the full path of the finished file.
    static constexpr const char* kRefreshDCIM = "refreshDCIM";
    // SaveImageToAlbum puts its folder below this path; a null or empty answer ends the save
    // there.
    static constexpr const char* kGetSdCardPath = "getSdCardPath";
    static constexpr const char* kGetAppIconPath = "getAppIconPath";
    static constexpr const char* kGetAppName = "getAppName";
    static constexpr const char* kMakeToast = "makeToast";
    static constexpr const char* kListAssetFiles = "listAssetFiles";
    static constexpr const char* kDensityScale = "densityScale";
    static constexpr const char* kRateUs = "rateUs";
    static constexpr const char* kIsRate = "isRate";
    static constexpr const char* kOpenUrl = "openUrl";
    static constexpr const char* kSendMailByIntent = "sendMailByIntent";
    static constexpr const char* kSendEmailAndFilePic = "sendEmailAndFilePic";
    // The analytics adapter has a constant with the same name and text, but that one goes to the
    // analytics object and this one to the internal services.
    static constexpr const char* kEndSession = "endSession";
    static constexpr const char* kShowLoadingView = "showLoadingView";
    static constexpr const char* kCloseLoadingView = "closeLoadingView";
    static constexpr const char* kGetUserData = "getUserData";
    static constexpr const char* kUpdateUserData = "updateUserData";
    static constexpr const char* kUserDataSync = "userDataSync";
    static constexpr const char* kDataManualRestore = "dataManualRestore";
    static constexpr const char* kIsAccountLoggedin = "isAccountLoggedin";
    static constexpr const char* kGetUserId = "getUserId";
    static constexpr const char* kGoAddAccountSetting = "goAddAccountSetting";
    static constexpr const char* kGoNetworkSetting = "goNetworkSetting";
    static constexpr const char* kIsSystemNotificationAvailable = "isSystemNotificationAvailable";
    static constexpr const char* kGetUserNotificationStatus = "getUserNotificationStatus";
    static constexpr const char* kEnableNotification = "enableNotification";
    // The Java method is picked by this exact spelling; altering the string asks for another
    // method.
    static constexpr const char* kDisableNotificaton = "disableNotificaton";
    static constexpr const char* kGetFreeSpace = "getFreeSpace";
    // APP is in capitals here, unlike the ending of rateUsInApp, and the case counts.
    static constexpr const char* kOpenUrlInAPP = "openUrlInAPP";
    static constexpr const char* kIsDebug = "isDebug";
    static constexpr const char* kRateUsInApp = "rateUsInApp";
    static constexpr const char* kGoNotificationSetting = "goNotificationSetting";
    static constexpr const char* kCheckAppVersion = "checkAppVersion";
    static constexpr const char* kGo2MarketDetail = "go2MarketDetail";
    static constexpr const char* kRecordVexaException = "recordVexaException";
    static constexpr const char* kIsCN = "isCN";
    static constexpr const char* kGetAppStoreCode = "getAppStoreCode";
    static constexpr const char* kGetAppStoreName = "getAppStoreName";
    static constexpr const char* kGetPrivacyUrl = "getPrivacyUrl";
    static constexpr const char* kGetTermOfUseUrl = "getTermOfUseUrl";
    static constexpr const char* kGetContactUsUrl = "getContactUsUrl";
    static constexpr const char* kSelectImageFromAlbum = "selectImageFromAlbum";
    static constexpr const char* kGetMainAppDynamicUrls = "getMainAppDynamicUrls";
    static constexpr const char* kInAppMsgTriggerEvent = "inAppMsgTriggerEvent";
    static constexpr const char* kGetCommonKeyValue = "getCommonKeyValue";
    static constexpr const char* kGetCommonKeyValueByIndex = "getCommonKeyValueByIndex";
    static constexpr const char* kGetCountryCode = "getCountryCode";
    static constexpr const char* kStartToCheckMicrophone = "startToCheckMicrophone";
    static constexpr const char* kStopCheckingMicrophone = "stopCheckingMicrophone";

    // R: void, bool, std::int32_t, float, engine::JavaString.
    template <typename R = void, typename... A>
    engine::JavaResult<R> Call(const char* method, A&&... args) {
        // The object lookup goes to CallOn as it comes, failed or not, so a failure is dealt with
        // there and not in this class.
        return platform_detail::CallOn<R>(AndroidHelper::getInternalAndroidObject(), method, std::forward<A>(args)...);
    }
    // A String answer, null read as "".
    engine::JavaResult<std::string> CallText(const char* method);

    // Writes the PNG bytes to <storage root>/<dir>/<yyyyMMddHHmmss>.png and
    // asks the gallery to pick the file up. The full path, or nothing when
    // the storage root or the bytes are missing or a step fails (logged).
    std::optional<std::string> SaveImageToAlbum(const std::vector<std::uint8_t>& imageBytes, const std::string& dir);

private:
    // Private, so outside code can't construct a fresh adapter and has to go through getInstance.
    KvarInternalAdapter() = default;
};
