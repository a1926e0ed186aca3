#include "content/SubAppFiles.h"

#include <charconv>
#include <fstream>
#include <iterator>
#include <system_error>

#include "content/ContentLayout.h"
#include "content/FileList.h"
#include "engine/log/Log.h"

namespace {

// Whether the main app's local list names a file below one of `folders`
// (such as "lua/", where the main app keeps its scripts): a sub-app name
// that collides with it must not take the main app's content away.
bool MainAppUsesFolders(const std::filesystem::path& dataPath, std::initializer_list<std::string> folders) {
    const std::filesystem::path list = dataPath / ContentLayout::ListName("mainapp");
    std::error_code ec;
    if (!std::filesystem::is_regular_file(list, ec)) return false;
    std::ifstream in(list, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (const FileListEntry& entry : FileList::ParseLocal(text)) {
        const std::string path = entry.LocalPath();
        for (const std::string& folder : folders)
            if (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == '/')
                return true;
    }
    return false;
}

}  // namespace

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
    const std::string name(app);
    if (!IsSafeAppName(app) || ownFiles || MainAppUsesFolders(dataPath, {name, name + "raw"})) {
        engine::Log::Warning("AppUpdateAndDownload>> DeleteApp refused the name \"" + name + "\"");
        return;
    }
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
