/*
 * Gives C++ callers one shared object through which the SDK's analytics methods are called by
 * their Java names. Call forwards its arguments as they come; SendEventByMap is separate because
 * its map has to be turned into a Java map before it can be sent. The Java object is fetched for
 * each call and not kept.
 */
#pragma once
// The analytics area of the SDK ("com.common.android.analyticscenter.AnalyticsManager").

#include <optional>
#include <string>

#include "platform/AndroidHelper.h"

class KvarAnalyticsAdapter {
public:
    static KvarAnalyticsAdapter& getInstance();

    // The strings go to the Java side as written, so the compiler can't catch a misspelling.
    static constexpr const char* kStartSession = "startSession";
    static constexpr const char* kStartAllSessions = "startAllSessions";
    static constexpr const char* kEndSession = "endSession";
    static constexpr const char* kSendEvent = "sendEvent";
    static constexpr const char* kSendScreenEvent = "sendScreenEvent";
    static constexpr const char* kSendEventByMap = "sendEventByMap";
    static constexpr const char* kSetSubAppName = "setSubAppName";
    static constexpr const char* kSetDebugMode = "setDebugMode";
    static constexpr const char* kGetDebugMode = "getDebugMode";
    static constexpr const char* kSetUserProperties = "setUserProperties";

    template <typename R = void, typename... A>
    engine::JavaResult<R> Call(const char* method, A&&... args) {
        return platform_detail::CallOn<R>(AndroidHelper::getAnalyticsManagerAndroidObject(), method,
                                          std::forward<A>(args)...);
    }
    // A missing map is an error and nothing is sent.
    engine::JavaStatus SendEventByMap(const std::string& eventName, const std::optional<TextMap>& data);

private:
    KvarAnalyticsAdapter() = default;
};
