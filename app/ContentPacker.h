#pragma once
// Builds content from a source folder:
//   SRC/config.json     the build configuration (wrapVersion, resVersion,
//                       subappName, subappVersion, contentServers)
//   SRC/mainapp/        the main app's files, at their paths below the
//                       persistent data folder ("lua/...", "mainappraw/...")
//   SRC/<app>/          each sub-app the configuration names, likewise
// into
//   OUT/package/        the package content folder: config.json, mainapp.txt,
//                       lua.zip ("lua/" files), mainappraw.zip ("mainappraw/"
//                       files), mainapp.zip (the rest); paths as in the list
//   OUT/server/         android|ios / test|production / <version> / per app:
//                       {app}.txt, each listed file at its server path,
//                       {app}.zip, {app}lua.zip, {app}raw.zip and their
//                       descriptions (.txt)
// The main app's version is wrapVersion, a sub-app's its configured version.
// A sub-app's {app}.zip holds its "mainappraw/" files relative to that folder
// (where the installer extracts it), {app}lua.zip its "lua/" files and
// {app}raw.zip the others, both relative to the persistent data folder.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>

namespace app {

struct ContentPackResult {
    bool ok = false;
    std::string error;  // when !ok
    std::size_t apps = 0;
    std::size_t files = 0;
};

class ContentPacker {
public:
    // Called after each step: steps done, steps in all, what was done.
    using Progress = std::function<void(std::size_t done, std::size_t total, const std::string& what)>;

    static ContentPackResult Pack(const std::filesystem::path& source, const std::filesystem::path& out,
                                  const Progress& progress = {});
};

}  // namespace app
