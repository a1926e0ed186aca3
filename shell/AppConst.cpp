/*
 * Holds one parsed configuration beside its raw text and answers the configuration getters from
 * that pair. SetConfig replaces both, and several getters return references into this static
 * state, so what a caller holds changes with the next SetConfig or Reset.
 */
#include "shell/AppConst.h"

#include <exception>

#include "engine/log/Log.h"

namespace LuaFramework {

void AppConst::SetConfig(std::string_view text) {
    std::vector<std::string> problems;
    _config = Config::Parse(text, &problems);
    // The temporary is complete before the old text goes, so configText() itself may be passed in.
    _configText = std::string(text);
    for (const std::string& problem : problems) engine::Log::Error("[AppConst] " + problem);
    // Comes before Print so the logged version is the one in force: a prelaunch text with
    // wrapVersion 7 logs and answers 0 in test mode, while configText() still says 7.
    if (_config.prelaunch && IsTestMode()) _config.wrapVersion = 0;
    _config.Print();
}

bool AppConst::IsTestMode() {
    if (!s_testModeQuery) return true;
    try {
        return s_testModeQuery();
    } catch (const std::exception& e) {
        engine::Log::Error(std::string("[AppConst] test mode query failed: ") + e.what());
    } catch (...) {
        engine::Log::Error("[AppConst] test mode query failed");
    }
    // A query that throws counts as no test mode, so the parsed wrapVersion stays.
    return false;
}

bool AppConst::Is64bit() { return sizeof(void*) == 8; }

const std::string& AppConst::getIosLocalPro() { return _config.iosLocalPro; }
const std::string& AppConst::getAndroidLocalPro() { return _config.androidLocalPro; }
const std::optional<std::vector<std::string>>& AppConst::getAllSubAppName() { return _config.subappName; }
const std::optional<std::vector<std::int32_t>>& AppConst::getAllSubAppVersion() { return _config.subappVersion; }

std::int32_t AppConst::getSubAppVersion(std::string_view subappName) {
    if (!_config.subappName) return -1;
    const auto& names = *_config.subappName;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (names[i] != subappName) continue;
        // Names {"a", "b"} with versions {3} give 3 for "a" and -1 for "b".
        if (!_config.subappVersion || i >= _config.subappVersion->size()) return -1;
        return (*_config.subappVersion)[i];
    }
    return -1;
}

const Config& AppConst::config() { return _config; }
const std::string& AppConst::configText() { return _configText; }
std::int32_t AppConst::wrapVersion() { return _config.wrapVersion; }
std::int32_t AppConst::resVersion() { return _config.resVersion; }
bool AppConst::isPrelaunch() { return _config.prelaunch; }

void AppConst::SetTestModeQuery(std::function<bool()> query) { s_testModeQuery = std::move(query); }

void AppConst::Reset() {
    UpdateMode = false;
    DebugMode = true;
    _config = Config{};
    _configText.clear();
    s_testModeQuery = nullptr;
}

}  // namespace LuaFramework
