/*
 * Describes the platform facades and the permission flags to the engine's reflector, so that
 * scripts can reach them by name. RegisterPlatformTypes is the way in: it ties each type name to a
 * Reflect function, which lists what the type offers. Most entries point straight at a member
 * function; lambdas stand in where an argument may be nil, where the parameter types are spelt
 * out, or where a missing answer has to become nil. OrNil and its Traits carry the nil handling
 * and must come before the functions that use them.
 */
#include "platform/PlatformReflection.h"

#include "engine/core/Reflector.h"
#include "platform/AdsManagerScript.h"
#include "platform/AnalyticsSDKScript.h"
#include "platform/InternalSDKManagerScript.h"
#include "platform/MoreGameManagerScript.h"
#include "platform/NewsBlastScript.h"
#include "platform/PERMISSION.h"
#include "platform/PluginManager.h"
#include "platform/RateToolScript.h"
#include "platform/RuntimePermissionScript.h"
#include "platform/ShareControllerScript.h"

// A parameter for which a script may pass nil where the operation has a
// meaning for "missing": the album saves' picture (a save without bytes:
// no path and the failure message) and the in-app message's event name
// (no call). Anything else must still be of the parameter's type.
namespace {
// Being a type of its own, the wrapper gets its own Traits, so nil is let through just for the
// parameters declared with it and the conversion of a plain T stays as it is.
template <typename T>
struct OrNil {
    // Value-initialised, so a picture starts as an empty vector and an event name as an empty
    // string.
    T value{};
};
}  // namespace

namespace engine::detail {
// Holds the conversion once for every wrapped T and leaves the real work to Traits<T>. It passes
// itself to ValueTraits as the second argument, so the base knows the derived type at compile
// time.
template <typename T>
struct OrNilTraits : ValueTraits<OrNil<T>, OrNilTraits<T>> {
    // Any kind reaches FromValue, which refuses what is neither nil nor a T.
    static TypeDesc Desc() { return TypeDesc(TypeKind::Value); }
    // Reads a script argument into the wrapper: nil gives an empty value and true, and anything
    // else gets the verdict of T's own conversion.
    static bool FromValue(const Value& v, OrNil<T>& out, std::string& error) {
        if (v.IsNil()) {
            // Assigned even though a new OrNil is already empty, so that nothing left in the
            // caller's object survives a nil.
            out.value = T{};
            return true;
        }
        // A refusal keeps the error text that T's own conversion wrote.
        return Traits<T>::FromValue(v, out.value, error);
    }
    // The way out doesn't mirror the way in: a nil that was read as an empty string goes out as
    // whatever Traits makes of an empty string, since the wrapper doesn't remember that it was
    // nil.
    static Value ToValue(const OrNil<T>& v) { return Traits<T>::ToValue(v.value); }
};
// Traits is specialised for each wrapped type by name, so another OrNil parameter type needs its
// own line here. It has to stand before the first Reflect function that uses the type, because a
// specialisation must be declared before it is first needed.
template <>
struct Traits<OrNil<std::vector<std::uint8_t>>> : OrNilTraits<std::vector<std::uint8_t>> {};
template <>
struct Traits<OrNil<std::string>> : OrNilTraits<std::string> {};
}  // namespace engine::detail

namespace {
using PictureBytes = OrNil<std::vector<std::uint8_t>>;
}  // namespace

using engine::Overload;
using engine::Reflector;
using engine::TypeRegistry;
using engine::Value;

