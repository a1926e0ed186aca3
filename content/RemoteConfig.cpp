/*
 * Reads server lists from JSON and writes them back. Parse and BuiltIn both go through ReadList,
 * which calls ReadServer for each item; the first bad item fails the whole list, and its reason
 * travels back through `error`. `allowText` tells the two sources apart: BuiltIn passes true,
 * which admits bare url texts and demands a url.
 */
#include "content/RemoteConfig.h"

#include <nlohmann/json.hpp>

#include "engine/log/Log.h"

namespace {

using nlohmann::json;

bool Fail(std::string* error, std::string reason) {
    if (error) *error = std::move(reason);
    return false;
}

// A server is an object, or (in the package settings only) a bare url text.
bool ReadServer(const json& value, bool allowText, ConfigUrls& out, std::string* error) {
    if (allowText && value.is_string()) {
        out = ConfigUrls{value.get<std::string>(), "/", {}};
        if (out.url.empty()) return Fail(error, "a server has an empty url");
        return true;
    }
    if (!value.is_object()) return Fail(error, "a server is not an object");
    auto text = [&](const char* key, std::string& field) {
        const auto it = value.find(key);
        // An absent key keeps the default set by ConfigUrls{}; a key present with null is no
        // string and is refused.
        if (it == value.end()) return true;
        if (!it->is_string()) return Fail(error, std::string("a server's \"") + key + "\" is not a text");
        field = it->get<std::string>();
        return true;
    };
    out = ConfigUrls{};
    if (!text("url", out.url) || !text("slash", out.slash) || !text("suffix", out.suffix)) return false;
    // A record without a url stays in the SDK's list (the server check skips
    // it); the package settings name real servers only.
    if (out.url.empty() && allowText) return Fail(error, "a server has no url");
    return true;
}

bool ReadList(const json& object, const char* key, bool allowText, std::vector<ConfigUrls>& out,
              std::string* error) {
    out.clear();
    const auto it = object.find(key);
    if (it == object.end()) return true;
    if (!it->is_array()) return Fail(error, std::string("\"") + key + "\" is not a list");
    for (const json& item : *it) {
        ConfigUrls server;
        // On failure `out` still holds the servers read before the bad one; both callers then
        // discard the whole config.
        if (!ReadServer(item, allowText, server, error)) return false;
        out.push_back(std::move(server));
    }
    return true;
}

}  // namespace

std::optional<RemoteConfig> RemoteConfig::Parse(std::string_view text, std::string* error) {
    // With exceptions off, malformed text comes back as a discarded value instead of throwing.
    const json root = json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (root.is_discarded() || !root.is_object()) {
        Fail(error, "not a JSON object");
        return std::nullopt;
    }
    RemoteConfig config;
    if (!ReadList(root, "urls", false, config.urls, error) || !ReadList(root, "test_urls", false, config.test_urls, error))
        return std::nullopt;
    return config;
}

std::string RemoteConfig::ToJson() const {
    auto list = [](const std::vector<ConfigUrls>& servers) {
        json array = json::array();
        for (const ConfigUrls& s : servers) array.push_back({{"url", s.url}, {"slash", s.slash}, {"suffix", s.suffix}});
        return array;
    };
    return json{{"urls", list(urls)}, {"test_urls", list(test_urls)}}.dump();
}

RemoteConfig RemoteConfig::BuiltIn(std::string_view configText, bool inChina) {
    const json root = json::parse(configText, nullptr, false);
    if (root.is_discarded() || !root.is_object()) return {};
    const auto servers = root.find("contentServers");
    // Absent settings return silently; only unusable ones reach the log below.
    if (servers == root.end()) return {};
    // Preset for the case where ReadList is not reached; a refusal inside it overwrites this text.
    // A missing region key is no refusal: it gives empty lists.
    std::string error = "\"contentServers\" is not an object";
    RemoteConfig config;
    if (servers->is_object() && ReadList(*servers, inChina ? "china" : "elsewhere", true, config.urls, &error)) {
        config.test_urls = config.urls;
        return config;
    }
    engine::Log::Error("AppUpdateAndDownload>> contentServers: " + error);
    return {};
}
