// Brush stamping: the same sequence of 64x64 soft brush stamps at fractional
// positions, alpha-blended into a 2048x2048 canvas, once through our
// rasteriser (DrawTexture with a source-alpha / one-minus-source-alpha pen
// material) and once through cairo (bilinear-filtered image source painted
// with OVER at the same fractional offsets). Ends with
// "ratio stamp_vs_cairo <cairo time / our time>".

#include <benchmark/benchmark.h>
#include <cairo.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "engine/render/GL.h"
#include "engine/render/Graphics.h"
#include "engine/render/Material.h"
#include "engine/render/PixelStorage.h"
#include "engine/render/RenderTexture.h"
#include "engine/render/Texture2D.h"

namespace {

constexpr int kCanvas = 2048;
constexpr int kBrush = 64;
constexpr int kStamps = 2000;

struct Stamp {
    float x, y;
};

// Deterministic positions with fractional parts, spread over the canvas.
const std::vector<Stamp>& Stamps() {
    static const std::vector<Stamp> stamps = [] {
        std::vector<Stamp> s;
        std::uint32_t state = 12345;
        auto next = [&] {
            state = state * 1664525u + 1013904223u;
            return static_cast<float>(state >> 8) / static_cast<float>(1u << 24);
        };
        for (int i = 0; i < kStamps; ++i) s.push_back({next() * (kCanvas - kBrush), next() * (kCanvas - kBrush)});
        return s;
    }();
    return stamps;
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

void BM_StampOurs(benchmark::State& state) {
    engine::RenderTexture canvas(kCanvas, kCanvas, 0);
    canvas.Create();
    engine::Texture2D brush(kBrush, kBrush, engine::TextureFormat::RGBA32, false);
    brush.SetPixels32(BrushPixels());
    brush.Apply(false, true);
    brush.SetWrapMode(engine::TextureWrapMode::Clamp);
    engine::Material pen(engine::Shader::Find("Crayon/Paint"));
    pen.SetFloat("_BlendSrc", 5);
    pen.SetFloat("_BlendDst", 10);
    const auto& stamps = Stamps();
    for (auto _ : state) {
        engine::RenderTexture::SetActive(&canvas);
        engine::GL::PushMatrix();
        engine::GL::LoadPixelMatrix(0, kCanvas, kCanvas, 0);
        for (const Stamp& s : stamps) engine::Graphics::DrawTexture({s.x, s.y, kBrush, kBrush}, &brush, &pen);
        engine::GL::PopMatrix();
        engine::RenderTexture::SetActive(nullptr);
        benchmark::DoNotOptimize(canvas.PixelData());
    }
    state.SetItemsProcessed(state.iterations() * kStamps);
}

void BM_StampCairo(benchmark::State& state) {
    // Cairo's canvas lives in the same kind of memory as ours (2 MB aligned,
    // offered for huge pages), so only the compositing code is compared.
    const int canvasStride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, kCanvas);
    engine::PixelVector canvasMemory(static_cast<std::size_t>(canvasStride / 4) * kCanvas);
    cairo_surface_t* canvas = cairo_image_surface_create_for_data(
        reinterpret_cast<unsigned char*>(canvasMemory.data()), CAIRO_FORMAT_ARGB32, kCanvas, kCanvas, canvasStride);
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
                *reinterpret_cast<std::uint32_t*>(data + y * stride + x * 4) = argb;
            }
        cairo_surface_mark_dirty(brush);
    }
    cairo_t* cr = cairo_create(canvas);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    const auto& stamps = Stamps();
    for (auto _ : state) {
        for (const Stamp& s : stamps) {
            cairo_set_source_surface(cr, brush, s.x, s.y);
            cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_BILINEAR);
            cairo_paint(cr);
        }
        cairo_surface_flush(canvas);
        benchmark::DoNotOptimize(cairo_image_surface_get_data(canvas));
    }
    state.SetItemsProcessed(state.iterations() * kStamps);
    cairo_destroy(cr);
    cairo_surface_destroy(brush);
    cairo_surface_destroy(canvas);
}

BENCHMARK(BM_StampOurs)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_StampCairo)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// Keeps the per-iteration time of every run next to the usual console output.
class RecordingReporter : public benchmark::ConsoleReporter {
public:
    // Colour only on a terminal, so the ratio line stays plain in logs.
    RecordingReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Iteration && r.iterations > 0)
                times[r.benchmark_name()] = r.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    double ours = 0, cairo = 0;
    for (const auto& [name, t] : reporter.times) {
        if (name.rfind("BM_StampOurs", 0) == 0) ours = t;
        if (name.rfind("BM_StampCairo", 0) == 0) cairo = t;
    }
    if (ours > 0 && cairo > 0) std::printf("ratio stamp_vs_cairo %.3f\n", cairo / ours);
    return 0;
}
