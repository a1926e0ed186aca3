// Every facade operation on the simulated Android device (the Java method it
// calls, the argument types and values, the converted answer) and the same
// operations off the device (the fixed answer, and no call at all).

#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "platform/AdsManagerScript.h"
#include "platform/AnalyticsSDKScript.h"
#include "platform/InternalSDKManagerScript.h"
#include "platform/MoreGameManagerScript.h"
#include "platform/NewsBlastScript.h"
#include "platform/RateToolScript.h"
#include "platform/RuntimePermissionScript.h"
#include "platform/ShareControllerScript.h"
#include "tests/platform/sdk/SdkTestSupport.h"

namespace {

using engine::Value;
using nlohmann::json;

// Holds one instance of each facade the table reaches through an object. Both tests create it
// anew, so a receiver name stored by one operation cannot carry over into the next. The permission
// facade is absent because it is a singleton: its rows call getInstance and ignore this argument.
// Both tests also create the DeviceWorld first, so the simulated SDK and the profile are in place
// before a facade exists.
struct Facades {
    std::shared_ptr<InternalSDKManagerScript> internal = std::make_shared<InternalSDKManagerScript>();
    std::shared_ptr<AdsManagerScript> ads = std::make_shared<AdsManagerScript>();
    std::shared_ptr<AnalyticsSDKScript> analytics = std::make_shared<AnalyticsSDKScript>();
    std::shared_ptr<MoreGameManagerScript> moreGames = std::make_shared<MoreGameManagerScript>();
    std::shared_ptr<RateToolScript> rate = std::make_shared<RateToolScript>();
    std::shared_ptr<ShareControllerScript> share = std::make_shared<ShareControllerScript>();
    std::shared_ptr<NewsBlastScript> news = std::make_shared<NewsBlastScript>();
};

// These overloads bring the different answer types to one Value, so that the table can keep its
// results in one column type and compare them with a single ==. Ask picks the overload from what
// the facade returns. A facade returning double would not compile here, since its conversions to
// bool, int and float are equally good; it needs an overload of its own.
Value ToValue(bool v) { return Value(v); }
Value ToValue(int v) { return Value(v); }
// The table compares floats exactly. Its one case is 2.5, which has an exact binary form, so no
// tolerance is needed; a value such as 0.1 passing through a double would need more care.
Value ToValue(float v) { return Value(v); }
// Works for facades that return std::string. A const char pointer would land in the bool overload
// instead, because a built-in conversion is preferred to one through a constructor.
Value ToValue(const std::string& v) { return Value(v); }
Value ToValue(const std::optional<std::vector<std::string>>& v) {
    // No list becomes an empty Value, which differs from a Value holding an empty list. The row
    // for getIconsPath expects this empty Value off the device.
    if (!v) return {};
    // Building the list from the iterator pair converts each path to a Value and keeps the order.
    return Value(Value::List(v->begin(), v->end()));
}

using Op = std::function<Value(Facades&)>;
// Wraps an operation that returns nothing. The empty Value it yields equals the {} that such rows
// carry in both result columns, so they pass through the same comparison as operations with an
// answer. The callable is captured by value because the Op is stored in the table and runs long
// after the lambda expression that made it.
template <typename F>
Op Void(F f) {
    return [f](Facades& x) {
        f(x);
        return Value();
    };
}
// Wraps an operation that has an answer. What is compared is the value after the facade's own
// conversion and not the scripted one: listAssetFiles is scripted with the JSON number 7 and
// arrives as an int, while getIconsPath is scripted with one text and arrives as a list.
template <typename F>
Op Ask(F f) {
    return [f](Facades& x) { return ToValue(f(x)); };
}

// Each prefix is a Java class name with its closing dot. Adding a method name gives the text that
// serves twice, as the key of the scripted answer and as the expected Key() of the recorded call,
// so a misspelt name fails the row. The rating, sharing and news rows use this first prefix too,
// since those facades call the same Java class as the internal one.
const std::string I = "com.common.android.InternalInterfaceManager.";
const std::string A = "com.common.android.ads.AdsManager.";
const std::string N = "com.common.android.analyticscenter.AnalyticsManager.";
const std::string M = "com.common.android.moregame.MoreGames.";
const std::string P = "com.common.android.permission.PermissionHelper.";

// One row serves two suites. The device test reads the Java columns, the answer and onDevice; the
// other test reads only op and off. Rows are filled by position, so inserting or moving a field
// shifts the values of the whole table. Swapping neighbours of the same type, such as argTypes
// with args or onDevice with off, would still compile.
struct Case {
    // Becomes part of the test name, so it must be unique in the table and consist of letters,
    // digits and underscores. Several rows for one facade method therefore carry an ending, as in
    // SendEvent2, SendEvent4 and SendEventMap.
    std::string name;
    // Calls the facade method with its fixed arguments. It is only stored here and runs inside the
    // test, once for each DeviceWorld.
    Op op;
    std::string java;                   // "" when no native call is made
    // Types as the call record names them, one per argument and in order. This column also tells
    // Java overloads apart: two rows expect sendEvent, one with two Strings and one with three
    // Strings and a long.
    std::vector<std::string> argTypes;
    // Values as the call record prints them, with the type in front, for example int 2722, long 9
    // or boolean true. A map appears as one argument with its entries in order, a=1 before b=2.
    std::vector<std::string> args;
    // With a null no answer is scripted, and the row then shows what the facade makes of that.
    // goToAppStore gives false, whereas setUserData gives true, because it reports that the call
    // did not fail and not what the call returned.
    json answer;                        // what the SDK answers (null for void)
    // Differs from the answer where the facade converts it: a.png,b.png becomes a list of two
    // items.
    Value onDevice;                     // the facade's result on the device
    // Not always false, zero or empty. isTestMode and GetDebugMode give true, getAppStoreName
    // gives AppStore and IsSignedIn gives -1. For the first three the scripted device answer is
    // different, so a facade that returned its default on the device would fail the row.
    Value off;                          // the facade's result anywhere else
};

// Makes failure output show the row's name. It also takes effect inside the tuple that
// FacadeOperation uses as its parameter, because gtest prints a tuple element by element.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// Builds an argTypes column from literals. The braces in the return pick the constructor that
// takes two iterators, because the iterators themselves cannot be turned into strings.
std::vector<std::string> S(std::initializer_list<const char*> list) { return {list.begin(), list.end()}; }

// Produces the table anew for each suite while gtest registers the tests. No DeviceWorld exists at
// that moment, so a row may only describe a call and must leave making it to its op. A row with an
// empty Java name stands for an operation that stays silent on the device too, and in those rows
// both result columns are equal.
std::vector<Case> Cases() {
    // Writes a text argument the way the call record prints it: the word brush becomes String, a
    // space and the word in double quotes. The text itself is taken over unchanged.
    const auto str = [](const char* s) { return std::string("String \"") + s + "\""; };
    // Some rows hold more than a plain forwarding. RateForID drops both of its arguments and calls
    // rateUs without any. ShareToAll, ShareToFacebook and ShareToTwitter all end in
    // sendEmailAndFilePic with an empty first argument, which ShareToEmail fills.
    // switchNotificationStatus needs two rows because true and false lead to different Java
    // methods. StartSession joins two flags and sends the result, 5, as one int. Java method names
    // often differ from the facade's, so a renamed facade method must leave the Java column alone.
    std::vector<Case> c = {
        // internal services
        {"setGameObjectNameForInternal", Void([](Facades& f) { f.internal->setGameObjectNameForInternal("[PluginManager]"); }),
         I + "setGameObjectName", S({"String"}), {str("[PluginManager]")}, nullptr, {}, {}},
        {"popAlertDialog", Void([](Facades& f) { f.internal->popAlertDialog("Hello"); }), I + "popAlertDialog",
         S({"String"}), {str("Hello")}, nullptr, {}, {}},
        {"showNetworkAlert", Void([](Facades& f) { f.internal->showNetworkAlert(); }), I + "showNetworkAlertDlg", {}, {},
         nullptr, {}, {}},
        {"checkNetworkAvailable", Ask([](Facades& f) { return f.internal->checkNetworkAvailable(); }),
         I + "checkNetworkAvailable", {}, {}, true, Value(true), Value(false)},
        {"isTablet", Ask([](Facades& f) { return f.internal->isTablet(); }), I + "isTablet", {}, {}, true, Value(true),
         Value(false)},
        {"showMoreGames", Void([](Facades& f) { f.internal->showMoreGames(); }), I + "showMoreGame", {}, {}, nullptr, {}, {}},
        {"doNewsBlast", Void([](Facades& f) { f.internal->doNewsBlast(); }), I + "doNewsBlast", {}, {}, nullptr, {}, {}},
        {"refreshDCIM", Void([](Facades& f) { f.internal->refreshDCIM("/sdcard/Pictures/a.png"); }), I + "refreshDCIM",
         S({"String"}), {str("/sdcard/Pictures/a.png")}, nullptr, {}, {}},
        {"getSDCardPath", Ask([](Facades& f) { return f.internal->getSDCardPath(); }), I + "getSdCardPath", {}, {},
         "/sdcard", Value("/sdcard"), Value("")},
        {"getAppIconPath", Ask([](Facades& f) { return f.internal->getAppIconPath(); }), I + "getAppIconPath", {}, {},
         "/icon.png", Value("/icon.png"), Value("")},
        {"getAppName", Ask([](Facades& f) { return f.internal->getAppName(); }), I + "getAppName", {}, {}, "Crayons",
         Value("Crayons"), Value("")},
        {"makeToast", Void([](Facades& f) { f.internal->makeToast("Saved"); }), I + "makeToast", S({"String"}),
         {str("Saved")}, nullptr, {}, {}},
        {"listAssetFiles", Ask([](Facades& f) { return f.internal->listAssetFiles("pictures"); }), I + "listAssetFiles",
         S({"String"}), {str("pictures")}, 7, Value(7), Value(0)},
        {"densityScale", Ask([](Facades& f) { return f.internal->densityScale(); }), I + "densityScale", {}, {}, 2.5,
         Value(2.5f), Value(0.0f)},
        {"rateUs", Void([](Facades& f) { f.internal->rateUs(); }), I + "rateUs", {}, {}, nullptr, {}, {}},
        {"sendEmail", Void([](Facades& f) { f.internal->sendEmail("Hi", "Body"); }), I + "sendMailByIntent",
         S({"String", "String"}), {str("Hi"), str("Body")}, nullptr, {}, {}},
        {"sendEmailAndFilePic", Void([](Facades& f) { f.internal->sendEmailAndFilePic("S", "M", "/a.png"); }),
         I + "sendEmailAndFilePic", S({"String", "String", "String"}), {str("S"), str("M"), str("/a.png")}, nullptr, {}, {}},
        {"endSession", Void([](Facades& f) { f.internal->endSession(); }), I + "endSession", {}, {}, nullptr, {}, {}},
        {"showLoadingView", Void([](Facades& f) { f.internal->showLoadingView(); }), I + "showLoadingView", {}, {},
         nullptr, {}, {}},
        {"removeLoadingView", Void([](Facades& f) { f.internal->removeLoadingView(); }), I + "closeLoadingView", {}, {},
         nullptr, {}, {}},
        {"getUserData", Ask([](Facades& f) { return f.internal->getUserData(); }), I + "getUserData", {}, {},
         R"({"stars":3})", Value(R"({"stars":3})"), Value("")},
        {"setUserData", Ask([](Facades& f) { return f.internal->setUserData("{}"); }), I + "updateUserData",
         S({"String"}), {str("{}")}, nullptr, Value(true), Value(false)},
        {"dataSyncForAndroid", Void([](Facades& f) { f.internal->dataSyncForAndroid(); }), I + "userDataSync", {}, {},
         nullptr, {}, {}},
        {"dataSyncByUserid", Void([](Facades& f) { f.internal->dataSyncByUserid("u7"); }), I + "dataManualRestore",
         S({"String"}), {str("u7")}, nullptr, {}, {}},
        {"isAccountAvailable", Ask([](Facades& f) { return f.internal->isAccountAvailable(); }), I + "isAccountLoggedin",
         {}, {}, true, Value(true), Value(false)},
        {"getUserID", Ask([](Facades& f) { return f.internal->getUserID(); }), I + "getUserId", {}, {}, "u7", Value("u7"),
         Value("")},
        {"goAccountSetting", Void([](Facades& f) { f.internal->goAccountSetting(); }), I + "goAddAccountSetting", {}, {},
         nullptr, {}, {}},
        {"goNetworkSetting", Void([](Facades& f) { f.internal->goNetworkSetting(); }), I + "goNetworkSetting", {}, {},
         nullptr, {}, {}},
        {"isSysNotificationEnabled", Ask([](Facades& f) { return f.internal->isSysNotificationEnabled(); }),
         I + "isSystemNotificationAvailable", {}, {}, true, Value(true), Value(false)},
        {"isUserNotificationEnabled", Ask([](Facades& f) { return f.internal->isUserNotificationEnabled(); }),
         I + "getUserNotificationStatus", {}, {}, true, Value(true), Value(false)},
        {"switchNotificationStatusOn", Void([](Facades& f) { f.internal->switchNotificationStatus(true); }),
         I + "enableNotification", {}, {}, nullptr, {}, {}},
        {"switchNotificationStatusOff", Void([](Facades& f) { f.internal->switchNotificationStatus(false); }),
         I + "disableNotificaton", {}, {}, nullptr, {}, {}},
        {"getFreeSpaceSize", Ask([](Facades& f) { return f.internal->getFreeSpaceSize(); }), I + "getFreeSpace", {}, {},
         2048, Value(2048), Value(0)},
        {"openUrlInApp", Void([](Facades& f) { f.internal->openUrlInApp("https://example.org"); }), I + "openUrlInAPP",
         S({"String"}), {str("https://example.org")}, nullptr, {}, {}},
        {"isTestMode", Ask([](Facades& f) { return f.internal->isTestMode(); }), I + "isDebug", {}, {}, false,
         Value(false), Value(true)},
        {"startAutoRateUs", Void([](Facades& f) { f.internal->startAutoRateUs(); }), I + "rateUsInApp", {}, {}, nullptr,
         {}, {}},
        {"goToNotificationSettings", Void([](Facades& f) { f.internal->goToNotificationSettings(); }),
         I + "goNotificationSetting", {}, {}, nullptr, {}, {}},
        {"checkVersion", Void([](Facades& f) { f.internal->checkVersion(); }), I + "checkAppVersion", {}, {}, nullptr,
         {}, {}},
        {"goToAppStore", Ask([](Facades& f) { return f.internal->goToAppStore(); }), I + "go2MarketDetail", {}, {},
         nullptr, Value(false), Value(false)},
        {"RecordCustomException", Void([](Facades& f) { f.internal->RecordCustomException("E", "msg", "at x"); }),
         I + "recordVexaException", S({"String", "String", "String"}), {str("E"), str("msg"), str("at x")}, nullptr, {},
         {}},
        {"isInCN", Ask([](Facades& f) { return f.internal->isInCN(); }), I + "isCN", {}, {}, true, Value(true),
         Value(false)},
        {"getAppStoreCode", Ask([](Facades& f) { return f.internal->getAppStoreCode(); }), I + "getAppStoreCode", {}, {},
         3, Value(3), Value(0)},
        {"getAppStoreName", Ask([](Facades& f) { return f.internal->getAppStoreName(); }), I + "getAppStoreName", {}, {},
         "GooglePlay", Value("GooglePlay"), Value("AppStore")},
        {"getPrivacyUrl", Ask([](Facades& f) { return f.internal->getPrivacyUrl(); }), I + "getPrivacyUrl", {}, {},
         "https://p", Value("https://p"), Value("")},
        {"getTermOfUseUrl", Ask([](Facades& f) { return f.internal->getTermOfUseUrl(); }), I + "getTermOfUseUrl", {}, {},
         "https://t", Value("https://t"), Value("")},
        {"getContactUsUrl", Ask([](Facades& f) { return f.internal->getContactUsUrl(); }), I + "getContactUsUrl", {}, {},
         "https://c", Value("https://c"), Value("")},
        {"pickImageFromAlbum", Void([](Facades& f) { f.internal->pickImageFromAlbum(); }), I + "selectImageFromAlbum",
         {}, {}, nullptr, {}, {}},
        {"getMainAppUrls", Ask([](Facades& f) { return f.internal->getMainAppUrls(); }), I + "getMainAppDynamicUrls", {},
         {}, "https://cdn", Value("https://cdn"), Value("")},
        {"messageTriggerEvent", Void([](Facades& f) { f.internal->messageTriggerEvent("open_album"); }),
         I + "inAppMsgTriggerEvent", S({"String"}), {str("open_album")}, nullptr, {}, {}},
        {"getCommonValue", Ask([](Facades& f) { return f.internal->getCommonValue(); }), I + "getCommonKeyValue", {}, {},
         "v", Value("v"), Value("")},
        {"getCommonValueByIndex", Ask([](Facades& f) { return f.internal->getCommonValueByIndex(2); }),
         I + "getCommonKeyValueByIndex", S({"int"}), {"int 2"}, "v2", Value("v2"), Value("")},
        {"getCountryCode", Ask([](Facades& f) { return f.internal->getCountryCode(); }), I + "getCountryCode", {}, {},
         "CN", Value("CN"), Value("")},
        {"startToCheckMicrophone", Void([](Facades& f) { f.internal->startToCheckMicrophone(); }),
         I + "startToCheckMicrophone", {}, {}, nullptr, {}, {}},
        {"stopCheckingMicrophone", Void([](Facades& f) { f.internal->stopCheckingMicrophone(); }),
         I + "stopCheckingMicrophone", {}, {}, nullptr, {}, {}},
        // internal services without a native call
        {"startToCheckNetwork", Void([](Facades& f) { f.internal->startToCheckNetwork(); }), "", {}, {}, nullptr, {}, {}},
        {"registerNotification", Void([](Facades& f) { f.internal->registerNotification(); }), "", {}, {}, nullptr, {}, {}},
        {"setLanguage", Void([](Facades& f) { f.internal->setLanguage("en"); }), "", {}, {}, nullptr, {}, {}},
        {"SignInWithApple", Void([](Facades& f) { f.internal->SignInWithApple(); }), "", {}, {}, nullptr, {}, {}},
        {"SignInWithFacebook", Void([](Facades& f) { f.internal->SignInWithFacebook(); }), "", {}, {}, nullptr, {}, {}},
        {"SignInWithWeChat", Void([](Facades& f) { f.internal->SignInWithWeChat(); }), "", {}, {}, nullptr, {}, {}},
        {"OpenStore", Void([](Facades& f) { f.internal->OpenStore("id", true, "ct", "pt", 10.0f); }), "", {}, {},
         nullptr, {}, {}},
        {"IsSignedIn", Ask([](Facades& f) { return f.internal->IsSignedIn(); }), "", {}, {}, nullptr, Value(-1),
         Value(-1)},
        {"IsFinishedSignIn", Ask([](Facades& f) { return f.internal->IsFinishedSignIn(); }), "", {}, {}, nullptr,
         Value(false), Value(false)},
        {"HasInstalledApp", Ask([](Facades& f) { return f.internal->HasInstalledApp("tok"); }), "", {}, {}, nullptr,
         Value(false), Value(false)},
        {"OpenApp", Ask([](Facades& f) { return f.internal->OpenApp("tok"); }), "", {}, {}, nullptr, Value(false),
         Value(false)},
        {"hasNotchOnDevice", Ask([](Facades& f) { return f.internal->hasNotch(); }), "", {}, {}, nullptr, Value(false),
         Value(false)},
        // adverts
        {"SetGameObjectName", Void([](Facades& f) { f.ads->SetGameObjectName("[PluginManager]"); }),
         A + "setGameObjName", S({"String"}), {str("[PluginManager]")}, nullptr, {}, {}},
        {"ShowAd", Ask([](Facades& f) { return f.ads->ShowAd(2722); }), A + "showAd", S({"int"}), {"int 2722"}, true,
         Value(true), Value(false)},
        {"ShowAdWithInfo", Ask([](Facades& f) { return f.ads->ShowAdWithInfo(2724, TextMap{{"a", "1"}, {"b", "2"}}); }),
         A + "showAdWithInfo", S({"int", "java.util.HashMap"}), {"int 2724", "java.util.HashMap{a=1, b=2}"}, true,
         Value(true), Value(false)},
        {"RemoveAd", Void([](Facades& f) { f.ads->RemoveAd(2720); }), A + "removeAd", S({"int"}), {"int 2720"}, nullptr,
         {}, {}},
        {"SetPosition", Void([](Facades& f) { f.ads->SetPosition(2720, 1); }), A + "setBannerPosition",
         S({"int", "int"}), {"int 2720", "int 1"}, nullptr, {}, {}},
        {"StartAdsRequests", Void([](Facades& f) { f.ads->StartAdsRequests(); }), A + "recoveryAds", {}, {}, nullptr, {},
         {}},
        {"StopAdsRequests", Void([](Facades& f) { f.ads->StopAdsRequests(); }), A + "interruptAds", {}, {}, nullptr, {},
         {}},
        {"NotifyToPreloadAds", Void([](Facades& f) { f.ads->NotifyToPreloadAds(); }), A + "notifyToPreloadAds", {}, {},
         nullptr, {}, {}},
        {"IsBannerShowing", Ask([](Facades& f) { return f.ads->IsBannerShowing(); }), A + "isBannerShowing", {}, {}, true,
         Value(true), Value(false)},
        {"VexaIsReady", Void([](Facades& f) { f.ads->VexaIsReady(); }), "", {}, {}, nullptr, {}, {}},
        {"CanShowAdOnResume", Ask([](Facades& f) { return f.ads->CanShowAdOnResume(); }), "", {}, {}, nullptr,
         Value(true), Value(true)},
        // analytics
        {"StartSession", Void([](Facades& f) { f.analytics->StartSession(AT_FLURRY | AT_GOOGLE); }), N + "startSession",
         S({"int"}), {"int 5"}, nullptr, {}, {}},
        {"StartAllSessions", Void([](Facades& f) { f.analytics->StartAllSessions(); }), N + "startAllSessions", {}, {},
         nullptr, {}, {}},
        {"EndSession", Void([](Facades& f) { f.analytics->EndSession(); }), N + "endSession", {}, {}, nullptr, {}, {}},
        {"SendEvent2", Void([](Facades& f) { f.analytics->SendEvent(std::string("tap"), std::string("brush")); }),
         N + "sendEvent", S({"String", "String"}), {str("tap"), str("brush")}, nullptr, {}, {}},
        {"SendEvent4", Void([](Facades& f) { f.analytics->SendEvent("ui", "tap", "brush", std::int64_t(9)); }),
         N + "sendEvent", S({"String", "String", "String", "long"}), {str("ui"), str("tap"), str("brush"), "long 9"},
         nullptr, {}, {}},
        {"SendEventMap", Void([](Facades& f) { f.analytics->SendEvent("finish", TextMap{{"app", "draw"}}); }),
         N + "sendEventByMap", S({"String", "java.util.HashMap"}), {str("finish"), "java.util.HashMap{app=draw}"},
         nullptr, {}, {}},
        {"SendScreenEvent", Void([](Facades& f) { f.analytics->SendScreenEvent("home"); }), N + "sendScreenEvent",
         S({"String"}), {str("home")}, nullptr, {}, {}},
        {"SendSubAppName", Void([](Facades& f) { f.analytics->SendSubAppName("draw"); }), N + "setSubAppName",
         S({"String"}), {str("draw")}, nullptr, {}, {}},
        {"SetDebugMode", Void([](Facades& f) { f.analytics->SetDebugMode(true); }), N + "setDebugMode", S({"boolean"}),
         {"boolean true"}, nullptr, {}, {}},
        {"GetDebugMode", Ask([](Facades& f) { return f.analytics->GetDebugMode(); }), N + "getDebugMode", {}, {}, false,
         Value(false), Value(true)},
        {"SetUserProperty", Void([](Facades& f) { f.analytics->SetUserProperty("age", "5"); }), N + "setUserProperties",
         S({"String", "String"}), {str("age"), str("5")}, nullptr, {}, {}},
        // more games
        {"setGameObjectNameForMGM", Void([](Facades& f) { f.moreGames->setGameObjectNameForMGM("MoreGameButton"); }),
         M + "setGameObjName", S({"String"}), {str("MoreGameButton")}, nullptr, {}, {}},
        {"getIconsPath", Ask([](Facades& f) { return f.moreGames->getIconsPath(); }), M + "getIconsPathForVxea3D", {},
         {}, "a.png,b.png", Value(Value::List{Value("a.png"), Value("b.png")}), Value()},
        {"getButtonImagePath", Ask([](Facades& f) { return f.moreGames->getButtonImagePath(); }),
         M + "getButtonImagePath", {}, {}, "btn.png", Value("btn.png"), Value("")},
        {"getDefaultAppIconPath", Ask([](Facades& f) { return f.moreGames->getDefaultAppIconPath(); }),
         M + "getDefaultAppIconPath", {}, {}, "d.png", Value("d.png"), Value("")},
        {"getFirstAppIconPath", Ask([](Facades& f) { return f.moreGames->getFirstAppIconPath(); }),
         M + "getFirstAppIconPath", {}, {}, "f.png", Value("f.png"), Value("")},
        {"getSmallButtonImagePath", Ask([](Facades& f) { return f.moreGames->getSmallButtonImagePath(); }),
         M + "getSmallButtonImagePath", {}, {}, "s.png", Value("s.png"), Value("")},
        {"refresh", Void([](Facades& f) { f.moreGames->refresh(); }), M + "init", {}, {}, nullptr, {}, {}},
        {"show", Void([](Facades& f) { f.moreGames->show(1); }), M + "show", S({"int"}), {"int 1"}, nullptr, {}, {}},
        {"clickedMoreGameButton", Void([](Facades& f) { f.moreGames->clickedMoreGameButton(2); }),
         M + "clickedMoreGameButton", S({"int"}), {"int 2"}, nullptr, {}, {}},
        {"moreGameIconChanged", Void([](Facades& f) { f.moreGames->moreGameIconChanged(3); }),
         M + "moreGameIconChanged", S({"int"}), {"int 3"}, nullptr, {}, {}},
        // rating, sharing, news, permissions
        {"SetGameObjectNameForRT", Void([](Facades& f) { f.rate->SetGameObjectNameForRT("[PluginManager]"); }),
         I + "setGameObjectName", S({"String"}), {str("[PluginManager]")}, nullptr, {}, {}},
        {"RateForID", Void([](Facades& f) { f.rate->RateForID("123", "Rate us!"); }), I + "rateUs", {}, {}, nullptr, {},
         {}},
        {"HasRated", Ask([](Facades& f) { return f.rate->HasRated(); }), I + "isRate", {}, {}, true, Value(true),
         Value(false)},
        {"OpenUrl", Void([](Facades& f) { f.rate->OpenUrl("https://store"); }), I + "openUrl", S({"String"}),
         {str("https://store")}, nullptr, {}, {}},
        {"SetGameObjectNameForShare", Void([](Facades& f) { f.share->SetGameObjectNameForShare("[PluginManager]"); }),
         I + "setGameObjectName", S({"String"}), {str("[PluginManager]")}, nullptr, {}, {}},
        {"ShareToAll", Void([](Facades& f) { f.share->ShareToAll("Look", "/p.png"); }), I + "sendEmailAndFilePic",
         S({"String", "String", "String"}), {str(""), str("Look"), str("/p.png")}, nullptr, {}, {}},
        {"ShareToEmail", Void([](Facades& f) { f.share->ShareToEmail("Subj", "Look", "/p.png"); }),
         I + "sendEmailAndFilePic", S({"String", "String", "String"}), {str("Subj"), str("Look"), str("/p.png")},
         nullptr, {}, {}},
        {"ShareToFacebook", Void([](Facades& f) { f.share->ShareToFacebook("Look", "/p.png"); }),
         I + "sendEmailAndFilePic", S({"String", "String", "String"}), {str(""), str("Look"), str("/p.png")}, nullptr,
         {}, {}},
        {"ShareToTwitter", Void([](Facades& f) { f.share->ShareToTwitter("Look", "/p.png"); }),
         I + "sendEmailAndFilePic", S({"String", "String", "String"}), {str(""), str("Look"), str("/p.png")}, nullptr,
         {}, {}},
        {"SetGameObjectNameForNB", Void([](Facades& f) { f.news->SetGameObjectNameForNB("[PluginManager]"); }),
         I + "setGameObjectName", S({"String"}), {str("[PluginManager]")}, nullptr, {}, {}},
        {"StartNews", Void([](Facades& f) { f.news->StartNews(true); }), I + "doNewsBlast", {}, {}, nullptr, {}, {}},
        {"CancelShowNewsBlast", Void([](Facades& f) { f.news->CancelShowNewsBlast(); }), "", {}, {}, nullptr, {}, {}},
        {"setGameObjectName",
         Void([](Facades&) { RuntimePermissionScript::getInstance()->setGameObjectName("[PluginManager]"); }),
         P + "setGameObjectName", S({"String"}), {str("[PluginManager]")}, nullptr, {}, {}},
        {"requestRuntimePermissions",
         Void([](Facades&) {
             // The permission travels as a Java long while the first argument stays an int.
             // 8388608 is 2 to the 23rd, so this row checks that a single high bit arrives
             // unchanged.
             RuntimePermissionScript::getInstance()->requestRuntimePermissions(100, PERMISSION::kWriteExternalStorage);
         }),
         P + "requestRuntimePermissionsForVexa3D", S({"int", "long"}), {"int 100", "long 8388608"}, nullptr, {}, {}},
        {"requestRuntimePermissionsLowBit",
         Void([](Facades&) {
             // Two flags joined with a bitwise or give 5, binary 101. One call carries the
             // combined mask; the facade does not make a call for each permission.
             RuntimePermissionScript::getInstance()->requestRuntimePermissions(7, PERMISSION::kReadCalendar |
                                                                                      PERMISSION::kCamera);
         }),
         P + "requestRuntimePermissionsForVexa3D", S({"int", "long"}), {"int 7", "long 5"}, nullptr, {}, {}},
    };
    return c;
}

// Recognises the calls that only build a map argument. Passing a map creates a HashMap, a Java
// string for each key and each value, and one put per entry. ShowAdWithInfo with its two entries
// thus adds four strings and two puts to the record, which would hide the one call the row is
// about.
bool IsMapPlumbing(const engine::SdkCallRecord& r) {
    return r.className == "java.util.HashMap" || r.className == "java.lang.String";
}

// Takes the bare row as its parameter. The profiles are looped over inside the test, so both are
// covered by one test name, unlike in FacadeOperation, where the profile is part of the parameter.
class FacadeOffDevice : public ::testing::TestWithParam<Case> {};

// iOS takes the Android paths.
class FacadeOperation : public ::testing::TestWithParam<std::tuple<Case, engine::DeviceProfile>> {};

// Scripts the row's answer, runs the operation once and then checks three things: the converted
// result, the single call that reached the SDK, and that no error was logged. A wrong result does
// not end the test, so the recorded call is still reported beside it and shows whether the call or
// the conversion went wrong.
TEST_P(FacadeOperation, OnTheDeviceCallsItsJavaMethod) {
    const Case& c = std::get<0>(GetParam());
    // A json value that was only declared would be null, and a row without an answer would then
    // put null in the script where an object of calls belongs.
    json calls = json::object();
    // The full dotted name is one key; the dots do not create nested objects. Rows without a Java
    // name or without an answer add nothing, and the script keeps an empty set of calls.
    if (!c.java.empty() && !c.answer.is_null()) calls[c.java] = c.answer;
    // The double braces make an object with the single member calls, not an array of two items.
    // For the isTablet row, calls then holds that one Java name with the answer true.
    platform_test::DeviceWorld w(std::get<1>(GetParam()), json{{"calls", calls}}.dump());
    // Starts before the operation, so errors logged while it runs are captured.
    platform_test::LogLines log;
    Facades facades;
    EXPECT_EQ(c.op(facades), c.onDevice);

    std::vector<engine::SdkCallRecord> made;
    // The record also holds steps whose method name begins with an angle bracket, such as object
    // lookups and constructors. They are dropped by that first character, which requires every
    // recorded method name to be non-empty.
    for (const auto& r : w.sdk->Calls())
        if (!IsMapPlumbing(r) && r.method.front() != '<') made.push_back(r);
    // Lookups have already been filtered out, so a row without a Java name may still fetch an SDK
    // object here. What it may not do is call a method on it.
    if (c.java.empty()) {
        // The text after << is evaluated only when the expectation fails, that is, when there is a
        // first element to print. Moving front() out of the message would make it run on an empty
        // vector.
        EXPECT_TRUE(made.empty()) << made.front().ToString();
    } else {
        // An ASSERT is needed because the lines below read made[0], which does not exist if no
        // call was made.
        ASSERT_EQ(made.size(), 1u) << "exactly one SDK call";
        EXPECT_EQ(made[0].Key(), c.java);
        EXPECT_EQ(made[0].argTypes, c.argTypes);
        EXPECT_EQ(made[0].args, c.args);
        // A call that threw is recorded too, and the facade then returns its default. In a row
        // such as goToAppStore that default equals the expected false, so the result alone would
        // not reveal the failure.
        EXPECT_FALSE(made[0].failed) << made[0].result;
    }
    // The empty text ties the count to no particular message, so whichever error is logged fails
    // the row.
    EXPECT_EQ(log.Count("", engine::LogKind::Error), 0) << log.All();
}

// Runs the row under two profiles that are not devices and scripts no answers. It is stricter than
// the device test: the record is not filtered, so even looking up an SDK object counts as a call
// and fails the row.
TEST_P(FacadeOffDevice, AnswersItsDefaultWithoutACall) {
    const Case& c = GetParam();
    // Each profile gets its own world and facades, which keeps the calls and stored names of the
    // first round out of the second.
    for (auto profile : {engine::DeviceProfile::Desktop, engine::DeviceProfile::Editor}) {
        // The runtime is there, so a call would be seen: there must be none.
        platform_test::DeviceWorld w(profile);
        Facades facades;
        EXPECT_EQ(c.op(facades), c.off);
        EXPECT_TRUE(w.sdk->Calls().empty()) << w.sdk->Calls().front().ToString();
    }
}

// Combines every row with both profiles, so each row runs as two tests. They share one onDevice
// column, and an operation that has to behave differently on one of the two profiles would no
// longer fit this table.
INSTANTIATE_TEST_SUITE_P(Table, FacadeOperation,
                         ::testing::Combine(::testing::ValuesIn(Cases()),
                                            ::testing::Values(engine::DeviceProfile::Android, engine::DeviceProfile::Ios)),
                         [](const auto& info) {
                             // The row name alone would occur once per profile, and gtest insists
                             // on unique names, so the profile is added after an underscore.
                             return std::get<0>(info.param).name + "_" +
                                    engine::DeviceProfileName(std::get<1>(info.param));
                         });
// The prefix Table can be used again because gtest joins it with the suite name. The row name is
// sufficient here, since the profile is not part of the parameter.
INSTANTIATE_TEST_SUITE_P(Table, FacadeOffDevice, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
