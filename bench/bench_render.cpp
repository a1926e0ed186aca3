// Painting speed against cairo, in the same run:
//
// - Brush stamping: the same 2000 soft 64x64 brush stamps at fractional
//   positions, alpha-blended into a canvas, through our rasteriser
//   (DrawTexture with a source-alpha / one-minus-source-alpha pen) and
//   through cairo (one bilinear-filtered surface pattern, moved per stamp,
//   painted with OVER). Once on a 2048 x 2048 canvas (16 MB, beyond the
//   caches) and once on a 256 x 256 canvas that stays in L2.
// - A vector stroke: a 200 x 64 pixel stroke as a strip of triangles in
//   one colour, through our triangle path (GL immediate mode, the default
//   white texture) and through cairo filling the same triangles in one
//   fill, without antialiasing (ours is aliased too).
//
// Repetitions of all benchmarks run interleaved in random order and each
// side is taken at its median. Ends with
//   ratio stamp_vs_cairo, ratio stamp_vs_cairo_l2, ratio vector_stroke_vs_cairo
// (cairo's time divided by ours).

#include <benchmark/benchmark.h>
#include <cairo.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "bench/RecordingReporter.h"
#include "engine/render/GL.h"
#include "engine/render/Graphics.h"
#include "engine/render/Material.h"
#include "engine/render/PixelStorage.h"
#include "engine/render/RenderTexture.h"
#include "engine/render/Texture2D.h"

namespace {

constexpr int kCanvas = 2048;
constexpr int kSmallCanvas = 256;
constexpr int kBrush = 64;
constexpr int kStamps = 2000;
constexpr int kRepetitions = 9;
constexpr double kMinTime = 0.25;

struct Stamp {
    float x, y;
};

// Deterministic positions with fractional parts, spread over a canvas.
std::vector<Stamp> Stamps(int canvas) {
    std::vector<Stamp> s;
    std::uint32_t state = 12345;
    auto next = [&] {
        state = state * 1664525u + 1013904223u;
        return static_cast<float>(state >> 8) / static_cast<float>(1u << 24);
    };
    for (int i = 0; i < kStamps; ++i) s.push_back({next() * (canvas - kBrush), next() * (canvas - kBrush)});
    return s;
}

// Soft round brush, straight alpha: red with a radial alpha falloff.
std::vector<engine::Color32> BrushPixels() {
    std::vector<engine::Color32> px(kBrush * kBrush);
    for (int y = 0; y < kBrush; ++y)
        for (int x = 0; x < kBrush; ++x) {
            const float dx = (x + 0.5f) / kBrush * 2 - 1, dy = (y + 0.5f) / kBrush * 2 - 1;
            const float d = std::sqrt(dx * dx + dy * dy);
            const float a = d >= 1 ? 0 : (1 - d) * (1 - d) * 0.9f + 0.1f * (d < 1);
            px[y * kBrush + x] = engine::Color32(230, 40, 20, static_cast<std::uint8_t>(a * 255 + 0.5f));
        }
    return px;
}

// Cairo's canvases live in the same kind of memory as ours (2 MB aligned,
// offered for huge pages), so only the drawing code is compared.
struct CairoCanvas {
    explicit CairoCanvas(int size)
        : stride(cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, size)),
          memory(static_cast<std::size_t>(stride / 4) * size) {
        surface = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(memory.data()),
                                                      CAIRO_FORMAT_ARGB32, size, size, stride);
        cr = cairo_create(surface);
        cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    }
    ~CairoCanvas() {
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
    }
    int stride;
    engine::PixelVector memory;
    cairo_surface_t* surface;
    cairo_t* cr;
};

void StampOurs(benchmark::State& state, int size) {
    engine::RenderTexture canvas(size, size, 0);
    canvas.Create();
    engine::Texture2D brush(kBrush, kBrush, engine::TextureFormat::RGBA32, false);
    brush.SetPixels32(BrushPixels());
    brush.Apply(false, true);
    brush.SetWrapMode(engine::TextureWrapMode::Clamp);
    engine::Material pen(engine::Shader::Find("Crayon/Paint"));
    pen.SetFloat("_BlendSrc", 5);
    pen.SetFloat("_BlendDst", 10);
    const auto stamps = Stamps(size);
    for (auto _ : state) {
        engine::RenderTexture::SetActive(&canvas);
        engine::GL::PushMatrix();
        engine::GL::LoadPixelMatrix(0, static_cast<float>(size), static_cast<float>(size), 0);
        for (const Stamp& s : stamps) engine::Graphics::DrawTexture({s.x, s.y, kBrush, kBrush}, &brush, &pen);
        engine::GL::PopMatrix();
        engine::RenderTexture::SetActive(nullptr);
        benchmark::DoNotOptimize(canvas.PixelData());
    }
    state.SetItemsProcessed(state.iterations() * kStamps);
}

