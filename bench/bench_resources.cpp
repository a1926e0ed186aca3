// Loading one 1024 x 1024 atlas of 200 sprites through ResManager (a
// Sprites request on its XML description: the direct file reads, the
// pipeline's frame, registry and callbacks included, disposed between runs
// so that every run loads) against the same work done by hand in the same
// process: reading both files, decoding the PNG into a texture and cutting
// the 200 rectangles parsed with pugixml. The ratio is taken from the two
// run in turn (medians), not from the Google Benchmark runs. Ends with
//   ratio atlas_vs_raw <by-hand time / ResManager time; above 1 means ResManager is faster>

#include <benchmark/benchmark.h>
#include <pugixml.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/RecordingReporter.h"
#include "engine/platform/Application.h"
#include "engine/render/Sprite.h"
#include "engine/render/Texture2D.h"
#include "resources/ResManager.h"
#include "tests/support/World.h"

namespace {

namespace fs = std::filesystem;

constexpr int kSize = 1024;
constexpr int kSprites = 200;
constexpr int kCell = 64;

struct Fixture {
    std::unique_ptr<engine::test::World> world = std::make_unique<engine::test::World>();
    fs::path folder = world->DataFolder() / "package";

    Fixture() {
        fs::create_directories(folder / "ui");
        engine::Application::SetStreamingAssetsPath(folder.string());
        // Noise compresses badly, as painted pictures do.
        engine::Texture2D picture(kSize, kSize, engine::TextureFormat::RGBA32, false);
        std::vector<engine::Color32> pixels(static_cast<std::size_t>(kSize * kSize));
        std::mt19937 rng(5);
        for (auto& p : pixels) {
            const auto v = rng();
            p = engine::Color32(v & 0xff, (v >> 8) & 0xff, (v >> 16) & 0x3f, 255);
        }
        picture.SetPixels32(pixels);
        const auto png = picture.EncodeToPNG();
        std::ofstream(folder / "ui" / "atlas.png", std::ios::binary)
            .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
        std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<TextureAtlas imagePath=\"atlas.png\">\n";
        const int perRow = kSize / kCell;
        for (int i = 0; i < kSprites; ++i) {
            xml += "  <SubTexture name=\"ui/sprite" + std::to_string(i) + "\" x=\"" + std::to_string(i % perRow * kCell) +
                   "\" y=\"" + std::to_string(i / perRow * kCell) + "\" width=\"" + std::to_string(kCell - 2) +
                   "\" height=\"" + std::to_string(kCell - 4) + "\"/>\n";
        }
        xml += "</TextureAtlas>\n";
        std::ofstream(folder / "ui" / "atlas.xml") << xml;
    }
};

Fixture& TheFixture() {
    static Fixture fixture;
    return fixture;
}

// One sized read, the fastest way by hand.
std::vector<std::uint8_t> ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(in.tellg()));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return bytes;
}

// The same result by hand: the picture decoded, the rectangles cut with y flipped.
std::size_t RawLoad(const fs::path& folder) {
    const auto xml = ReadAll(folder / "ui" / "atlas.xml");
    auto texture = std::make_shared<engine::Texture2D>(2, 2, engine::TextureFormat::RGBA32, false);
    if (!texture->LoadImage(ReadAll(folder / "ui" / "atlas.png"), true)) return 0;
    pugi::xml_document document;
    if (!document.load_buffer(xml.data(), xml.size())) return 0;
    std::vector<std::shared_ptr<engine::Sprite>> sprites;
    const float height = static_cast<float>(texture->Height());
    for (const pugi::xml_node child : document.child("TextureAtlas").children()) {
        const float x = child.attribute("x").as_float(), y = child.attribute("y").as_float();
        const float w = child.attribute("width").as_float(), h = child.attribute("height").as_float();
        auto sprite = engine::Sprite::Create(texture, engine::Rect(x, height - h - y, w, h), {0.5f, 0.5f}, 100.0f, 1,
                                             engine::SpriteMeshType::FullRect);
        if (sprite) sprite->SetName(child.attribute("name").value());
        sprites.push_back(std::move(sprite));
    }
    return sprites.size();
}

std::size_t ManagerLoad(engine::test::World& world) {
    ResManager& manager = ResManager::Instance();
    manager.debug = false;
    manager.DisposeAll(true);
    auto asset = std::make_shared<ResManager::Asset>("ui/atlas.xml", ResManager::AssetType::Sprites,
                                                     ResManager::AssetPath::StreamingAssets);
    std::size_t count = 0;
    bool done = false;
    manager.LoadAsset(
        asset, [&](const ResManager::AssetPtr& a) { count = a->sprites.size(), done = true; },
        [&](const ResManager::AssetPtr&) { done = true; });
    while (!done) world.RunFrames(1);
    return count;
}

void BM_ResManagerAtlas(benchmark::State& state) {
    Fixture& f = TheFixture();
    for (auto _ : state) {
        if (ManagerLoad(*f.world) != kSprites) state.SkipWithError("ResManager did not load the atlas");
    }
    state.SetItemsProcessed(state.iterations() * kSprites);
}

void BM_RawAtlas(benchmark::State& state) {
    Fixture& f = TheFixture();
    for (auto _ : state) {
        if (RawLoad(f.folder) != kSprites) state.SkipWithError("the atlas did not load by hand");
    }
    state.SetItemsProcessed(state.iterations() * kSprites);
}

BENCHMARK(BM_ResManagerAtlas)->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK(BM_RawAtlas)->Unit(benchmark::kMillisecond)->MinTime(0.5);

// The ratio comes from runs of both sides taken in turn, so that a machine
// busy with other work slows both alike; each side's median.
double InterleavedRatio(int rounds) {
    using Clock = std::chrono::steady_clock;
    Fixture& f = TheFixture();
    std::vector<double> manager, raw;
    for (int i = 0; i < rounds; ++i) {
        auto start = Clock::now();
        ManagerLoad(*f.world);
        manager.push_back(std::chrono::duration<double>(Clock::now() - start).count());
        start = Clock::now();
        RawLoad(f.folder);
        raw.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    }
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    std::printf("interleaved medians over %d rounds: ResManager %.3f ms, by hand %.3f ms\n", rounds,
                median(manager) * 1e3, median(raw) * 1e3);
    return median(raw) / median(manager);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // Both sides must give the same sprites before their speeds mean anything.
    if (ManagerLoad(*TheFixture().world) != kSprites || RawLoad(TheFixture().folder) != kSprites) {
        std::fprintf(stderr, "the atlas does not load the same both ways\n");
        return 1;
    }
    RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    std::printf("ratio atlas_vs_raw %.3f\n", InterleavedRatio(61));
    ResManager::Instance().DisposeAll(true);
    TheFixture().world.reset();
    return 0;
}