namespace {

using Self = InternalSDKManagerScript;

// The quoted names are what scripts call, so renaming a C++ method leaves scripts working as long
// as the string stays. Parameter types are taken from the member pointers, so changing a signature
// changes what a script must pass. Two entries are lambdas, saveToAlbum and messageTriggerEvent:
// they accept nil through OrNil and hand on the bare value, so a nil picture arrives as an empty
// vector beside the script's own length.
void ReflectInternal(Reflector<Self>& r) {
    r.Constructor<>()
        .Method("setGameObjectNameForInternal", &Self::setGameObjectNameForInternal)
        .Method("popAlertDialog", &Self::popAlertDialog)
        .Method("showNetworkAlert", &Self::showNetworkAlert)
        .Method("checkNetworkAvailable", &Self::checkNetworkAvailable)
        .Method("isTablet", &Self::isTablet)
        .Method("showMoreGames", &Self::showMoreGames)
        .Method("doNewsBlast", &Self::doNewsBlast)
        .Method("refreshDCIM", &Self::refreshDCIM)
        .Method("getSDCardPath", &Self::getSDCardPath)
        .Method("getAppIconPath", &Self::getAppIconPath)
        .Method("getAppName", &Self::getAppName)
        .Method("makeToast", &Self::makeToast)
        .Method("listAssetFiles", &Self::listAssetFiles)
        .Method("saveToAlbum",
                [](Self& s, PictureBytes picture, int length, std::string dir) { s.saveToAlbum(picture.value, length, dir); })
        .Method("densityScale", &Self::densityScale)
        .Method("rateUs", &Self::rateUs)
        .Method("sendEmail", &Self::sendEmail)
        .Method("sendEmailAndFilePic", &Self::sendEmailAndFilePic)
        .Method("endSession", &Self::endSession)
        .Method("showLoadingView", &Self::showLoadingView)
        .Method("removeLoadingView", &Self::removeLoadingView)
        .Method("getUserData", &Self::getUserData)
        .Method("setUserData", &Self::setUserData)
        .Method("dataSyncForAndroid", &Self::dataSyncForAndroid)
        .Method("dataSyncByUserid", &Self::dataSyncByUserid)
        .Method("isAccountAvailable", &Self::isAccountAvailable)
        .Method("getUserID", &Self::getUserID)
        .Method("goAccountSetting", &Self::goAccountSetting)
        .Method("goNetworkSetting", &Self::goNetworkSetting)
        .Method("isSysNotificationEnabled", &Self::isSysNotificationEnabled)
        .Method("isUserNotificationEnabled", &Self::isUserNotificationEnabled)
        .Method("switchNotificationStatus", &Self::switchNotificationStatus)
        .Method("getFreeSpaceSize", &Self::getFreeSpaceSize)
        .Method("openUrlInApp", &Self::openUrlInApp)
        .Method("isTestMode", &Self::isTestMode)
        .Method("startAutoRateUs", &Self::startAutoRateUs)
        .Method("goToNotificationSettings", &Self::goToNotificationSettings)
        .Method("checkVersion", &Self::checkVersion)
        .Method("goToAppStore", &Self::goToAppStore)
        .Method("hasNotch", &Self::hasNotch)
        .Method("RecordCustomException", &Self::RecordCustomException)
        .Method("isInCN", &Self::isInCN)
        .Method("getAppStoreCode", &Self::getAppStoreCode)
        .Method("getAppStoreName", &Self::getAppStoreName)
        .Method("getPrivacyUrl", &Self::getPrivacyUrl)
        .Method("getTermOfUseUrl", &Self::getTermOfUseUrl)
        .Method("getContactUsUrl", &Self::getContactUsUrl)
        .Method("pickImageFromAlbum", &Self::pickImageFromAlbum)
        .Method("getMainAppUrls", &Self::getMainAppUrls)
        .Method("messageTriggerEvent", [](Self& s, OrNil<std::string> eventName) { s.messageTriggerEvent(eventName.value); })
        .Method("getCommonValue", &Self::getCommonValue)
        .Method("getCommonValueByIndex", &Self::getCommonValueByIndex)
        .Method("getCountryCode", &Self::getCountryCode)
        .Method("startToCheckMicrophone", &Self::startToCheckMicrophone)
        .Method("stopCheckingMicrophone", &Self::stopCheckingMicrophone)
        .Method("startToCheckNetwork", &Self::startToCheckNetwork)
        .Method("registerNotification", &Self::registerNotification)
        .Method("setLanguage", &Self::setLanguage)
        .Method("SignInWithApple", &Self::SignInWithApple)
        .Method("SignInWithFacebook", &Self::SignInWithFacebook)
        .Method("SignInWithWeChat", &Self::SignInWithWeChat)
        .Method("OpenStore", &Self::OpenStore)
        .Method("IsSignedIn", &Self::IsSignedIn)
        .Method("IsFinishedSignIn", &Self::IsFinishedSignIn)
        .Method("HasInstalledApp", &Self::HasInstalledApp)
        .Method("OpenApp", &Self::OpenApp);
}

// For ShowAdWithInfo the reflector sees the lambda's parameters, an int and a TextMap, rather than
// those of the member function; the member's answer is returned to the script.
void ReflectAds(Reflector<AdsManagerScript>& r) {
    using A = AdsManagerScript;
    r.Constructor<>()
        .Method("SetGameObjectName", &A::SetGameObjectName)
        .Method("ShowAd", &A::ShowAd)
        .Method("ShowAdWithInfo", [](A& a, int adType, TextMap dic) { return a.ShowAdWithInfo(adType, dic); })
        .Method("RemoveAd", &A::RemoveAd)
        .Method("SetPosition", &A::SetPosition)
        .Method("GetBannerSize", &A::GetBannerSize)
        .Method("VexaIsReady", &A::VexaIsReady)
        .Method("CanShowAdOnResume", &A::CanShowAdOnResume)
        .Method("StartAdsRequests", &A::StartAdsRequests)
        .Method("StopAdsRequests", &A::StopAdsRequests)
        .Method("NotifyToPreloadAds", &A::NotifyToPreloadAds)
        .Method("IsBannerShowing", &A::IsBannerShowing);
}

// SendEvent is registered three times under one name. The member is overloaded, so a bare pointer
// to it would be ambiguous; Overload picks the form by its signature, and the lambda does so by
// its argument types. The forms take two, four and two arguments, so the two short ones differ
// just in the second argument: a text for one, a map for the other.
void ReflectAnalytics(Reflector<AnalyticsSDKScript>& r) {
    using A = AnalyticsSDKScript;
    r.Constructor<>()
        .Method("StartSession", &A::StartSession)
        .Method("StartAllSessions", &A::StartAllSessions)
        .Method("EndSession", &A::EndSession)
        .Method("SendEvent", Overload<void(const std::string&, const std::string&)>(&A::SendEvent))
        .Method("SendEvent", Overload<void(const std::string&, const std::string&, const std::string&, std::int64_t)>(
                                 &A::SendEvent))
        .Method("SendEvent", [](A& a, std::string eventName, TextMap data) { a.SendEvent(eventName, data); })
        .Method("SendScreenEvent", &A::SendScreenEvent)
        .Method("SendSubAppName", &A::SendSubAppName)
        .Method("SetDebugMode", &A::SetDebugMode)
        .Method("GetDebugMode", &A::GetDebugMode)
        .Method("SetUserProperty", &A::SetUserProperty);
}

// Everything but getIconsPath is bound directly; that one is wrapped because its optional list is
// turned into a script Value by hand.
void ReflectMoreGames(Reflector<MoreGameManagerScript>& r) {
    using M = MoreGameManagerScript;
    r.Constructor<>()
        .Method("setGameObjectNameForMGM", &M::setGameObjectNameForMGM)
        // No list reads as nil.
        .Method("getIconsPath",
                [](M& m) -> Value {
                    const auto paths = m.getIconsPath();
                    // Tests for a missing list, not an empty one: a list with no paths goes on and
                    // reaches the script as an empty list.
                    if (!paths) return {};
                    // Makes one Value from each path, in the same order.
                    Value::List list(paths->begin(), paths->end());
                    return Value(std::move(list));
                })
        .Method("getButtonImagePath", &M::getButtonImagePath)
        .Method("getDefaultAppIconPath", &M::getDefaultAppIconPath)
        .Method("getFirstAppIconPath", &M::getFirstAppIconPath)
        .Method("getSmallButtonImagePath", &M::getSmallButtonImagePath)
        .Method("refresh", &M::refresh)
        .Method("show", &M::show)
        .Method("clickedMoreGameButton", &M::clickedMoreGameButton)
        .Method("moreGameIconChanged", &M::moreGameIconChanged);
}

// The ForRT ending is part of the script name; the other facades have setters with their own
// endings, such as ForNB and ForShare.
void ReflectRate(Reflector<RateToolScript>& r) {
    r.Constructor<>()
        .Method("SetGameObjectNameForRT", &RateToolScript::SetGameObjectNameForRT)
        .Method("RateForID", &RateToolScript::RateForID)
        .Method("HasRated", &RateToolScript::HasRated)
        .Method("OpenUrl", &RateToolScript::OpenUrl);
}

// SaveImage takes the path first and then the picture and its length, while saveToAlbum takes the
// picture and length first and the folder last. The picture may be nil here too, and then goes on
// as an empty vector.
void ReflectShare(Reflector<ShareControllerScript>& r) {
    using S = ShareControllerScript;
    r.Constructor<>()
        .Method("SetGameObjectNameForShare", &S::SetGameObjectNameForShare)
        .Method("ShareToAll", &S::ShareToAll)
        .Method("ShareToEmail", &S::ShareToEmail)
        .Method("ShareToFacebook", &S::ShareToFacebook)
        .Method("ShareToTwitter", &S::ShareToTwitter)
        // No path reads as nil.
        .Method("SaveImage", [](S& s, std::string path, PictureBytes picture, int length) -> Value {
            const auto saved = s.SaveImage(path, picture.value, length);
            // The optional is read only when it holds a path, and both arms are written as Value
            // because a conditional needs one common type.
            return saved ? Value(*saved) : Value();
        });
}

// CancelShowNewsBlast has an empty body in C++; the entry lets a script call it, with no effect.
void ReflectNews(Reflector<NewsBlastScript>& r) {
    r.Constructor<>()
        .Method("SetGameObjectNameForNB", &NewsBlastScript::SetGameObjectNameForNB)
        .Method("StartNews", &NewsBlastScript::StartNews)
        .Method("CancelShowNewsBlast", &NewsBlastScript::CancelShowNewsBlast);
}

// No constructor is registered here, unlike the other Reflect functions: a script gets the object
// from the static getInstance and calls the two methods on it.
void ReflectPermission(Reflector<RuntimePermissionScript>& r) {
    using P = RuntimePermissionScript;
    r.StaticMethod("getInstance", &P::getInstance)
        .Method("setGameObjectName", &P::setGameObjectName)
        .Method("requestRuntimePermissions", &P::requestRuntimePermissions);
}

}  // namespace

