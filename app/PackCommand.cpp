#include "app/PackCommand.h"

#include <cstdio>

#include "scripting/ScriptBundlePacker.h"

namespace app {

int Pack(const PackOptions& options) {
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
