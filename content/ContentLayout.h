#pragma once
// Names of an app's files in the persistent data folder and the two
// "is it installed" tests.

#include <algorithm>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

class ContentLayout {
public:
    // "{app}.txt", "{app}.zip", "{app}lua.zip", "{app}raw.zip".
    static std::string ListName(std::string_view app) { return std::string(app) + ".txt"; }
    static std::string ArchiveName(std::string_view app) { return std::string(app) + ".zip"; }
    static std::string LuaArchiveName(std::string_view app) { return std::string(app) + "lua.zip"; }
    static std::string RawArchiveName(std::string_view app) { return std::string(app) + "raw.zip"; }
    // A file's temporary copy while it is updated: its path plus "_".
    static std::string TempPath(std::string_view path) { return std::string(path) + "_"; }
    // The key-value store "data.db" and its journal files, which share the
    // data folder with the content: no list or archive may name them.
    static const std::vector<std::string>& KeyValueStoreFiles() {
        static const std::vector<std::string> files = {"data.db", "data.db-journal", "data.db-wal", "data.db-shm"};
        return files;
    }
    static bool IsKeyValueStore(std::string_view path) {
        const auto& files = KeyValueStoreFiles();
        return std::find(files.begin(), files.end(), path) != files.end();
    }

    // Foreground: the file "{app}.txt" and the folder "{app}/" both exist.
    static bool IsAppIsInstalled(const std::filesystem::path& dataPath, std::string_view app);
    // Pre-cache: "{app}.txt" exists, and for each kind asked for, the folder
    // of its prefix (relative, ending in "/") followed by the app.
    static bool IsPrecached(const std::filesystem::path& dataPath, std::string_view app, bool assets,
                            std::string_view assetPrefix, bool raw, std::string_view rawPrefix);
};
