#pragma once
// The analytics facade: sessions, events, screens, user properties. It
// registers no callback receiver.

#include <cstdint>
#include <optional>
#include <string>

#include "engine/core/Asset.h"
#include "platform/AndroidHelper.h"

// Bits of StartSession's `types`, passed on unchanged.
enum AnalyticsType : int {
    AT_UNKNOWN = 0,
    AT_FLURRY = 1,
    AT_NATIVE = 2,
    AT_GOOGLE = 4,
    AT_QUANTCAST = 8,
};

class AnalyticsSDKScript : public engine::Asset {
public:
    AnalyticsSDKScript() : engine::Asset("AnalyticsSDKScript") {}

    void StartSession(int types);
    void StartAllSessions();
    void EndSession();
    void SendEvent(const std::string& action, const std::string& label);
    void SendEvent(const std::string& category, const std::string& action, const std::string& label,
                   std::int64_t value);
    // On the device a missing map is an error: logged, nothing sent.
    void SendEvent(const std::string& eventName, const std::optional<TextMap>& data);
    void SendScreenEvent(const std::string& screenName);
    void SendSubAppName(const std::string& name);
    void SetDebugMode(bool bIsDebug);
    bool GetDebugMode();
    void SetUserProperty(const std::string& key, const std::string& value);
};
