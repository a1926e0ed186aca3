#pragma once
// The script loader of the Lua host: every script the runtime reads (the
// start script, `require`, DoFile) comes through ReadFile.
//
// In bundle mode scripts are text assets inside script bundles: the script
// "Comm/Main.lua" is the asset "Main.lua.bytes" of the bundle with key
// "lua_comm", stored as "lua/lua_comm.bndl" under the script root. A path
// with no folder ("Boot.lua") belongs to the bundle "lua". Bundles not added
// at start are added the first time one of their scripts is read. Outside
// bundle mode (development) scripts are plain files under the search paths.
//
// Dispose() forgets the search paths and unloads every bundle with what was
// loaded from it, so a new loader can load the same files again.

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct lua_State;

namespace engine {
class AssetBundle;
class LuaState;
}

namespace LuaFramework {

class LuaLoader {
public:
    using Bytes = std::vector<std::uint8_t>;

    // Bundle mode from AppConst.LuaBundleMode.
    LuaLoader();
    explicit LuaLoader(bool bundleMode);
    ~LuaLoader();
    LuaLoader(const LuaLoader&) = delete;
    LuaLoader& operator=(const LuaLoader&) = delete;

    // The bundle key of a script path: "lua" when no "/" follows its first
    // character, else "lua_" + its folder, lower-cased, "/" turned to "_".
    static std::string BundleKey(std::string_view scriptPath);
    // The script's asset name: its file part, ".lua" added unless it ends
    // so, then ".bytes" ("Main.lua.bytes").
    static std::string AssetName(std::string_view scriptPath);
    // "lua/" + key + ".bndl", relative to the script root.
    static std::string BundleFile(std::string_view key);
    // The key a bundle file name is stored under: without its leading
    // "lua/" and one trailing ".bndl", lower-cased, so that a folder named
    // like "a.bndl" keeps its key "lua_a.bndl".
    static std::string KeyOfBundleName(std::string_view bundleName);

    bool beZip() const { return m_beZip; }
    const std::vector<std::string>& SearchPaths() const { return m_searchPaths; }
    void AddSearchPath(std::string path);

    // Loads one script bundle ("lua/lua_comm.bndl"): under the script root
    // (Util.DataPath), else under the persistent data folder. A bundle file
    // found in neither place, or not a bundle, adds nothing.
    void AddBundle(std::string_view bundleName);
    // The bundle stored under a key, or null.
    std::shared_ptr<engine::AssetBundle> GetBundle(std::string_view key) const;
    std::size_t BundleCount() const { return m_bundles.size(); }

    // The runtime's entry for reading a script: ReadZipFile in bundle
    // mode, else the first search path holding the file.
    std::optional<Bytes> ReadFile(std::string_view fileName);
    // A script from the loaded bundles, loading its folder's bundle on demand.
    std::optional<Bytes> ReadZipFile(std::string_view fileName);

    // Makes this loader the one `require` reads through in `state` (one
    // searcher ahead of Lua's own file searchers). The loader must outlive
    // the state or be disposed with it.
    void Install(engine::LuaState& state);

    void Dispose();
    bool IsDisposed() const { return m_disposed; }

private:
    std::optional<Bytes> ReadFromBundle(std::string_view fileName) const;

    bool m_beZip;
    bool m_disposed = false;
    std::vector<std::string> m_searchPaths;
    std::map<std::string, std::shared_ptr<engine::AssetBundle>, std::less<>> m_bundles;
    // Set by Install: a token the searcher checks, so a searcher left in a
    // state never reaches a loader that is gone.
    std::shared_ptr<LuaLoader*> m_self;
};

namespace detail {
enum class ChunkStatus { Loaded, Missing, Broken };
// Reads `fileName` through the loader and pushes it as a function (Loaded),
// or pushes the message why not: no such script (Missing), or a syntax error
// (Broken). The chunk is named "@" + fileName, so errors name the script.
ChunkStatus PushScriptChunk(lua_State* L, LuaLoader& loader, std::string_view fileName);
// "Comm.Util" and "Comm/Util.lua" are the script "Comm/Util.lua".
std::string ModuleScriptPath(std::string_view moduleName);
}  // namespace detail

}  // namespace LuaFramework
