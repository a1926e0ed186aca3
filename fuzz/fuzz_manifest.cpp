// BundleManifest::Parse on arbitrary text: either a refusal with a reason,
// or a manifest that writes itself back as JSON which parses to the same
// bundles and dependency lists.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/FuzzCheck.h"
#include "resources/BundleManifest.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::string error;
    const auto manifest = BundleManifest::Parse(text, error);
    if (!manifest) {
        REQUIRE(!error.empty());
        return 0;
    }
    std::string again;
    const auto copy = BundleManifest::Parse(manifest->ToJson(), again);
    REQUIRE(copy);
    REQUIRE(copy->GetAllAssetBundles() == manifest->GetAllAssetBundles());
    for (const auto& name : manifest->GetAllAssetBundles())
        REQUIRE(copy->GetAllDependencies(name) == manifest->GetAllDependencies(name));
    REQUIRE(manifest->GetAllDependencies("\x01 not listed").empty());
    return 0;
}
