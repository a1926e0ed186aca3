#include "content/SubAppFiles.h"

#include <charconv>
#include <system_error>

#include "content/ContentLayout.h"
#include "engine/log/Log.h"

bool SubAppFiles::IsSafeAppName(std::string_view app) {
    // "" and "." would make "{app}/" the data folder itself.
    if (app.empty() || app == "." || app.find("..") != std::string_view::npos) return false;
    for (const char c : app) {
        if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return false;
    }
    return true;
}

void SubAppFiles::Remove(const std::filesystem::path& dataPath, std::string_view app) {
    // "data.db" would take the key-value store with it as the app's folder;
    // "mainapp" and "mainappraw" the main app's content and, in
    // "mainappraw/", every installed sub-app's files. None names a sub-app.
    const bool ownFiles = ContentLayout::IsKeyValueStore(app) || app == "mainapp" || app == "mainappraw";
    if (!IsSafeAppName(app) || ownFiles) {
        engine::Log::Warning("AppUpdateAndDownload>> DeleteApp refused the name \"" + std::string(app) + "\"");
        return;
    }
    const std::string name(app);
    std::error_code ec;
    // remove and remove_all take a link for a file: a planted link goes, its target stays.
    for (const std::string& file : {ContentLayout::ListName(name), ContentLayout::LuaArchiveName(name),
                                    ContentLayout::ArchiveName(name), ContentLayout::RawArchiveName(name)}) {
        const std::filesystem::path path = dataPath / file;
        if (!std::filesystem::is_directory(std::filesystem::symlink_status(path, ec))) std::filesystem::remove(path, ec);
    }
    for (const std::string& folder : {name, name + "raw"}) std::filesystem::remove_all(dataPath / folder, ec);
}

std::string SubAppFiles::PrecacheId(std::string_view app) {
    const std::string_view digits = app.size() > 4 ? app.substr(4, 2) : std::string_view();
    int value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (!digits.empty() && error == std::errc() && end == digits.data() + digits.size() && value >= 0) {
        return "subapp" + std::to_string(value);
    }
    return "subapp" + std::string(digits);
}
