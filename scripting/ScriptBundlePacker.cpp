/*
 * Packs a folder tree of .lua scripts into the bundle files that LuaLoader reads in bundle mode. A
 * first pass lists the scripts and groups them by bundle and asset name; a second reads each group
 * and writes one file for it. All names come from LuaLoader's static functions, so packer and
 * loader agree on where a script is. Listing errors, name clashes and an empty source are reported
 * before anything is written, while a failure in the second pass leaves the bundles already
 * written on disk.
 */
#include "scripting/ScriptBundlePacker.h"

#include <fstream>
#include <iterator>
#include <map>
#include <system_error>

#include "engine/bundle/AssetBundleWriter.h"
#include "scripting/LuaLoader.h"

namespace LuaFramework {

namespace fs = std::filesystem;

ScriptPackResult ScriptBundlePacker::Pack(const fs::path& source, const fs::path& out, const Progress& progress) {
    ScriptPackResult result;
    std::error_code ec;
    if (!fs::is_directory(source, ec)) {
        result.error = "not a folder: " + source.string();
        return result;
    }
    struct Script {
        std::string path;  // relative, "/"-separated
        fs::path file;
    };
    // key -> asset name -> script
    std::map<std::string, std::map<std::string, Script>> bundles;
    // Errors from opening or advancing the iterator land in ec and end the loop; the test after it
    // then rejects the partial listing.
    auto it = fs::recursive_directory_iterator(source, fs::directory_options::none, ec);
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        const fs::directory_entry& entry = *it;
        const std::string name = entry.path().filename().string();
        if (name.starts_with(".")) {
            // Skipping the entry alone would still descend into a hidden folder.
            if (entry.is_directory(ec)) it.disable_recursion_pending();
            continue;
        }
        if (!entry.is_regular_file(ec) || entry.path().extension() != ".lua") continue;
        // BundleKey splits on "/", so the path needs the generic form on every platform.
        // "Comm/Main.lua" gives the key "lua_comm" and the asset "Main.lua.bytes".
        const std::string path = entry.path().lexically_relative(source).generic_string();
        const std::string key = LuaLoader::BundleKey(path);
        const std::string asset = LuaLoader::AssetName(path);
        auto& assets = bundles[key];
        // Different folders can share a key: "Comm/Net/A.lua" and "Comm_Net/A.lua" both become
        // "A.lua.bytes" in "lua_comm_net", where one would hide the other.
        if (const auto clash = assets.find(asset); clash != assets.end()) {
            result.error = "\"" + path + "\" and \"" + clash->second.path + "\" would both be " + asset + " in " +
                           LuaLoader::BundleFile(key);
            return result;
        }
        assets.emplace(asset, Script{path, entry.path()});
    }
    if (ec) {
        result.error = "cannot list " + source.string() + ": " + ec.message();
        return result;
    }
    if (bundles.empty()) {
        result.error = "no .lua scripts under " + source.string();
        return result;
    }

    std::size_t index = 0;
    // Both maps are sorted, so the packing order does not depend on the order in which the file
    // system lists entries.
    for (const auto& [key, assets] : bundles) {
        ++index;
        engine::AssetBundleWriter writer;
        for (const auto& [asset, script] : assets) {
            std::ifstream in(script.file, std::ios::binary);
            std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            std::string error;
            // The iterators read the stream buffer directly and set no stream flags, so this
            // catches a file that failed to open, which would otherwise pass as an empty script.
            if (!in.good() && !in.eof()) error = "cannot read";
            if (error.empty()) writer.Add(asset, engine::AssetKind::Text, std::move(bytes), &error);
            if (!error.empty()) {
                result.error = script.path + ": " + error;
                return result;
            }
        }
        const std::string relative = LuaLoader::BundleFile(key);
        std::string error;
        if (!writer.WriteToFile(out / relative, &error)) {
            result.error = "cannot write " + (out / relative).string() + ": " + error;
            return result;
        }
        // Recorded only after a successful write, in the form LuaLoader::AddBundle takes
        // ("lua/lua_comm.bndl").
        result.bundles.push_back(relative);
        result.scripts += assets.size();
        if (progress)
            progress("[" + std::to_string(index) + "/" + std::to_string(bundles.size()) + "] " + relative + ": " +
                     std::to_string(assets.size()) + (assets.size() == 1 ? " script" : " scripts"));
    }
    result.ok = true;
    return result;
}

}  // namespace LuaFramework
