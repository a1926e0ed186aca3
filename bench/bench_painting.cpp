// Painting speed through the painters themselves, against the frame budget:
//
// - One frame of a fast stroke: a Drawing call whose segment is 200 canvas
//   pixels long, with a 64-pixel soft brush and drawLerpDamp 0.02 (157
//   stamps), on a 2048 x 2048 scribble canvas; once stamped and once as the
//   vector stroke. Each iteration draws the next segment of a stroke going
//   back and forth across the middle of the canvas, so every frame pays for
//   its full segment.
//
// - Coverage: a picture of 1,000,000 check points (a 1000 x 1000 grid, one
//   point every 4 pixels) under a 16-pixel brush. One iteration is a stroke
//   of ten touches across the picture and the same stroke in reverse, which
//   brings the points back, so every iteration sees the same picture. It
//   runs once through PaintCompleteCheckerEx (points indexed by grid cells)
//   and once as the plain list scan that the checker's results must equal:
//   every brush centre scans the whole list in order. Both are checked to
//   leave the same lists before anything is timed.
//
// The strokes' reference is the time a 60 fps frame has (1/60 s); the
// checker's is the plain scan in the same run. Ends with
//   ratio stamped_stroke_vs_60fps, ratio vector_stroke_vs_60fps
// (the frames per second the stroke alone allows, divided by 60) and
//   ratio checker_vs_scan (scan time / checker time).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "bench/RecordingReporter.h"
#include "engine/core/Transform.h"
#include "engine/platform/Screen.h"
#include "engine/render/Camera.h"
#include "engine/render/Texture2D.h"
#include "painting/PaintCompleteCheckerEx.h"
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

// ---- Coverage -------------------------------------------------------------

using engine::Vector2;
using engine::Vector3;

constexpr int kSide = 1000;        // points per row and column
constexpr float kSpacing = 0.04f;  // 4 pixels at 100 pixels per unit
constexpr int kPen = 16;
constexpr int kTouches = 10;

// The checker's algorithm on plain lists, scanned front to back.
struct PlainChecker {
    std::vector<Vector2> uncovered, covered;
    Vector2 lerp;
    bool down = false;
    Vector2 prev;

    void Move(Vector2 c, bool reverse) {
        const float r = 0.75f * std::min(lerp.x, lerp.y);
        std::vector<Vector2>& from = reverse ? covered : uncovered;
        std::vector<Vector2>& to = reverse ? uncovered : covered;
        std::size_t out = 0;
        const std::size_t n = from.size();
        for (std::size_t i = 0; i < n; ++i) {
            const Vector2 p = from[i];
            if (Vector2::Distance(p, c) < r) to.push_back(p);
            else from[out++] = p;
        }
        from.resize(out);
    }
    void Drawing(Vector2 current, bool reverse) {
        if (!down) down = true, prev = current;
        const float d = Vector2::Distance(prev, current);
        const float step = std::min(lerp.x, lerp.y);
        if (d > 0.0f)
            for (int i = 0;; ++i) {
                const float s = static_cast<float>(i) * step;
                if (!(s < d)) break;
                Move(prev + (current - prev) * (s / d), reverse);
            }
        prev = current;
    }
};

struct Fixture {
    std::unique_ptr<engine::test::World> world;
    engine::Camera* camera = nullptr;
    PaintCompleteCheckerEx* checker = nullptr;
    PlainChecker plain;
    std::vector<Vector3> stroke;  // screen positions