void StampCairo(benchmark::State& state, int size) {
    CairoCanvas canvas(size);
    cairo_surface_t* brush = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kBrush, kBrush);
    {
        // Cairo wants premultiplied native-endian ARGB.
        const auto px = BrushPixels();
        cairo_surface_flush(brush);
        unsigned char* data = cairo_image_surface_get_data(brush);
        const int stride = cairo_image_surface_get_stride(brush);
        for (int y = 0; y < kBrush; ++y)
            for (int x = 0; x < kBrush; ++x) {
                const engine::Color32 c = px[y * kBrush + x];
                const auto pm = [&](int v) { return static_cast<std::uint32_t>((v * c.a + 127) / 255); };
                const std::uint32_t argb = (std::uint32_t{c.a} << 24) | (pm(c.r) << 16) | (pm(c.g) << 8) | pm(c.b);
                std::memcpy(data + y * stride + x * 4, &argb, sizeof argb);
            }
        cairo_surface_mark_dirty(brush);
    }
    // One pattern for every stamp; only its matrix moves.
    cairo_pattern_t* pattern = cairo_pattern_create_for_surface(brush);
    cairo_pattern_set_filter(pattern, CAIRO_FILTER_BILINEAR);
    const auto stamps = Stamps(size);
    for (auto _ : state) {
        for (const Stamp& s : stamps) {
            cairo_matrix_t m;
            cairo_matrix_init_translate(&m, -s.x, -s.y);
            cairo_pattern_set_matrix(pattern, &m);
            cairo_set_source(canvas.cr, pattern);
            cairo_paint(canvas.cr);
        }
        cairo_surface_flush(canvas.surface);
        benchmark::DoNotOptimize(cairo_image_surface_get_data(canvas.surface));
    }
    state.SetItemsProcessed(state.iterations() * kStamps);
    cairo_pattern_destroy(pattern);
    cairo_surface_destroy(brush);
}

// A stroke 200 pixels long and 64 wide along a gentle curve, as a strip:
// two vertices every 4 pixels of its length.
struct StrokePoint {
    float x, y;
};
std::vector<StrokePoint> StrokeStrip() {
    std::vector<StrokePoint> strip;
    constexpr float kLength = 200, kHalfWidth = 32, kStep = 4;
    for (float s = 0; s <= kLength + 0.01f; s += kStep) {
        const float x = 900.5f + s, y = 1000.25f + 12.0f * std::sin(s / kLength * 3.14159f);
        const float slope = 12.0f * 3.14159f / kLength * std::cos(s / kLength * 3.14159f);
        const float len = std::sqrt(1 + slope * slope), nx = -slope / len, ny = 1 / len;
        strip.push_back({x + nx * kHalfWidth, y + ny * kHalfWidth});
        strip.push_back({x - nx * kHalfWidth, y - ny * kHalfWidth});
    }
    return strip;
}

constexpr float kPen[4] = {0.2f, 0.5f, 0.9f, 0.8f};

void VectorStrokeOurs(benchmark::State& state) {
    engine::RenderTexture canvas(kCanvas, kCanvas, 0);
    canvas.Create();
    engine::Material pen(engine::Shader::Find("Crayon/Paint"));
    const auto strip = StrokeStrip();
    const engine::Color color(kPen[0], kPen[1], kPen[2], kPen[3]);
    for (auto _ : state) {
        engine::RenderTexture::SetActive(&canvas);
        engine::GL::PushMatrix();
        engine::GL::LoadPixelMatrix(0, kCanvas, kCanvas, 0);
        pen.SetPass(0);
        engine::GL::Begin(engine::GL::TRIANGLE_STRIP);
        for (const StrokePoint& p : strip) {
            engine::GL::Color(color);
            engine::GL::Vertex3(p.x, p.y, 0);
        }
        engine::GL::End();
        engine::GL::PopMatrix();
        engine::RenderTexture::SetActive(nullptr);
        benchmark::DoNotOptimize(canvas.PixelData());
    }
    state.SetItemsProcessed(state.iterations());
}

