#include "app/PackCommand.h"

#include <cstdio>

#include "resources/BundleManifest.h"
#include "scripting/ScriptBundlePacker.h"

namespace app {
namespace {

int PackAssetBundles(const PackOptions& options) {
    std::string error;
    PackReport report;
    if (!PackBundles(options.source, options.out, error, &report)) {
        std::fprintf(stderr, "crayonbox pack bundles: %s\n", error.c_str());
        return 1;
    }
    std::printf("crayonbox pack bundles: %zu bundles, %zu manifests written to %s\n", report.bundles,
                report.manifests, options.out.c_str());
    return 0;
}

}  // namespace

int Pack(const PackOptions& options) {
    if (options.kind == "bundles") return PackAssetBundles(options);
    const auto result = LuaFramework::ScriptBundlePacker::Pack(options.source, options.out, [](const std::string& line) {
        std::printf("%s\n", line.c_str());
        std::fflush(stdout);
    });
    if (!result.ok) {
        std::fprintf(stderr, "crayonbox pack scripts: %s\n", result.error.c_str());
        return 1;
    }
    std::printf("packed %zu scripts into %zu bundles under %s\n", result.scripts, result.bundles.size(),
                options.out.c_str());
    return 0;
}

}  // namespace app
