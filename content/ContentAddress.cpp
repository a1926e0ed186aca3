/*
 * Builds request addresses as plain text. GetResRootPath yields the version root that callers pass
 * back in as `root`; the address builders join it with an app, path or archive name, run the path
 * through EncodeURL and put the server's base url in front. The base url itself is never encoded,
 * so the "//" after its scheme survives. CacheStamp supplies text that a caller can pass to
 * FileListUrl as its stamp.
 */
#include "content/ContentAddress.h"

#include <cstdio>

#include "engine/platform/Application.h"
#include "shell/AppConst.h"

std::string ContentAddress::ReplaceAll(std::string_view text, std::string_view from, std::string_view to) {
    std::string out;
    // An empty `from` matches at every position without moving `start` forward, so the loop below
    // would never end.
    if (from.empty()) return std::string(text);
    out.reserve(text.size());
    std::size_t start = 0;
    for (std::size_t at = text.find(from); at != std::string_view::npos; at = text.find(from, start)) {
        out.append(text.substr(start, at - start));
        out.append(to);
        // Continues behind the match in the source text, so a `to` that contains `from` is not
        // replaced again.
        start = at + from.size();
    }
    out.append(text.substr(start));
    return out;
}

std::string ContentAddress::GetResRootPath(bool android, bool debugMode, std::int32_t version) {
    std::string root = android ? "android/" : "ios/";
    root += debugMode ? "test/" : "production/";
    root += std::to_string(version);
    root += '/';
    return root;
}

std::string ContentAddress::GetResRootPath(std::int32_t version) {
    return GetResRootPath(engine::Application::Platform() == engine::RuntimePlatform::Android,
                          LuaFramework::AppConst::DebugMode, version);
}

std::string ContentAddress::EncodeURL(const ConfigUrls& server, std::string_view path) {
    std::string collapsed = ReplaceAll(path, "//", "/");
    // An empty slash would delete every separator; such a record means a plain server.
    if (server.slash == "/" || server.slash.empty()) return collapsed;
    // Collapsing has to come first: once "/" has become, say, "%2F", a doubled separator could no
    // longer be found as "//".
    return ReplaceAll(collapsed, "/", server.slash);
}

namespace {

// "?" or "&"-joined query: the server's suffix first, then ours.
std::string Query(const ConfigUrls& server, std::string_view key, std::string_view value) {
    // With suffix "a=1", key "ran" and value "x" the result is "?a=1&ran=x"; without a suffix it
    // is "?ran=x".
    std::string query = "?";
    if (!server.suffix.empty()) {
        query += server.suffix;
        query += '&';
    }
    query += key;
    query += '=';
    query += value;
    return query;
}

}  // namespace

std::string ContentAddress::ProbeUrl(const ConfigUrls& server, std::string_view root, std::string_view app, bool precache) {
    // For root "ios/test/2/", slash "%2F" and app "mainapp" this gives the base url, then
    // "ios%2Ftest%2F2%2F", then "mainapp.zip.txt".
    std::string address = server.url + EncodeURL(server, root);
    address += app;
    address += precache ? ".txt" : ".zip.txt";
    if (!server.suffix.empty()) address += "?" + server.suffix;
    return address;
}

std::string ContentAddress::FileListUrl(const ConfigUrls& server, std::string_view root, std::string_view app,
                                        std::string_view stamp) {
    std::string path(root);
    path += app;
    path += ".txt";
    path += Query(server, "ran", stamp);
    return server.url + EncodeURL(server, path);
}

std::string ContentAddress::ServerPath(std::string_view app, std::string_view path) {
    if (app == MAINAPP) return std::string(path);
    // Can leave a leading "/": "mainappraw/game/a.png" becomes "/game/a.png". Behind root
    // "ios/test/2/" that makes "ios/test/2//game/a.png", which EncodeURL collapses to a single
    // separator.
    return ReplaceAll(path, "mainappraw", "");
}

std::string ContentAddress::FileUrl(const ConfigUrls& server, std::string_view root, std::string_view app,
                                    std::string_view path, std::string_view md5) {
    std::string full(root);
    full += ServerPath(app, path);
    full += Query(server, "ran", md5);
    return server.url + EncodeURL(server, full);
}

std::string ContentAddress::ArchiveUrl(const ConfigUrls& server, std::string_view root, std::string_view archive) {
    std::string address = server.url + EncodeURL(server, std::string(root) + std::string(archive));
    if (!server.suffix.empty()) address += "?" + server.suffix;
    return address;
}

std::string ContentAddress::ArchiveDescriptionUrl(const ConfigUrls& server, std::string_view root,
                                                  std::string_view archive) {
    std::string address = server.url + EncodeURL(server, std::string(root) + std::string(archive)) + ".txt";
    if (!server.suffix.empty()) address += "?" + server.suffix;
    return address;
}

std::string ContentAddress::CacheStamp(const std::tm& local) {
    int hour12 = local.tm_hour % 12;
    // Hours 0 and 12 both leave remainder 0 and are written as 12; hour 13 becomes 01.
    if (hour12 == 0) hour12 = 12;
    char text[32];
    // The modulo holds the year to four digits, so the text stays at fourteen characters and fits
    // the buffer.
    std::snprintf(text, sizeof text, "%04d%02d%02d%02d%02d%02d", (local.tm_year + 1900) % 10000, local.tm_min,
                  local.tm_mday, hour12, local.tm_min, local.tm_sec);
    return text;
}

std::string ContentAddress::CacheStamp() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    // Fills the caller's own struct, unlike std::localtime, whose shared result another thread
    // could overwrite.
    localtime_r(&now, &local);
    return CacheStamp(local);
}
