#pragma once
// The script a simulated SDK answers from (JSON):
//
//   { "strict": false,
//     "calls": { "com.common.android.InternalInterfaceManager.isDebug": false,
//                "com.common.android.ads.AdsManager.showAd": [false, true],
//                "com.common.android.InternalInterfaceManager.isTablet": { "throws": "java.lang.IllegalStateException" } },
//     "after": [ { "when": "com.common.android.utils.TolbSDK.vexaIsReady",
//                  "send": { "to": "[PluginManager]", "method": "OnNetworkIsReady", "arg": "" },
//                  "delayFrames": 3 } ] }
//
// "calls" keys are "<Java class>.<method>". An answer is a JSON value, a
// failure { "throws": "message" }, or a list of them used one per call (the
// last one repeats). "after" posts a callback (an engine message) after the
// call named by "when", every time it is made, or once at start when there
// is no "when"; "delayFrames" frames run before it is delivered (0: the next
// frame). "arg" is a text, or any other JSON value sent as its JSON text.
// A method or class the script does not name answers its result type's
// default (false, 0, null), unless "strict" makes it a missing method.
// The current activity's calls are keyed "android.app.Activity.<method>".

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace engine {

struct SdkAnswer {
    nlohmann::json value;      // when no failure
    std::optional<std::string> failure;
};

struct SdkCallback {
    std::string when;  // "" = once at start
    std::string to;
    std::string method;
    std::string arg;
    int delayFrames = 0;
};

struct SdkScript {
    bool strict = false;
    std::map<std::string, std::vector<SdkAnswer>, std::less<>> calls;
    std::vector<SdkCallback> after;
};

struct SdkScriptParse {
    std::optional<SdkScript> script;
    // "line 3: ..." when refused.
    std::string error;
};

SdkScriptParse ParseSdkScript(std::string_view text);

}  // namespace engine
