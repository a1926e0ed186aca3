/*
 * Builds the folder addresses by asking Application again at the time of the call; nothing is
 * cached here.
 */
#include "resources/ResourcePaths.h"

#include <filesystem>
#include <system_error>

#include "engine/platform/Application.h"

namespace ResourcePaths {

std::string StreamingAssetPath() { return "file://" + engine::Application::StreamingAssetsPath() + "/"; }
std::string PersistentDataPath() { return "file://" + engine::Application::PersistentDataPath() + "/"; }
std::string TemporaryCachePath() { return "file://" + engine::Application::TemporaryCachePath() + "/"; }

std::string PersistentDataFolder() { return engine::Application::PersistentDataPath(); }
std::string StreamingAssetsFolder() { return engine::Application::StreamingAssetsPath(); }

bool FileExists(const std::string& path) {
    // With an error code passed in, a missing or unreachable path gives false instead of an
    // exception.
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec);
}

}  // namespace ResourcePaths
