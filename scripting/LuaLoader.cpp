/*
 * Finds the bytes of a Lua script by its path, in loose files or in asset bundles. ReadFile picks
 * the route by `m_beZip`: search folders in the order they were added, or a bundle whose key comes
 * from the script's folder. A bundle not yet in `m_bundles` is loaded on the first request and
 * kept for later ones. After Dispose, additions are refused and reads give nothing.
 */
#include "scripting/LuaLoader.h"

#include <cctype>
#include <fstream>
#include <iterator>
#include <system_error>

#include "engine/bundle/AssetBundle.h"
#include "engine/log/ModuleLog.h"
#include "engine/platform/Application.h"
#include "resources/Util.h"
#include "shell/AppConst.h"

namespace LuaFramework {

namespace fs = std::filesystem;

namespace {

std::string Lower(std::string_view text) {
    std::string out(text);
    // The cast matters: std::tolower is undefined for negative values, which a plain char can
    // hold.
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

bool IsFile(const std::string& path) {
    // With an error code the check doesn't throw; a path that can't be examined counts as no file.
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

// An empty file gives empty bytes, not nullopt, which is kept for a failed open or read.
std::optional<LuaLoader::Bytes> ReadWhole(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    LuaLoader::Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return bytes;
}

}  // namespace

LuaLoader::LuaLoader() : LuaLoader(AppConst::LuaBundleMode) {}
LuaLoader::LuaLoader(bool bundleMode) : m_beZip(bundleMode) {}
LuaLoader::~LuaLoader() { Dispose(); }

// "UI/Main/Panel" gives "lua_ui_main". A path with no folder, or only a leading slash, gives
// "lua".
std::string LuaLoader::BundleKey(std::string_view scriptPath) {
    const std::size_t slash = scriptPath.rfind('/');
    if (slash == std::string_view::npos || slash == 0) return "lua";
    std::string folder = Lower(scriptPath.substr(0, slash));
    for (char& c : folder)
        if (c == '/') c = '_';
    return "lua_" + folder;
}

// "UI/Main/Panel" and "UI/Main/Panel.lua" both give "Panel.lua.bytes". Case is kept here, unlike
// in the key.
std::string LuaLoader::AssetName(std::string_view scriptPath) {
    const std::size_t slash = scriptPath.rfind('/');
    std::string name(slash == std::string_view::npos ? scriptPath : scriptPath.substr(slash + 1));
    if (!name.ends_with(".lua")) name += ".lua";
    return name + ".bytes";
}

std::string LuaLoader::BundleFile(std::string_view key) { return "lua/" + std::string(key) + ".bndl"; }

// Undoes BundleFile: "lua/lua_ui_main.bndl" becomes "lua_ui_main". Either affix may be absent, so
// a bare key comes back lowercased.
std::string LuaLoader::KeyOfBundleName(std::string_view bundleName) {
    std::string key = Lower(bundleName);
    if (key.starts_with("lua/")) key.erase(0, 4);
    if (key.ends_with(".bndl")) key.erase(key.size() - 5);
    return key;
}

void LuaLoader::AddSearchPath(std::string path) {
    if (m_disposed) {
        engine::ModuleLog::Error("LuaLoader is disposed: search path \"" + path + "\" not added");
        return;
    }
    m_searchPaths.push_back(std::move(path));
}

void LuaLoader::AddBundle(std::string_view bundleName) {
    if (m_disposed) {
        engine::ModuleLog::Error("LuaLoader is disposed: bundle \"" + std::string(bundleName) + "\" not added");
        return;
    }
    const std::string lowered = Lower(bundleName);
    // No separator is added here, so this relies on Util::DataPath() ending in one. This folder
    // wins over the persistent one.
    std::string path = Util::DataPath() + lowered;
    if (!IsFile(path)) {
        path = engine::Application::PersistentDataPath() + "/" + lowered;
        if (!IsFile(path)) return;
    }
    const auto bytes = ReadWhole(path);
    if (!bytes) return;
    auto bundle = engine::AssetBundle::LoadFromMemory(std::move(*bytes), path);
    if (!bundle) return;
    // Reached only after a successful load, so a failed attempt leaves an earlier bundle under the
    // same key in place.
    m_bundles.insert_or_assign(KeyOfBundleName(bundleName), std::move(bundle));
}

std::shared_ptr<engine::AssetBundle> LuaLoader::GetBundle(std::string_view key) const {
    const auto it = m_bundles.find(key);
    return it == m_bundles.end() ? nullptr : it->second;
}

std::optional<LuaLoader::Bytes> LuaLoader::ReadFile(std::string_view fileName) {
    if (m_disposed) {
        engine::ModuleLog::Error("LuaLoader is disposed: cannot read \"" + std::string(fileName) + "\"");
        return std::nullopt;
    }
    if (m_beZip) return ReadZipFile(fileName);
    for (const std::string& folder : m_searchPaths) {
        const fs::path path = fs::path(folder) / std::string(fileName);
        // The first folder that has the file decides, even when reading it fails; later folders
        // are not tried.
        if (IsFile(path.string())) return ReadWhole(path);
    }
    return std::nullopt;
}

std::optional<LuaLoader::Bytes> LuaLoader::ReadFromBundle(std::string_view fileName) const {
    const auto bundle = GetBundle(BundleKey(fileName));
    if (!bundle) return std::nullopt;
    const std::string asset = AssetName(fileName);
    if (!bundle->Contains(asset)) return std::nullopt;
    // Taken and let go: the bundle keeps nothing loaded.
    const auto text = bundle->LoadAsset<engine::TextAsset>(asset);
    if (!text) return std::nullopt;
    return text->Bytes();
}

std::optional<LuaLoader::Bytes> LuaLoader::ReadZipFile(std::string_view fileName) {
    if (m_disposed) return std::nullopt;
    if (auto bytes = ReadFromBundle(fileName)) return bytes;
    // The folder's bundle on demand; a root script's is "lua" like any
    // other key (the same rule as the lookup above).
    const std::string key = BundleKey(fileName);
    // A bundle already present isn't loaded again for a script it lacks; the second lookup then
    // simply finds nothing.
    if (!GetBundle(key)) AddBundle(BundleFile(key));
    return ReadFromBundle(fileName);
}

void LuaLoader::Dispose() {
    // Another holder of this shared cell reads null from here on, before the bundles are unloaded.
    if (m_self) *m_self = nullptr;
    m_self.reset();
    m_searchPaths.clear();
    // The map is emptied before the first Unload, so no lookup can return a bundle being unloaded.
    // A second Dispose, as from the destructor, finds nothing left to do.
    const auto bundles = std::move(m_bundles);
    m_bundles.clear();
    for (const auto& [key, bundle] : bundles) bundle->Unload(true);
    m_disposed = true;
}

}  // namespace LuaFramework
