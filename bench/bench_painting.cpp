// Painting costs. (Both timings are in microseconds: the ratio divides them.)
//
// Coverage: a picture of 1,000,000 check points (a 1000 x 1000 grid, one
// point every 4 pixels) under a 16-pixel brush. One iteration is a stroke
// of ten touches across the picture and the same stroke in reverse, which
// brings the points back, so every iteration sees the same picture. It runs
// once through PaintCompleteCheckerEx (points indexed by grid cells) and
// once as the plain list scan that the checker's results must equal: every
// brush centre scans the whole list in order. Both are checked to leave the
// same lists before they are timed. Ends with
//   ratio checker_vs_scan <scan time / checker time>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/RecordingReporter.h"
#include "engine/core/Transform.h"
#include "engine/platform/Screen.h"
#include "engine/render/Camera.h"
#include "engine/render/Texture2D.h"
#include "painting/PaintCompleteCheckerEx.h"
#include "painting/RenderTexturePainterEx.h"
#include "tests/support/World.h"

namespace {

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

Fixture& TheFixture() {
    static Fixture f;
    return f;
}

void BM_CheckerStroke(benchmark::State& state) {
    Fixture& f = TheFixture();
    for (auto _ : state) f.CheckerPass();
    state.SetItemsProcessed(state.iterations() * kTouches * 2);
}

void BM_ScanStroke(benchmark::State& state) {
    Fixture& f = TheFixture();
    for (auto _ : state) f.PlainPass();
    state.SetItemsProcessed(state.iterations() * kTouches * 2);
}

BENCHMARK(BM_CheckerStroke)->Unit(benchmark::kMicrosecond)->MinTime(0.5);
BENCHMARK(BM_ScanStroke)->Unit(benchmark::kMicrosecond)->MinTime(0.5);

double TimeOf(const std::map<std::string, double>& times, const std::string& name) {
    for (const auto& [n, t] : times)
        if (n == name || n.rfind(name + "/", 0) == 0) return t;
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    {
        // Both sides must leave the same lists, in the same order, before
        // their speeds mean anything: the forward half, then the reverse.
        Fixture& f = TheFixture();
        for (const Vector3& p : f.stroke) f.checker->Drawing(p, f.camera, false);
        f.checker->EndDraw();
        for (const Vector3& p : f.stroke) f.plain.Drawing(f.Local(p), false);
        f.plain.down = false;
        const std::size_t coveredByStroke = f.plain.covered.size();
        const bool forwardSame = f.checker->UncoveredPoints() == f.plain.uncovered &&
                                 f.checker->CoveredPoints() == f.plain.covered && !f.plain.covered.empty();
        for (const Vector3& p : f.stroke) f.checker->Drawing(p, f.camera, true);
        f.checker->EndDraw();
        for (const Vector3& p : f.stroke) f.plain.Drawing(f.Local(p), true);
        f.plain.down = false;
        if (!forwardSame || f.checker->UncoveredPoints() != f.plain.uncovered ||
            f.checker->CoveredPoints() != f.plain.covered) {
            std::fprintf(stderr, "checker and plain scan disagree\n");
            return 1;
        }
        std::printf("check points %zu, covered by one stroke %zu\n", f.plain.uncovered.size(), coveredByStroke);
    }
    RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    const double checker = TimeOf(reporter.times, "BM_CheckerStroke");
    const double scan = TimeOf(reporter.times, "BM_ScanStroke");
    if (checker > 0 && scan > 0) std::printf("ratio checker_vs_scan %.3f\n", scan / checker);
    TheFixture().world.reset();
    return 0;
}