    Fixture() {
        world = std::make_unique<engine::test::World>();
        engine::Screen::SetResolution(4000, 4000);
        auto& cam = world->Spawn("Main Camera");
        cam.GetTransform().SetPosition({0, 0, -10});
        camera = &cam.AddComponent<engine::Camera>();
        camera->orthographic = true;
        camera->orthographicSize = 20.0f;  // 100 pixels per unit
        camera->isMainCamera = true;
        auto& obj = world->Spawn("Picture");
        auto& painter = obj.AddComponent<RenderTexturePainterEx>();
        painter.penTex = std::make_shared<engine::Texture2D>(kPen, kPen, engine::TextureFormat::RGBA32, false);
        checker = &obj.AddComponent<PaintCompleteCheckerEx>();
        world->RunFrames(1);
        std::vector<Vector2> points;
        points.reserve(static_cast<std::size_t>(kSide) * kSide);
        for (int y = 0; y < kSide; ++y)
            for (int x = 0; x < kSide; ++x)
                points.push_back({(x - kSide / 2) * kSpacing, (y - kSide / 2) * kSpacing});
        checker->checkData = std::make_shared<ScribbleCheckData>();
        checker->checkData->SetCheckPoints(points);
        checker->Reset();
        plain.uncovered = points;
        plain.lerp = checker->LerpSize();
        // A diagonal stroke of ten touches, about 2.5 units long.
        for (int i = 0; i < kTouches; ++i)
            stroke.push_back({2000.0f - 900.0f + i * 20.0f, 2000.0f - 400.0f + i * 15.0f, 10.0f});
    }
    ~Fixture() {
        world.reset();
        engine::Screen::Reset();
    }
    Vector2 Local(Vector3 screen) const {
        const Vector3 w = camera->ScreenToWorldPoint(screen);
        return {w.x, w.y};
    }
    void CheckerPass() {
        for (bool reverse : {false, true}) {
            for (const Vector3& p : stroke) checker->Drawing(p, camera, reverse);
            checker->EndDraw();
        }
    }
    void PlainPass() {
        for (bool reverse : {false, true}) {
            for (const Vector3& p : stroke) plain.Drawing(Local(p), reverse);
            plain.down = false;
        }
    }
};

// Both sides must leave the same lists, in the same order, before their
// speeds mean anything: the forward half, then the reverse.
bool CheckerAgreesWithScan() {
    Fixture f;
    for (const Vector3& p : f.stroke) f.checker->Drawing(p, f.camera, false);
    f.checker->EndDraw();
    for (const Vector3& p : f.stroke) f.plain.Drawing(f.Local(p), false);
    f.plain.down = false;
    const std::size_t coveredByStroke = f.plain.covered.size();
    const bool forwardSame = f.checker->UncoveredPoints() == f.plain.uncovered &&
                             f.checker->CoveredPoints() == f.plain.covered && coveredByStroke > 0;
    for (const Vector3& p : f.stroke) f.checker->Drawing(p, f.camera, true);
    f.checker->EndDraw();
    for (const Vector3& p : f.stroke) f.plain.Drawing(f.Local(p), true);
    f.plain.down = false;
    std::printf("check points %zu, covered by one stroke %zu\n", f.plain.uncovered.size(), coveredByStroke);
    return forwardSame && f.checker->UncoveredPoints() == f.plain.uncovered &&
           f.checker->CoveredPoints() == f.plain.covered;
}

// A fixture per benchmark: a World resets the process state, so none may
// outlive the benchmark that made it.
void CheckerStroke(benchmark::State& state) {
    Fixture f;
    for (auto _ : state) f.CheckerPass();
    state.SetItemsProcessed(state.iterations() * kTouches * 2);
}

void ScanStroke(benchmark::State& state) {
    Fixture f;
    for (auto _ : state) f.PlainPass();
    state.SetItemsProcessed(state.iterations() * kTouches * 2);
}

BENCHMARK(CheckerStroke)->Unit(benchmark::kMicrosecond)->MinTime(kMinTime)->Repetitions(kRepetitions);
BENCHMARK(ScanStroke)->Unit(benchmark::kMicrosecond)->MinTime(kMinTime)->Repetitions(kRepetitions);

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
    if (!CheckerAgreesWithScan()) {
        std::fprintf(stderr, "checker and plain scan disagree\n");
        return 1;
    }
    RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    PrintFrameRatio(reporter, "stamped_stroke_vs_60fps", "StampedStrokeFrame");
    PrintFrameRatio(reporter, "vector_stroke_vs_60fps", "VectorStrokeFrame");
    const auto checker = reporter.medians.find("CheckerStroke"), scan = reporter.medians.find("ScanStroke");
    if (checker != reporter.medians.end() && scan != reporter.medians.end() && checker->second > 0)
        std::printf("ratio checker_vs_scan %.3f\n", scan->second / checker->second);
    return 0;
}
