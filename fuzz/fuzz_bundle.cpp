// The asset bundle reader from arbitrary bytes: it never crashes; a refusal
// always names the bundle and a reason; an accepted bundle lists each of its
// names once, knows each one's kind, and every asset that reads gives the same
// bytes again and survives a round trip through the writer (same names,
// kinds and bytes). Unloading leaves nothing.

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "engine/bundle/AssetBundle.h"
#include "engine/bundle/AssetBundleWriter.h"
#include "engine/log/Log.h"
#include "fuzz/FuzzCheck.h"

namespace {

using engine::AssetBundle;
using engine::AssetBundleWriter;
using engine::AssetKind;
using engine::TextAsset;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string kPrefix = "bundle \"fuzz\": ";
    auto bundle = AssetBundle::LoadFromMemory(std::vector<std::uint8_t>(data, data + size), "fuzz");
    if (!bundle) {
        const std::string& error = AssetBundle::LastOpenError();
        REQUIRE(error.size() > kPrefix.size() && error.compare(0, kPrefix.size(), kPrefix) == 0);
        return 0;
    }
    REQUIRE(AssetBundle::LastOpenError().empty());
    REQUIRE(bundle->IsLoaded());

    const std::vector<std::string> names = bundle->GetAllAssetNames();
    AssetBundleWriter writer;
    std::map<std::string, std::pair<AssetKind, std::vector<std::uint8_t>>> readable;
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::string& name = names[i];
        REQUIRE(!name.empty());
        REQUIRE(i == 0 || names[i - 1] < name);
        REQUIRE(bundle->Contains(name));
        const auto kind = bundle->KindOf(name);
        REQUIRE(kind.has_value());
        const auto text = bundle->LoadAsset<TextAsset>(name);
        const auto bytes = bundle->ReadBytes(name);
        REQUIRE(static_cast<bool>(text) == bytes.has_value());
        if (!text) continue;
        REQUIRE(text->Bytes() == *bytes);
        REQUIRE(bundle->LoadAsset<TextAsset>(name) == text);
        // Names the writer refuses (odd paths) are legal in a table; skip those.
        if (writer.Add(name, *kind, *bytes)) readable[name] = {*kind, *bytes};
    }

    const auto rewritten = writer.ToBytes();
    REQUIRE(rewritten.has_value());
    const auto again = AssetBundle::LoadFromMemory(*rewritten, "again");
    REQUIRE(again);
    REQUIRE(again->GetAllAssetNames().size() == readable.size());
    for (const auto& [name, expected] : readable) {
        REQUIRE(again->KindOf(name) == expected.first);
        const auto text = again->LoadAsset<TextAsset>(name);
        REQUIRE(text && text->Bytes() == expected.second);
    }

    bundle->Unload(true);
    REQUIRE(!bundle->IsLoaded());
    REQUIRE(bundle->GetAllAssetNames().empty());
    return 0;
}
