#include "app/PackCommand.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "app/ContentPacker.h"
#include "resources/BundleManifest.h"
#include "scripting/ScriptBundlePacker.h"

namespace app {
namespace {

namespace fs = std::filesystem;

// Both paths resolved (links and "..") as far as they exist; a trailing "/"
// dropped.
fs::path Resolved(const std::string& path, std::error_code& ec) {
    fs::path resolved = fs::weakly_canonical(fs::absolute(path, ec), ec);
    if (!resolved.has_filename() && resolved.has_parent_path()) resolved = resolved.parent_path();
    return resolved;
}

// Whether `out` is `source` or lies below it. The bundle and content packers
// walk the whole source, so the next pack would take such an output for
// source, and an output file could replace a source file of the same name.
bool OutputInsideSource(const PackOptions& options) {
    std::error_code ec;
    const fs::path source = Resolved(options.source, ec);
    const fs::path out = Resolved(options.out, ec);
    if (ec) return false;  // the packer reports what it cannot reach
    auto s = source.begin();
    for (auto o = out.begin(); s != source.end() && o != out.end(); ++s, ++o)
        if (*s != *o) return false;
    return s == source.end();
}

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
    if (options.kind != "scripts" && OutputInsideSource(options)) {
        std::fprintf(stderr, "crayonbox pack %s: the output folder %s is the source folder %s or inside it\n",
                     options.kind.c_str(), options.out.c_str(), options.source.c_str());
        return 1;
    }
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
