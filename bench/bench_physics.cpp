// 2D physics queries over 1000 colliders (boxes, circles, concave polygons
// under random transforms): the same point and ray queries once through
// Physics2D's bounding-volume tree and once as a plain scan that tests every
// collider with the same shape code and filters. A third run moves a tenth
// of the colliders before each batch, so the indexed side pays its lazy
// refresh. Ends with
//   ratio physics_index_vs_scan <scan time / indexed time>
//   ratio physics_index_moving_vs_scan <scan time / indexed time with moves>

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/RecordingReporter.h"
#include "engine/physics/BoxCollider2D.h"
#include "engine/physics/CircleCollider2D.h"
#include "engine/physics/LayerMask.h"
#include "engine/physics/Physics2D.h"
#include "engine/physics/PolygonCollider2D.h"
#include "tests/support/World.h"

namespace {

using namespace engine;

constexpr int kColliders = 1000;
constexpr int kQueries = 1000;  // of each kind per batch
constexpr float kField = 200;

class Rng {
public:
    float Uniform(float lo, float hi) {
        m_state = m_state * 1664525u + 1013904223u;
        return lo + (hi - lo) * static_cast<float>(m_state >> 8) / static_cast<float>(1u << 24);
    }

private:
    std::uint32_t m_state = 4242;
};

struct Query {
    Vector2 point, direction;
    float distance;
};

// One scene for the whole run.
struct Fixture {
    std::unique_ptr<test::World> world = std::make_unique<test::World>();
    std::vector<Collider2D*> colliders;
    std::vector<Query> queries;
    Rng rng;

    Fixture() {
        for (int i = 0; i < kColliders; ++i) {
            auto& o = world->Spawn(std::to_string(i));
            Place(o.GetTransform());
            o.SetLayer(i % 4);
            Collider2D* c = nullptr;
            switch (i % 3) {
                case 0: {
                    auto& box = o.AddComponent<BoxCollider2D>();
                    box.SetSize({rng.Uniform(1, 6), rng.Uniform(1, 6)});
                    c = &box;
                    break;
                }
                case 1: {
                    auto& circle = o.AddComponent<CircleCollider2D>();
                    circle.SetRadius(rng.Uniform(0.5f, 3));
                    c = &circle;
                    break;
                }
                default: {
                    std::vector<Vector2> star;
                    for (int k = 0; k < 10; ++k) {
                        const float a = static_cast<float>(k) * Mathf::PI / 5;
                        const float r = k % 2 ? rng.Uniform(0.3f, 1) : rng.Uniform(1.5f, 3);
                        star.push_back({r * std::cos(a), r * std::sin(a)});
                    }
                    auto& poly = o.AddComponent<PolygonCollider2D>();
                    poly.SetPoints(std::move(star));
                    c = &poly;
                    break;
                }
            }
            colliders.push_back(c);
        }
        for (int i = 0; i < kQueries; ++i) {
            const float a = rng.Uniform(0, 2 * Mathf::PI);
            queries.push_back({{rng.Uniform(-kField / 2, kField / 2), rng.Uniform(-kField / 2, kField / 2)},
                               {std::cos(a), std::sin(a)},
                               rng.Uniform(5, 60)});
        }
    }

    void Place(Transform& t) {
        t.SetPosition({rng.Uniform(-kField / 2, kField / 2), rng.Uniform(-kField / 2, kField / 2), rng.Uniform(-5, 5)});
        t.SetLocalEulerAngles({0, 0, rng.Uniform(0, 360)});
        const float s = rng.Uniform(0.5f, 2);
        t.SetLocalScale({s, s * rng.Uniform(0.7f, 1.4f), 1});
    }

    void MoveSome() {
        for (int i = 0; i < kColliders / 10; ++i)
            Place(colliders[static_cast<std::size_t>(rng.Uniform(0, kColliders - 1))]->GetTransform());
    }
};

Fixture& TheScene() {
    static Fixture fixture;
    return fixture;
}

constexpr int kMask = Physics2D::DefaultRaycastLayers;

bool Seen(const Collider2D& c) {
    return c.IsActiveAndEnabled() && (!c.isTrigger || Physics2D::queriesHitTriggers) &&
           LayerInMask(c.GetSceneObject().Layer(), kMask);
}

std::size_t IndexedBatch(const Fixture& f) {
    std::size_t found = 0;
    for (const Query& q : f.queries) {
        found += Physics2D::OverlapPointAll(q.point, kMask).size();
        if (Physics2D::Raycast(q.point, q.direction, q.distance, kMask)) ++found;
    }
    return found;
}

std::size_t ScanBatch(const Fixture& f) {
    std::size_t found = 0;
    std::vector<Collider2D*> under;
    for (const Query& q : f.queries) {
        under.clear();
        for (Collider2D* c : f.colliders)
            if (Seen(*c) && c->OverlapPoint(q.point)) under.push_back(c);
        found += under.size();
        float best = q.distance;
        bool hit = false;
        for (Collider2D* c : f.colliders) {
            float t = 0;
            Vector2 n;
            if (Seen(*c) && c->IntersectRay(q.point, q.direction, best, t, n)) {
                best = t;
                hit = true;
            }
        }
        if (hit) ++found;
    }
    return found;
}

void BM_Indexed(benchmark::State& state) {
    Fixture& f = TheScene();
    for (auto _ : state) benchmark::DoNotOptimize(IndexedBatch(f));
    state.SetItemsProcessed(state.iterations() * kQueries * 2);
}

void BM_Scan(benchmark::State& state) {
    Fixture& f = TheScene();
    for (auto _ : state) benchmark::DoNotOptimize(ScanBatch(f));
    state.SetItemsProcessed(state.iterations() * kQueries * 2);
}

void BM_IndexedMoving(benchmark::State& state) {
    Fixture& f = TheScene();
    for (auto _ : state) {
        f.MoveSome();
        benchmark::DoNotOptimize(IndexedBatch(f));
    }
    state.SetItemsProcessed(state.iterations() * kQueries * 2);
}

// The scan with the same moves, so both sides pay for them.
void BM_ScanMoving(benchmark::State& state) {
    Fixture& f = TheScene();
    for (auto _ : state) {
        f.MoveSome();
        benchmark::DoNotOptimize(ScanBatch(f));
    }
    state.SetItemsProcessed(state.iterations() * kQueries * 2);
}

BENCHMARK(BM_Indexed)->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK(BM_Scan)->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK(BM_IndexedMoving)->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK(BM_ScanMoving)->Unit(benchmark::kMillisecond)->MinTime(0.5);

double TimeOf(const std::map<std::string, double>& times, const std::string& name) {
    for (const auto& [n, t] : times)
        if (n == name || n.rfind(name + "/", 0) == 0) return t;
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // Both sides must agree before their speeds mean anything.
    if (IndexedBatch(TheScene()) != ScanBatch(TheScene())) {
        std::fprintf(stderr, "indexed and scanned queries disagree\n");
        return 1;
    }
    RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    const double indexed = TimeOf(reporter.times, "BM_Indexed"), scan = TimeOf(reporter.times, "BM_Scan");
    const double moving = TimeOf(reporter.times, "BM_IndexedMoving");
    const double scanMoving = TimeOf(reporter.times, "BM_ScanMoving");
    if (indexed > 0 && scan > 0) std::printf("ratio physics_index_vs_scan %.3f\n", scan / indexed);
    if (moving > 0 && scanMoving > 0) std::printf("ratio physics_index_moving_vs_scan %.3f\n", scanMoving / moving);
    TheScene().world.reset();
    return 0;
}
