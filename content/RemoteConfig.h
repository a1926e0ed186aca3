#pragma once
// The two ordered server lists the updaters try: production and test.
// Records come from outside (the native SDK's JSON, the package
// configuration), so reading one never throws and refuses what it cannot use.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "content/ConfigUrls.h"

struct RemoteConfig {
    std::vector<ConfigUrls> urls;       // production
    std::vector<ConfigUrls> test_urls;  // test

    // The list the current mode uses: test_urls in test mode.
    const std::vector<ConfigUrls>& Servers(bool debugMode) const { return debugMode ? test_urls : urls; }

    // JSON text {"urls": [...], "test_urls": [...]}, each server an object
    // with "url", "slash" and "suffix" (texts; "slash" defaults to "/",
    // "suffix" to none). An absent list is empty, and a server without a url
    // is kept as it is (the server check skips it): such a record, read as
    // the SDK sent it, leaves the updaters no server to try. Refused
    // (nullopt, with the reason in `error`): text that is not such an
    // object, or a member of the wrong type.
    static std::optional<RemoteConfig> Parse(std::string_view text, std::string* error = nullptr);
    std::string ToJson() const;

    // The built-in lists, which are settings of the package configuration
    // ("config.json"), not of the code:
    //   "contentServers": { "china": [ ... ], "elsewhere": [ ... ] }
    // each server either a url text or a server object as above. The region's
    // list serves as both urls and test_urls. Absent or unusable settings give
    // an empty record (and, when unusable, a logged error).
    static RemoteConfig BuiltIn(std::string_view configText, bool inChina);

    bool operator==(const RemoteConfig&) const = default;
};