void VectorStrokeCairo(benchmark::State& state) {
    CairoCanvas canvas(kCanvas);
    cairo_set_antialias(canvas.cr, CAIRO_ANTIALIAS_NONE);
    cairo_set_fill_rule(canvas.cr, CAIRO_FILL_RULE_WINDING);
    cairo_set_source_rgba(canvas.cr, kPen[0], kPen[1], kPen[2], kPen[3]);
    const auto strip = StrokeStrip();
    for (auto _ : state) {
        for (std::size_t i = 0; i + 2 < strip.size(); ++i) {
            cairo_move_to(canvas.cr, strip[i].x, strip[i].y);
            cairo_line_to(canvas.cr, strip[i + 1].x, strip[i + 1].y);
            cairo_line_to(canvas.cr, strip[i + 2].x, strip[i + 2].y);
            cairo_close_path(canvas.cr);
        }
        cairo_fill(canvas.cr);
        cairo_surface_flush(canvas.surface);
        benchmark::DoNotOptimize(cairo_image_surface_get_data(canvas.surface));
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_StampOurs(benchmark::State& state) { StampOurs(state, kCanvas); }
void BM_StampCairo(benchmark::State& state) { StampCairo(state, kCanvas); }
void BM_StampOursL2(benchmark::State& state) { StampOurs(state, kSmallCanvas); }
void BM_StampCairoL2(benchmark::State& state) { StampCairo(state, kSmallCanvas); }

BENCHMARK(BM_StampOurs)->Unit(benchmark::kMillisecond)->MinTime(kMinTime)->Repetitions(kRepetitions);
BENCHMARK(BM_StampCairo)->Unit(benchmark::kMillisecond)->MinTime(kMinTime)->Repetitions(kRepetitions);
BENCHMARK(BM_StampOursL2)->Unit(benchmark::kMillisecond)->MinTime(kMinTime)->Repetitions(kRepetitions);
BENCHMARK(BM_StampCairoL2)->Unit(benchmark::kMillisecond)->MinTime(kMinTime)->Repetitions(kRepetitions);
BENCHMARK(VectorStrokeOurs)->Unit(benchmark::kMicrosecond)->MinTime(kMinTime)->Repetitions(kRepetitions);
BENCHMARK(VectorStrokeCairo)->Unit(benchmark::kMicrosecond)->MinTime(kMinTime)->Repetitions(kRepetitions);

void PrintRatio(const RecordingReporter& reporter, const char* name, const char* ours, const char* cairo) {
    const auto o = reporter.medians.find(ours), c = reporter.medians.find(cairo);
    if (o != reporter.medians.end() && c != reporter.medians.end() && o->second > 0)
        std::printf("ratio %s %.3f\n", name, c->second / o->second);
}

}  // namespace

int main(int argc, char** argv) {
    // Interleaved repetitions unless the command line says otherwise.
    std::vector<char*> args(argv, argv + argc);
    bool interleavingGiven = false;
    for (int i = 1; i < argc; ++i)
        interleavingGiven |= std::strncmp(argv[i], "--benchmark_enable_random_interleaving", 38) == 0;
    static char interleave[] = "--benchmark_enable_random_interleaving=true";
    if (!interleavingGiven) args.insert(args.begin() + 1, interleave);
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());

    std::printf(
        "note: the two sides differ in alpha arithmetic. Ours blends alpha with the same factors as colour\n"
        "      (a = as * as + ad * (1 - as) for source-alpha blending), as a GPU does; cairo's OVER computes\n"
        "      a = as + ad * (1 - as) on premultiplied pixels. The work per pixel is alike, the results differ.\n");
    RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    PrintRatio(reporter, "stamp_vs_cairo", "BM_StampOurs", "BM_StampCairo");
    PrintRatio(reporter, "stamp_vs_cairo_l2", "BM_StampOursL2", "BM_StampCairoL2");
    PrintRatio(reporter, "vector_stroke_vs_cairo", "VectorStrokeOurs", "VectorStrokeCairo");
    return 0;
}
