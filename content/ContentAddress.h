#pragma once
// Request addresses on a content server: version roots, path encoding and
// the addresses of probes, file lists, listed files and archives. Pure text
// rules; the caller supplies the platform, mode and time.

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

#include "content/ConfigUrls.h"

class ContentAddress {
public:
    static constexpr std::string_view MAINAPP = "mainapp";

    // platform + channel + version + "/": "android/" or "ios/" (every other
    // platform), "test/" or "production/".
    static std::string GetResRootPath(bool android, bool debugMode, std::int32_t version);
    // The same for the running platform and the current mode.
    static std::string GetResRootPath(std::int32_t version);

    // Every "//" becomes "/"; then, unless the server's slash is "/" (or
    // empty), every "/" becomes the slash. Not prefixed with the base url.
    static std::string EncodeURL(const ConfigUrls& server, std::string_view path);

    // Whether the server answers for this app: the archive description of
    // the app (or, for the pre-cache, its list), the root alone encoded.
    static std::string ProbeUrl(const ConfigUrls& server, std::string_view root, std::string_view app, bool precache = false);
    // The app's list, with a cache-defeating stamp (see CacheStamp).
    static std::string FileListUrl(const ConfigUrls& server, std::string_view root, std::string_view app,
                                   std::string_view stamp);
    // One listed file; its digest defeats caches. For every app but the main
    // app, "mainappraw" is removed from the path first.
    static std::string FileUrl(const ConfigUrls& server, std::string_view root, std::string_view app,
                               std::string_view path, std::string_view md5);
    static std::string ArchiveUrl(const ConfigUrls& server, std::string_view root, std::string_view archive);
    static std::string ArchiveDescriptionUrl(const ConfigUrls& server, std::string_view root, std::string_view archive);

    // Where a listed file sits below a version root on the server.
    static std::string ServerPath(std::string_view app, std::string_view path);

    // Fourteen digits from local time: year, minute, day, hour (01-12),
    // minute, second. The second field is the minute, not the month, as the
    // deployed apps send it; the text only has to change between requests.
    static std::string CacheStamp(const std::tm& local);
    static std::string CacheStamp();

    // Every occurrence of `from` replaced, left to right, without rescanning.
    static std::string ReplaceAll(std::string_view text, std::string_view from, std::string_view to);
};
