#pragma once
// The internal-services facade: alerts, toasts, loading view, network and
// notification state, accounts and user data, store and web pages, album
// save, microphone checks. On the device each operation calls the SDK
// through KvarInternalAdapter; anywhere else it answers a fixed default so
// the shell runs without the SDK. A failed SDK call is logged and answers
// that default too.
//
// An asset so that scripts hold it by handle (`InternalSDKManagerScript.New()`).

#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/Asset.h"

class InternalSDKManagerScript : public engine::Asset {
public:
    InternalSDKManagerScript() : engine::Asset("InternalSDKManagerScript") {}

    // Stores the name first (save results go to that object), then registers it.
    void setGameObjectNameForInternal(const std::string& gameObjectName);
    const std::string& GameObjectName() const { return _gameObjectName; }

    void popAlertDialog(const std::string& message);
    void showNetworkAlert();
    bool checkNetworkAvailable();
    bool isTablet();
    void showMoreGames();
    void doNewsBlast();
    void refreshDCIM(const std::string& sFileDir);
    std::string getSDCardPath();
    std::string getAppIconPath();
    std::string getAppName();
    void makeToast(const std::string& message);
    int listAssetFiles(const std::string& path);
    // Saves the PNG bytes under the storage root's `dir` folder, then tells
    // the registered object "OnSaveImageSuccessed" / "OnSaveImageFailed".
    // `dataLength` is not used.
    void saveToAlbum(const std::vector<std::uint8_t>& imageBytes, int dataLength, const std::string& dir);
    float densityScale();
    void rateUs();
    void sendEmail(const std::string& subject, const std::string& body);
    void sendEmailAndFilePic(const std::string& subject, const std::string& message, const std::string& fileName);
    void endSession();
    void showLoadingView();
    void removeLoadingView();
    std::string getUserData();
    bool setUserData(const std::string& jsonData);
    void dataSyncForAndroid();
    void dataSyncByUserid(const std::string& userid);
    bool isAccountAvailable();
    std::string getUserID();
    void goAccountSetting();
    void goNetworkSetting();
    bool isSysNotificationEnabled();
    bool isUserNotificationEnabled();
    void switchNotificationStatus(bool enabled);
    int getFreeSpaceSize();
    void openUrlInApp(const std::string& url);
    bool isTestMode();
    void startAutoRateUs();
    void goToNotificationSettings();
    // The answer comes back as a callback to the hub.
    void checkVersion();
    bool goToAppStore();
    // Off the device: the screen is more than twice as long as it is wide.
    bool hasNotch();
    void RecordCustomException(const std::string& name, const std::string& message, const std::string& stackTrace);
    bool isInCN();
    int getAppStoreCode();
    std::string getAppStoreName();
    std::string getPrivacyUrl();
    std::string getTermOfUseUrl();
    std::string getContactUsUrl();
    void pickImageFromAlbum();
    std::string getMainAppUrls();
    // An empty name sends nothing.
    void messageTriggerEvent(const std::string& eventName);
    std::string getCommonValue();
    std::string getCommonValueByIndex(int index);
    std::string getCountryCode();
    void startToCheckMicrophone();
    void stopCheckingMicrophone();

    // No native call on any platform.
    void startToCheckNetwork() {}
    void registerNotification() {}
    void setLanguage(const std::string& /*language*/) {}
    void SignInWithApple() {}
    void SignInWithFacebook() {}
    void SignInWithWeChat() {}
    void OpenStore(const std::string& /*storeId*/, bool /*inapp*/, const std::string& /*ct*/,
                   const std::string& /*pt*/, float /*offsetY*/) {}
    int IsSignedIn() { return -1; }
    bool IsFinishedSignIn() { return false; }
    bool HasInstalledApp(const std::string& /*token*/) { return false; }
    bool OpenApp(const std::string& /*token*/) { return false; }

private:
    std::string _gameObjectName;
};
