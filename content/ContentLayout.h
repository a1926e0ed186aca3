#pragma once
// Names of an app's files in the persistent data folder and the two
// "is it installed" tests.

#include <filesystem>
#include <string>
#include <string_view>

class ContentLayout {
public:
    // "{app}.txt", "{app}.zip", "{app}lua.zip", "{app}raw.zip".
    static std::string ListName(std::string_view app) { return std::string(app) + ".txt"; }
    static std::string ArchiveName(std::string_view app) { return std::string(app) + ".zip"; }
    static std::string LuaArchiveName(std::string_view app) { return std::string(app) + "lua.zip"; }
    static std::string RawArchiveName(std::string_view app) { return std::string(app) + "raw.zip"; }
    // A file's temporary copy while it is updated: its path plus "_".
    static std::string TempPath(std::string_view path) { return std::string(path) + "_"; }

    // Foreground: the file "{app}.txt" and the folder "{app}/" both exist.
    static bool IsAppIsInstalled(const std::filesystem::path& dataPath, std::string_view app);
    // Pre-cache: "{app}.txt" exists, and for each kind asked for, the folder
    // of its prefix (relative, ending in "/") followed by the app.
    static bool IsPrecached(const std::filesystem::path& dataPath, std::string_view app, bool assets,
                            std::string_view assetPrefix, bool raw, std::string_view rawPrefix);
};
