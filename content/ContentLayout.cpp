/*
 * Decides from the disk alone whether an app's content is present: its list file must exist
 * together with the folders asked for. The contents of neither are looked at.
 */
#include "content/ContentLayout.h"

namespace {

bool IsFile(const std::filesystem::path& path) {
    // The error_code overload turns a missing or unreadable path into false instead of an
    // exception.
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec);
}

bool IsFolder(const std::filesystem::path& path) {
    std::error_code ec;
    return std::filesystem::is_directory(path, ec);
}

}  // namespace

bool ContentLayout::IsAppIsInstalled(const std::filesystem::path& dataPath, std::string_view app) {
    if (app.empty()) return false;  // "" would name the data folder itself
    return IsFile(dataPath / ListName(app)) && IsFolder(dataPath / std::string(app));
}

bool ContentLayout::IsPrecached(const std::filesystem::path& dataPath, std::string_view app, bool assets,
                                std::string_view assetPrefix, bool raw, std::string_view rawPrefix) {
    // With neither `assets` nor `raw` set, the list file alone is enough.
    if (app.empty() || !IsFile(dataPath / ListName(app))) return false;
    if (assets && !IsFolder(dataPath / (std::string(assetPrefix) + std::string(app)))) return false;
    if (raw && !IsFolder(dataPath / (std::string(rawPrefix) + std::string(app)))) return false;
    return true;
}
