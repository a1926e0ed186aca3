#include "app/PackCommand.h"

#include <unistd.h>

#include <cstdio>

#include "app/ContentPacker.h"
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

int PackContent(const PackOptions& options) {
    // A bar redrawn in place on a terminal; plain lines in logs and pipes.
    const bool terminal = ::isatty(::fileno(stdout)) == 1;
    const auto progress = [terminal](std::size_t done, std::size_t total, const std::string& what) {
        if (!terminal) {
            std::printf("[%zu/%zu] %s\n", done, total, what.c_str());
        } else {
            constexpr std::size_t kWidth = 30;
            const std::size_t filled = total ? done * kWidth / total : kWidth;
            std::printf("\r\033[K[%s%s] %zu/%zu %.60s", std::string(filled, '#').c_str(),
                        std::string(kWidth - filled, ' ').c_str(), done, total, what.c_str());
            if (done == total) std::printf("\n");
        }
        std::fflush(stdout);
    };
    const ContentPackResult result = ContentPacker::Pack(options.source, options.out, progress);
    if (!result.ok) {
        if (terminal) std::printf("\n");
        std::fprintf(stderr, "crayonbox pack content: %s\n", result.error.c_str());
        return 1;
    }
    std::printf("packed %zu files of %zu apps into %s/server and %s/package\n", result.files, result.apps,
                options.out.c_str(), options.out.c_str());
    return 0;
}

}  // namespace

int Pack(const PackOptions& options) {
    if (options.kind == "bundles") return PackAssetBundles(options);
    if (options.kind == "content") return PackContent(options);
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
