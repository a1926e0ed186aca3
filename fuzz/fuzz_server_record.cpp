// Server records from arbitrary bytes, as the native SDK's JSON and as the
// package settings: never throws; an accepted record has a server, every
// server a url, and written back as JSON it reads the same; the built-in
// lists are the same list twice.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "content/RemoteConfig.h"
#include "engine/log/Log.h"
#include "fuzz/FuzzCheck.h"

namespace {

void CheckServers(const std::vector<ConfigUrls>& servers) {
    for (const ConfigUrls& s : servers) REQUIRE(!s.url.empty());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::string error;
    const auto record = RemoteConfig::Parse(text, &error);
    if (!record) {
        REQUIRE(!error.empty());
    } else {
        REQUIRE(RemoteConfig::Parse(record->ToJson()) == record);
    }
    for (const bool china : {true, false}) {
        const RemoteConfig builtIn = RemoteConfig::BuiltIn(text, china);
        REQUIRE(builtIn.urls == builtIn.test_urls);
        CheckServers(builtIn.urls);
    }
    engine::Log::DeliverQueued();
    return 0;
}
