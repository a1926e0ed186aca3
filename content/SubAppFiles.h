#pragma once
// Rules for sub-app names given by scripts: which names may name files in
// the persistent data folder, the removal of one sub-app's files, and the
// sub-app id the pre-cache analytics carry.

#include <filesystem>
#include <string>
#include <string_view>

class SubAppFiles {
public:
    // A name that stays one file name inside the data folder: not empty, not
    // ".", no "/" or "\", no "..", no control character. Others name no
    // sub-app: "" or "." would make "{app}/" the data folder itself.
    static bool IsSafeAppName(std::string_view app);

    // Removes "{app}.txt", the folders "{app}/" and "{app}raw/" with their
    // content, and the archives "{app}lua.zip", "{app}.zip", "{app}raw.zip";
    // nothing else. Links are removed as links, never followed. An unsafe
    // name, or one whose files are the app's own (the key-value store,
    // "mainapp", "mainappraw"), removes nothing (logged). The name is used
    // as given.
    static void Remove(const std::filesystem::path& dataPath, std::string_view app);

    // "subapp" + the fifth and sixth characters read as a decimal number
    // ("demo07" gives "subapp7", "demo12" "subapp12"). What a shorter name
    // has is used; characters that are no number are used as they are.
    static std::string PrecacheId(std::string_view app);
};
