// Extraction of arbitrary bytes as a content archive: it never crashes, a
// refusal always gives a reason, and nothing ever lands outside the
// destination - the folder beside it keeps exactly its one file, nothing
// below the destination is a link, and no temporary is left behind.

#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "content/ZipExtractor.h"
#include "fuzz/FuzzCheck.h"

namespace {

namespace fs = std::filesystem;

const fs::path& Base() {
    static const fs::path base = [] {
        std::string pattern = (fs::temp_directory_path() / "fuzz-zip-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) __builtin_trap();
        return fs::path(pattern);
    }();
    return base;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fs::path root = Base() / "persistent";
    const fs::path destination = root / "app";
    const fs::path beside = root / "beside";
    const fs::path archive = Base() / "input.zip";
    std::error_code ignored;
    fs::remove_all(root, ignored);
    fs::create_directories(beside);
    std::ofstream(beside / "keep.txt") << "keep";
    std::ofstream(archive, std::ios::binary).write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));

    ZipExtractor::Options options;
    options.archive = archive.string();
    options.destination = destination.string();
    options.roots = {root.string()};
    options.syncFiles = false;
    // Small enough that a bomb ends quickly, large enough for real entries.
    options.limits.maxEntries = 256;
    options.limits.expansionAllowance = 1u << 20;
    options.limits.maxExpansion = 16;
    const ZipExtractor::Result result = ZipExtractor::Extract(options);
    REQUIRE(result.ok || !result.error.empty());
    REQUIRE(result.bytes <= (size * options.limits.maxExpansion) + options.limits.expansionAllowance);

    std::size_t besideCount = 0;
    for (const auto& item : fs::recursive_directory_iterator(beside)) {
        (void)item;
        ++besideCount;
    }
    REQUIRE(besideCount == 1);
    std::size_t topCount = 0;
    for (const auto& item : fs::directory_iterator(root)) {
        REQUIRE(item.path() == destination || item.path() == beside);
        ++topCount;
    }
    REQUIRE(topCount <= 2);
    for (const auto& item : fs::directory_iterator(Base())) {
        REQUIRE(item.path() == root || item.path() == archive);
    }
    if (fs::exists(destination)) {
        for (const auto& item : fs::recursive_directory_iterator(destination)) {
            REQUIRE(!item.is_symlink());
            // Entries may not take the temporaries' names, so any such name is a leftover.
            const std::string name = item.path().filename().string();
            REQUIRE(!(name.rfind(".zx-", 0) == 0 && name.size() >= 9 && name.compare(name.size() - 5, 5, ".part") == 0));
        }
    }
    return 0;
}
