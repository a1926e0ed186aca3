#pragma once
// A small content source - the main app at wrapVersion 4 and the sub-app
// demo07 at version 5, scripts, pictures and raw assets - packed with the
// packer of `crayonbox pack content` into a server tree and a package
// folder. `generation` changes some files and adds one, so two generations
// make an old and a new content state.

#include <stdlib.h>

#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>

#include "app/ContentPacker.h"
#include "tests/support/TempDir.h"

namespace contenttest {

struct PackedTree {
    bool ok = false;
    std::string error;
    std::filesystem::path source, server, package;
    // The main app's version root below `server`: "android/production/4/".
    std::string root = "android/production/4/";
    std::string subRoot = "android/production/5/";
};

inline std::string Noise(std::size_t size, unsigned seed) {
    std::mt19937 rng(seed);
    std::string data(size, '\0');
    for (char& c : data) c = static_cast<char>(rng() & 0xff);
    return data;
}

inline void WriteSampleSource(const std::filesystem::path& source, int generation) {
    using engine::test::WriteFile;
    WriteFile(source / "config.json",
              R"({"wrapVersion":4,"resVersion":1,"subappName":["demo07"],"subappVersion":[5]})");
    const std::string g = std::to_string(generation);
    const auto main = source / "mainapp";
    WriteFile(main / "lua/Comm/Main.lua", "function Main() print('generation " + g + "') end\n");
    WriteFile(main / "lua/Comm/Util.lua", "return {}\n");
    WriteFile(main / "mainappraw/pic/cover.png", Noise(300 * 1024, 1));
    WriteFile(main / "mainappraw/pic/page.png", Noise(180 * 1024 + generation, 2 + generation));
    WriteFile(main / "mainapp/mainapp_launchpage_assets.bndl", Noise(64 * 1024, 10 + generation));
    if (generation > 1) WriteFile(main / "mainappraw/pic/new.png", Noise(40 * 1024, 20));
    const auto sub = source / "demo07";
    WriteFile(sub / "lua/demo07/Game.lua", "return 'demo07 " + g + "'\n");
    for (int i = 0; i < 12; ++i)
        WriteFile(sub / ("mainappraw/demo07/pic" + std::to_string(i) + ".png"),
                  Noise(20 * 1024 + i * 997, 100 + i + (i % 3 == 0 ? generation * 50 : 0)));
    WriteFile(sub / "demo07/demo07_assets.bndl", Noise(50 * 1024, 200 + generation));
}

inline PackedTree PackSampleTree(const std::filesystem::path& folder, int generation = 1) {
    PackedTree tree;
    tree.source = folder / "source";
    tree.server = folder / "out/server";
    tree.package = folder / "out/package";
    WriteSampleSource(tree.source, generation);
    const app::ContentPackResult result = app::ContentPacker::Pack(tree.source, folder / "out");
    tree.ok = result.ok;
    tree.error = result.error;
    return tree;
}

// A fresh folder inside the test's build folder, removed with everything in
// it afterwards (the nginx configuration and logs live there while it runs).
class BuildFolderTemp {
public:
    explicit BuildFolderTemp(const std::string& prefix) {
        std::string pattern = (std::filesystem::path(CRAYON_TEST_BINARY_DIR) / (prefix + "-XXXXXX")).string();
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot create a folder in the build folder");
        m_path = pattern;
    }
    ~BuildFolderTemp() {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    BuildFolderTemp(const BuildFolderTemp&) = delete;
    BuildFolderTemp& operator=(const BuildFolderTemp&) = delete;
    const std::filesystem::path& Path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

}  // namespace contenttest
