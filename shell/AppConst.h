#pragma once
// The application's constants, its two run-time mode flags and the current
// build configuration. Static state, used from the main thread; scripts
// read every member and may change UpdateMode and DebugMode.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/Config.h"

namespace LuaFramework {

class AppConst {
public:
    static constexpr std::string_view appKey = "com.qrt.mainapp";
    static constexpr std::string_view LuaTempDir = "tempDir";
    static constexpr std::string_view ExtName = ".bndl";
    static constexpr std::string_view AssetDir = "StreamingAssets";
    // Scripts are loaded as source, from script bundles.
    static constexpr bool LuaByteMode = false;
    static constexpr bool LuaBundleMode = true;

    // Content updating allowed; the launch turns it on.
    static inline bool UpdateMode = false;
    // Test mode; the launch sets it from the internal SDK.
    static inline bool DebugMode = true;

    // Parses `text` and makes it the current configuration as a whole; a
    // prelaunch build in test mode updates from version 0. Problems in the
    // text are logged as errors and leave those fields at their defaults.
    // Finally logs the configuration.
    static void SetConfig(std::string_view text);

    static bool Is64bit();
    static const std::string& getIosLocalPro();
    static const std::string& getAndroidLocalPro();
    static const std::optional<std::vector<std::string>>& getAllSubAppName();
    static const std::optional<std::vector<std::int32_t>>& getAllSubAppVersion();
    // The version at the index of the first name equal to `subappName`; -1
    // when no name matches or the versions list has no entry at that index.
    static std::int32_t getSubAppVersion(std::string_view subappName);

    static const Config& config();
    // The text SetConfig was last given: settings that other subsystems
    // read themselves (the built-in content servers) stay in it.
    static const std::string& configText();
    static std::int32_t wrapVersion();
    static std::int32_t resVersion();
    static bool isPrelaunch();

    // Where SetConfig asks whether the internal SDK runs in test mode. The
    // platform layer installs its facade's query; until then the answer is
    // the facade's off-device one (true). An empty function restores that.
    static void SetTestModeQuery(std::function<bool()> query);

    // Back to the state of first use (flags, default configuration, query).
    static void Reset();

private:
    static bool IsTestMode();

    static inline Config _config;
    static inline std::string _configText;
    static inline std::function<bool()> s_testModeQuery;
};

}  // namespace LuaFramework
