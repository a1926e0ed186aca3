#pragma once
// Packs a folder of Lua scripts into script bundles: every ".lua" file
// under the folder (names starting with "." skipped) goes, as the text asset
// LuaLoader::AssetName of its path, into the bundle of its
// LuaLoader::BundleKey, written to OUT/lua/<key>.bndl. One progress line per
// bundle written.

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace LuaFramework {

struct ScriptPackResult {
    bool ok = false;
    std::string error;                 // set when !ok
    std::vector<std::string> bundles;  // written, relative to OUT ("lua/lua_comm.bndl"), sorted
    std::size_t scripts = 0;
};

class ScriptBundlePacker {
public:
    using Progress = std::function<void(const std::string& line)>;
    // Fails when the source is no folder, holds no script, two scripts
    // would be the same asset of one bundle ("Comm/A.lua" and "comm/A.lua"),
    // or a bundle cannot be written (bundles written before stay).
    static ScriptPackResult Pack(const std::filesystem::path& source, const std::filesystem::path& out,
                                 const Progress& progress = {});
};

}  // namespace LuaFramework