// Has to run before a script looks up one of these types by name. Each Register call needs the
// class, its script name and the matching Reflect function. The function's Reflector parameter
// must be for the same class, so a new facade needs both a function above and a line here.
void RegisterPlatformTypes() {
    // The plugin manager's types have their own registration function, and this call brings them
    // in with the rest.
    RegisterPluginManagerTypes();
    TypeRegistry::Register<InternalSDKManagerScript>("InternalSDKManagerScript", &ReflectInternal);
    TypeRegistry::Register<AdsManagerScript>("AdsManagerScript", &ReflectAds);
    TypeRegistry::Register<AnalyticsSDKScript>("AnalyticsSDKScript", &ReflectAnalytics);
    TypeRegistry::Register<MoreGameManagerScript>("MoreGameManagerScript", &ReflectMoreGames);
    TypeRegistry::Register<RateToolScript>("RateToolScript", &ReflectRate);
    TypeRegistry::Register<ShareControllerScript>("ShareControllerScript", &ReflectShare);
    TypeRegistry::Register<NewsBlastScript>("NewsBlastScript", &ReflectNews);
    TypeRegistry::Register<RuntimePermissionScript>("RuntimePermissionScript", &ReflectPermission);
    // The names are typed out by hand next to the values, so a flag added to the enum stays
    // unknown to scripts by name until it gets a pair here. Scripts see the same spelling as C++,
    // with the leading k. The pairs carry the enum's own values, so moving a flag to another bit
    // needs no change in this list.
    TypeRegistry::RegisterEnum<PERMISSION>(
        "PERMISSION", {{"kReadCalendar", PERMISSION::kReadCalendar},
                       {"kWriteCalendar", PERMISSION::kWriteCalendar},
                       {"kCamera", PERMISSION::kCamera},
                       {"kReadContacts", PERMISSION::kReadContacts},
                       {"kWriteContacts", PERMISSION::kWriteContacts},
                       {"kGetAccounts", PERMISSION::kGetAccounts},
                       {"kAccessFineLocation", PERMISSION::kAccessFineLocation},
                       {"kAccessCoraseLocation", PERMISSION::kAccessCoraseLocation},
                       {"kRecordAudio", PERMISSION::kRecordAudio},
                       {"kReadPhoneState", PERMISSION::kReadPhoneState},
                       {"kCallPhone", PERMISSION::kCallPhone},
                       {"kReadCallLog", PERMISSION::kReadCallLog},
                       {"kWriteCallLog", PERMISSION::kWriteCallLog},
                       {"kAddVoicemail", PERMISSION::kAddVoicemail},
                       {"kUseSIP", PERMISSION::kUseSIP},
                       {"kProcessOutgoingCalls", PERMISSION::kProcessOutgoingCalls},
                       {"kBodySensors", PERMISSION::kBodySensors},
                       {"kSendSMS", PERMISSION::kSendSMS},
                       {"kReadSMS", PERMISSION::kReadSMS},
                       {"kReceiveSMS", PERMISSION::kReceiveSMS},
                       {"kReceiveWapPush", PERMISSION::kReceiveWapPush},
                       {"kReceiveMMS", PERMISSION::kReceiveMMS},
                       {"kReadExternalStorage", PERMISSION::kReadExternalStorage},
                       {"kWriteExternalStorage", PERMISSION::kWriteExternalStorage}});
}
