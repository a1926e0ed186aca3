#include "app/PlatformHooks.h"

#include <optional>

#include "engine/log/Log.h"
#include "platform/AnalyticsSDKScript.h"
#include "platform/AndroidHelper.h"
#include "platform/InternalSDKManagerScript.h"
#include "resources/Util.h"
#include "shell/AppConst.h"

namespace app {

void InstallPlatformHooks() {
    // Whether a prelaunch build updates from version 0 is the internal SDK's
    // test mode (off the device its facade answers true).
    LuaFramework::AppConst::SetTestModeQuery([] { return InternalSDKManagerScript().isTestMode(); });

    // The facades keep no state of their own, so a fresh one per call does.
    LuaFramework::Util::SetAnalytics(
        {[](const std::string& action, const std::string& label) { AnalyticsSDKScript().SendEvent(action, label); },
         [](const std::string& eventName, const std::map<std::string, std::string>& data) {
             AnalyticsSDKScript().SendEvent(eventName, std::optional<TextMap>(data));
         }});
    LuaFramework::Util::SetActivityCall([](const std::string& method, bool value) {
        const auto status = platform_detail::CallOn<void>(AndroidHelper::getObj(), method.c_str(), value);
        if (!status.Ok()) engine::Log::Error("Util." + method + " failed: " + status.Error());
    });
}

}  // namespace app
