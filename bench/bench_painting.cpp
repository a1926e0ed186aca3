// Painting speed through the painters themselves, against the frame budget:
//
// - One frame of a fast stroke: a Drawing call whose segment is 200 canvas
//   pixels long, with a 64-pixel soft brush and drawLerpDamp 0.02 (157
//   stamps), on a 2048 x 2048 scribble canvas; once stamped and once as the
//   vector stroke. Each iteration draws the next segment of a stroke going
//   back and forth across the middle of the canvas, so every frame pays for
//   its full segment.
//
// The reference is the time a 60 fps frame has (1/60 s). Ends with
//   ratio stamped_stroke_vs_60fps, ratio vector_stroke_vs_60fps
// (the frames per second the stroke alone allows, divided by 60).

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "bench/RecordingReporter.h"
#include "engine/platform/Screen.h"
#include "engine/render/Camera.h"
#include "engine/render/Texture2D.h"
#include "painting/PaintingReflection.h"
#include "painting/RenderTexturePainterEx.h"
#include "tests/support/World.h"

namespace {

constexpr int kCanvas = 2048;
constexpr int kBrush = 64;
constexpr float kSegment = 200.0f;
constexpr double kMinTime = 0.3;
constexpr int kRepetitions = 7;

std::shared_ptr<engine::Texture2D> SoftBrush(int size) {
    auto t = std::make_shared<engine::Texture2D>(size, size, engine::TextureFormat::RGBA32, false);
    const float c = size * 0.5f;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const float d = std::hypot(x + 0.5f - c, y + 0.5f - c) / c;
            t->SetPixel(x, y, engine::Color(1, 1, 1, d >= 1 ? 0.0f : 1.0f - d * d));
        }
    t->SetWrapMode(engine::TextureWrapMode::Clamp);
    t->Apply(false);
    return t;
}

// A scribble painter on a canvas the camera sees one pixel to one pixel.
struct StrokeScene {
    explicit StrokeScene(bool vector) {
        RegisterPaintingTypes();
        engine::Screen::SetResolution(kCanvas, kCanvas);
        auto& cameraObject = world.Spawn("Camera");
        camera = &cameraObject.AddComponent<engine::Camera>();
        camera->orthographic = true;
        camera->orthographicSize = kCanvas / 200.0f;
        camera->isMainCamera = true;
        cameraObject.GetTransform().SetPosition({0, 0, -10});
        painter = &world.Spawn("Painter").AddComponent<RenderTexturePainterEx>();
        painter->paintType = RenderTexturePainterEx::PaintType::Scribble;
        painter->useSourceTexSize = false;
        painter->SetCanvasWidth(kCanvas);
        painter->SetCanvasHeight(kCanvas);
        painter->useVectorGraphic = vector;
        painter->penTex = SoftBrush(kBrush);
        painter->drawLerpDamp = 0.02f;
        painter->Init();
    }
    ~StrokeScene() { engine::Screen::Reset(); }

    // Screen position of canvas pixel (x, y).
    engine::Vector3 At(float x, float y) const { return {x, kCanvas - y, 10.0f}; }

    engine::test::World world;
    engine::Camera* camera = nullptr;
    RenderTexturePainterEx* painter = nullptr;
};

void StrokeFrame(benchmark::State& state, bool vector) {
    StrokeScene scene(vector);
    const float y = kCanvas * 0.5f, x0 = kCanvas * 0.5f - kSegment * 0.5f;
    scene.painter->Drawing(scene.At(x0, y), scene.camera);  // starts the stroke
    bool right = true;
    for (auto _ : state) {
        scene.painter->Drawing(scene.At(right ? x0 + kSegment : x0, y), scene.camera);
        right = !right;
    }
    scene.painter->EndDraw();
    state.SetItemsProcessed(state.iterations());
}

void StampedStrokeFrame(benchmark::State& state) { StrokeFrame(state, false); }
void VectorStrokeFrame(benchmark::State& state) { StrokeFrame(state, true); }

BENCHMARK(StampedStrokeFrame)->Unit(benchmark::kMicrosecond)->MinTime(kMinTime)->Repetitions(kRepetitions);
BENCHMARK(VectorStrokeFrame)->Unit(benchmark::kMicrosecond)->MinTime(kMinTime)->Repetitions(kRepetitions);

// Frames per second of `name` (its median, in microseconds per frame) over 60.
void PrintFrameRatio(const RecordingReporter& reporter, const char* ratio, const char* name) {
    const auto it = reporter.medians.find(name);
    if (it == reporter.medians.end() || it->second <= 0) return;
    const double seconds = it->second * 1e-6;
    std::printf("ratio %s %.3f\n", ratio, (1.0 / seconds) / 60.0);
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<char*> args(argv, argv + argc);
    bool interleavingGiven = false;
    for (int i = 1; i < argc; ++i)
        interleavingGiven |= std::strncmp(argv[i], "--benchmark_enable_random_interleaving", 38) == 0;
    static char interleave[] = "--benchmark_enable_random_interleaving=true";
    if (!interleavingGiven) args.insert(args.begin() + 1, interleave);
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    PrintFrameRatio(reporter, "stamped_stroke_vs_60fps", "StampedStrokeFrame");
    PrintFrameRatio(reporter, "vector_stroke_vs_60fps", "VectorStrokeFrame");
    return 0;
}
