#pragma once
// The root folder addresses of the resource manager, as the web client reads
// them: the package content folder, the persistent data folder and the
// temporary cache, each as "file://" + folder + "/". Read from Application
// on every call, so a test (or a profile switch) that moves a folder is
// followed at once.

#include <string>

namespace ResourcePaths {

std::string StreamingAssetPath();
std::string PersistentDataPath();
std::string TemporaryCachePath();

// The plain folders, without the scheme and the closing "/".
std::string PersistentDataFolder();
std::string StreamingAssetsFolder();

// Whether a regular file exists at a plain path.
bool FileExists(const std::string& path);

}  // namespace ResourcePaths
