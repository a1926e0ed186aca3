#include "engine/render/Rasterizer.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "engine/render/Blend.h"
#include "engine/render/RasterKernels.h"

namespace engine {
namespace {

constexpr int kAttr = 12;  // u v r g b a wx wy wz ox oy oz
constexpr int kSubBits = 8;
constexpr int kSub = 1 << kSubBits;
// Geometry is clipped to this many viewport half-sizes around the viewport,
// which keeps the fixed-point edge arithmetic far from overflow.
constexpr float kGuardBand = 8.0f;

struct ClipVert {
    float x, y, z, w;
    float attr[kAttr];
};

struct WinVert {
    std::int64_t X, Y;  // fixed-point window position
    double x, y;        // the same, snapped, in pixels
    float z;            // window depth 0..1
    float invW;
    float attr[kAttr];
};

ClipVert ToClip(const RasterVertex& v) {
    return ClipVert{v.clip.x, v.clip.y, v.clip.z, v.clip.w,
                    {v.u, v.v, v.color.r, v.color.g, v.color.b, v.color.a, v.wx, v.wy, v.wz, v.ox, v.oy, v.oz}};
}

float PlaneDistance(const ClipVert& v, int plane) {
    switch (plane) {
        case 0: return v.z + v.w;
        case 1: return v.w - v.z;
        case 2: return kGuardBand * v.w + v.x;
        case 3: return kGuardBand * v.w - v.x;
        case 4: return kGuardBand * v.w + v.y;
        case 5: return kGuardBand * v.w - v.y;
        default: return v.w - 1e-6f;
    }
}
constexpr int kPlanes = 7;

ClipVert Lerp(const ClipVert& a, const ClipVert& b, float t) {
    ClipVert r;
    r.x = a.x + (b.x - a.x) * t;
    r.y = a.y + (b.y - a.y) * t;
    r.z = a.z + (b.z - a.z) * t;
    r.w = a.w + (b.w - a.w) * t;
    for (int k = 0; k < kAttr; ++k) r.attr[k] = a.attr[k] + (b.attr[k] - a.attr[k]) * t;
    return r;
}

// Sutherland-Hodgman against every plane; returns the vertex count.
int ClipPolygon(ClipVert* poly, int n, ClipVert* scratch) {
    for (int plane = 0; plane < kPlanes && n > 0; ++plane) {
        bool allIn = true;
        for (int i = 0; i < n; ++i) allIn = allIn && PlaneDistance(poly[i], plane) >= 0.0f;
        if (allIn) continue;
        int m = 0;
        for (int i = 0; i < n; ++i) {
            const ClipVert& a = poly[i];
            const ClipVert& b = poly[(i + 1) % n];
            const float da = PlaneDistance(a, plane), db = PlaneDistance(b, plane);
            if (da >= 0.0f) scratch[m++] = a;
            if ((da >= 0.0f) != (db >= 0.0f)) scratch[m++] = Lerp(a, b, da / (da - db));
        }
        std::copy(scratch, scratch + m, poly);
        n = m;
    }
    return n;
}

WinVert ToWindow(const ClipVert& c, const RectInt& vp) {
    WinVert w;
    const float invW = 1.0f / c.w;
    const double nx = c.x * invW, ny = c.y * invW;
    const double px = vp.x + (nx + 1.0) * 0.5 * vp.width;
    const double py = vp.y + (ny + 1.0) * 0.5 * vp.height;
    w.X = std::llround(px * kSub);
    w.Y = std::llround(py * kSub);
    w.x = static_cast<double>(w.X) / kSub;
    w.y = static_cast<double>(w.Y) / kSub;
    w.z = c.z * invW * 0.5f + 0.5f;
    w.invW = invW;
    std::copy(c.attr, c.attr + kAttr, w.attr);
    return w;
}

std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {  // b > 0
    std::int64_t q = a / b;
    if ((a % b != 0) && (a < 0)) --q;
    return q;
}

// Linear function of window position, relative to a reference point.
struct Plane {
    double base, dx, dy;
    float At(double x, double y) const { return static_cast<float>(base + dx * x + dy * y); }
};

Plane MakePlane(const WinVert& v0, const WinVert& v1, const WinVert& v2, float f0, float f1, float f2) {
    const double x1 = v1.x - v0.x, y1 = v1.y - v0.y, x2 = v2.x - v0.x, y2 = v2.y - v0.y;
    const double d = x1 * y2 - x2 * y1;
    const double fx = ((f1 - f0) * y2 - (f2 - f0) * y1) / d;
    const double fy = ((f2 - f0) * x1 - (f1 - f0) * x2) / d;
    return {f0 - fx * v0.x - fy * v0.y, fx, fy};
}

// NaN becomes 0, as a GPU converts it to a normalised integer.
inline std::uint8_t Quantize(float v) {
    v = v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f;
    return static_cast<std::uint8_t>(v * 255.0f + 0.5f);
}

struct SpanScratch {
    FragmentSpan in;
    ShadedSpan out;
    Color32 colors[kMaxSpan];
};

SpanScratch& Scratch() {
    thread_local SpanScratch scratch;
    return scratch;
}

static_assert(kMaxSpan <= raster::kMaxRow);

// Chosen once per draw call: the kernels, the blend and whether spans can
// be shaded from the vertex colour alone.
struct DrawPlan {
    const raster::KernelSet* kernels = nullptr;
    BlendSpanFn blend = nullptr;
    bool colorOnly = false;
    ColorOnlyForm form;
};

// Whether every texel is opaque white. Only small textures are looked at
// (the built-in white one is 4 x 4); a larger one is sampled as usual.
bool ReadsWhite(const SamplerView& tex) {
    constexpr std::int64_t kScanLimit = 256;
    if (!tex.Valid()) return true;
    const std::int64_t count = static_cast<std::int64_t>(tex.width) * tex.height;
    if (count > kScanLimit) return false;
    for (std::int64_t i = 0; i < count; ++i)
        if (tex.pixels[i] != Color32(255, 255, 255, 255)) return false;
    return true;
}

DrawPlan PlanDraw(const PassState& pass) {
    DrawPlan plan;
    plan.kernels = &raster::ActiveKernels();
    plan.blend = plan.kernels->Blend(pass.blendSrc, pass.blendDst);
    plan.colorOnly = pass.program->GetColorOnlyForm(pass, plan.form) && ReadsWhite(pass.textures[0]);
    return plan;
}

// Rectangle drawing may touch: the viewport within the target.
RectInt DrawArea(const RenderTarget& t) {
    const int x0 = std::max(0, t.viewport.x), y0 = std::max(0, t.viewport.y);
    const int x1 = std::min(t.width, t.viewport.x + t.viewport.width);
    const int y1 = std::min(t.height, t.viewport.y + t.viewport.height);
    return {x0, y0, std::max(0, x1 - x0), std::max(0, y1 - y0)};
}

// A colour-only triangle: its vertex colour planes (attributes 2..5), the
// setup the span kernels read, and its one colour when the planes are flat.
struct ColorDraw {
    const DrawPlan* plan = nullptr;
    const Plane* planes = nullptr;
    raster::ColorSpanSetup setup{};
    bool solid = false;
    Color32 solidColor;
    bool solidKept = true;
    const Plane* zPlane = nullptr;  // when depth is tested or written
    bool depthTest = false, depthWrite = false;
};

bool ShadeOne(const ColorDraw& d, Color32& c) {
    return d.plan->form.premultiply ? raster::ColorPixel<true>(d.setup, 0, c) : raster::ColorPixel<false>(d.setup, 0, c);
}

// One span of a colour-only draw: colours, the cut-off, the depth test and
// write when asked for, then the blend.
void ShadeColorSpan(ColorDraw& d, double cx, double cy, int n, Color32* src, std::uint8_t* keep, float* depthRow,
                    Color32* dst) {
    bool discarded;
    if (d.solid) {
        if (!d.solidKept) return;  // the cut-off takes the whole triangle
        std::fill(src, src + n, d.solidColor);
        if (d.depthTest) std::fill(keep, keep + n, std::uint8_t{1});
        discarded = false;
    } else {
        for (int k = 0; k < 4; ++k) {
            d.setup.base[k] = d.planes[2 + k].At(cx, cy);
            d.setup.delta[k] = static_cast<float>(d.planes[2 + k].dx);
        }
        discarded = d.plan->kernels->colorSpans[d.plan->form.premultiply ? 1 : 0](d.setup, n, src, keep);
    }
    float z[kMaxSpan];
    if (d.zPlane) {
        const float z0 = d.zPlane->At(cx, cy), zd = static_cast<float>(d.zPlane->dx);
        for (int i = 0; i < n; ++i) z[i] = z0 + zd * static_cast<float>(i);
    }
    if (d.depthTest) {
        for (int i = 0; i < n; ++i) keep[i] = static_cast<std::uint8_t>(keep[i] && z[i] <= depthRow[i]);
        discarded = true;
    }
    if (discarded && std::all_of(keep, keep + n, [](std::uint8_t k) { return k == 0; })) return;
    d.plan->blend(dst, src, discarded ? keep : nullptr, n);
    if (d.depthWrite)
        for (int i = 0; i < n; ++i)
            if (!discarded || keep[i]) depthRow[i] = z[i];
}

// The columns one edge admits on successive rows, stepped without a
// division per row. E(i) = dx * (py - ay) - dy * (i * kSub + kSub / 2 - ax)
// must reach the threshold: a bound on the first column (dy < 0), on the
// last (dy > 0), or for a horizontal edge a whole row or none. The bound is
// FloorDiv(m, d), kept as quotient and remainder while m grows by dx * kSub
// a row; the same integers as dividing each row afresh.
struct EdgeWalker {
    int kind = 0;  // +1 first column is -q, -1 last column is q, 0 horizontal
    std::int64_t q = 0, r = 0, d = 1, qi = 0, ri = 0;
    std::int64_t e0 = 0, inc = 0, threshold = 0;

    EdgeWalker() = default;
    EdgeWalker(std::int64_t ax, std::int64_t ay, std::int64_t dx, std::int64_t dy, std::int64_t thr, int row) {
        const std::int64_t py = static_cast<std::int64_t>(row) * kSub + kSub / 2;
        e0 = dx * (py - ay) - dy * (kSub / 2 - ax);
        inc = dx * kSub;
        threshold = thr;
        const std::int64_t step = -dy * kSub;
        if (step == 0) return;
        kind = step > 0 ? 1 : -1;
        d = step > 0 ? step : -step;
        q = FloorDiv(e0 - thr, d);
        r = (e0 - thr) - q * d;
        qi = FloorDiv(inc, d);
        ri = inc - qi * d;
    }
    void Bound(std::int64_t& lo, std::int64_t& hi) const {
        if (kind > 0)
            lo = std::max(lo, -q);
        else if (kind < 0)
            hi = std::min(hi, q);
        else if (e0 < threshold)
            lo = hi + 1;
    }
    void NextRow() {
        if (kind == 0) {
            e0 += inc;
            return;
        }
        q += qi;
        r += ri;
        if (r >= d) {
            r -= d;
            ++q;
        }
    }
};

void RasterWindowTriangle(const RenderTarget& target, const PassState& pass, const DrawPlan& plan, WinVert v0,
                          WinVert v1, WinVert v2) {
    std::int64_t area = (v1.X - v0.X) * (v2.Y - v0.Y) - (v2.X - v0.X) * (v1.Y - v0.Y);
    if (area == 0) return;
    // Clockwise on screen (negative area with y up) is the front face.
    const bool front = area < 0;
    if (pass.cull == CullMode::Back && !front) return;
    if (pass.cull == CullMode::Front && front) return;
    if (area < 0) {
        std::swap(v1, v2);
        area = -area;
    }

    const RectInt box = DrawArea(target);
    if (box.width <= 0 || box.height <= 0) return;
    const std::int64_t minX = std::min({v0.X, v1.X, v2.X}), maxX = std::max({v0.X, v1.X, v2.X});
    const std::int64_t minY = std::min({v0.Y, v1.Y, v2.Y}), maxY = std::max({v0.Y, v1.Y, v2.Y});
    const int iMin = static_cast<int>(std::max<std::int64_t>(box.x, FloorDiv(minX, kSub)));
    const int iMax = static_cast<int>(std::min<std::int64_t>(box.x + box.width - 1, FloorDiv(maxX, kSub)));
    const int jMin = static_cast<int>(std::max<std::int64_t>(box.y, FloorDiv(minY, kSub)));
    const int jMax = static_cast<int>(std::min<std::int64_t>(box.y + box.height - 1, FloorDiv(maxY, kSub)));
    if (iMin > iMax || jMin > jMax) return;

    const WinVert* vs[3] = {&v0, &v1, &v2};
    EdgeWalker edges[3];
    for (int k = 0; k < 3; ++k) {
        const WinVert& a = *vs[(k + 1) % 3];
        const WinVert& b = *vs[(k + 2) % 3];
        const std::int64_t dx = b.X - a.X, dy = b.Y - a.Y;
        const bool topLeft = dy < 0 || (dy == 0 && dx < 0);
        edges[k] = EdgeWalker(a.X, a.Y, dx, dy, topLeft ? 0 : 1, jMin);
    }

    // Attribute planes; perspective-correct unless every w is the same.
    const bool affine = v0.invW == v1.invW && v0.invW == v2.invW;
    Plane planes[kAttr];
    for (int k = 0; k < kAttr; ++k) {
        if (affine)
            planes[k] = MakePlane(v0, v1, v2, v0.attr[k], v1.attr[k], v2.attr[k]);
        else
            planes[k] = MakePlane(v0, v1, v2, v0.attr[k] * v0.invW, v1.attr[k] * v1.invW, v2.attr[k] * v2.invW);
    }
    const Plane invWPlane = MakePlane(v0, v1, v2, v0.invW, v1.invW, v2.invW);
    const Plane zPlane = MakePlane(v0, v1, v2, v0.z, v1.z, v2.z);
    const bool positions = pass.program && pass.program->NeedsPositions();
    const int attrCount = positions ? kAttr : 6;
    const bool depthTest = pass.zTest && target.depth;
    const bool depthWrite = pass.zWrite && target.depth;
    const BlendSpanFn blend = plan.blend;
    // Colour-only spans need no texture coordinates and, without
    // perspective, have a colour linear along the row.
    const bool colorOnly = plan.colorOnly && affine;
    ColorDraw color;
    if (colorOnly) {
        color.plan = &plan;
        color.planes = planes;
        raster::ColorSpanSetup& c = color.setup;
        const Color tint = plan.form.tint;
        c.tint[0] = tint.r, c.tint[1] = tint.g, c.tint[2] = tint.b, c.tint[3] = tint.a;
        c.factor = plan.form.factor;
        c.alpha = plan.form.alpha;
        c.cutoff = pass.cutoff;
        for (int k = 0; k < 4; ++k) c.base[k] = 1.0f, c.delta[k] = 0.0f;
        // Flat colour planes give every pixel the same value: shade once.
        color.solid = true;
        if (plan.form.vertexColor)
            for (int k = 0; k < 4; ++k) {
                color.solid = color.solid && planes[2 + k].dx == 0.0 && planes[2 + k].dy == 0.0;
                c.base[k] = planes[2 + k].At(0.5, 0.5);
            }
        if (color.solid) color.solidKept = ShadeOne(color, color.solidColor);
        color.depthTest = depthTest;
        color.depthWrite = depthWrite;
        color.zPlane = depthTest || depthWrite ? &zPlane : nullptr;
    }
    SpanScratch& s = Scratch();
    float* inputs[kAttr] = {s.in.u,  s.in.v,  s.in.r,  s.in.g,  s.in.b,  s.in.a,
                            s.in.wx, s.in.wy, s.in.wz, s.in.ox, s.in.oy, s.in.oz};
    float wBuf[kMaxSpan];
    float zBuf[kMaxSpan];

    for (int j = jMin; j <= jMax; ++j) {
        std::int64_t lo = iMin, hi = iMax;
        for (EdgeWalker& e : edges) {
            e.Bound(lo, hi);
            e.NextRow();
        }
        if (lo > hi) continue;

        const double cy = j + 0.5;
        for (std::int64_t start = lo; start <= hi; start += kMaxSpan) {
            const int n = static_cast<int>(std::min<std::int64_t>(kMaxSpan, hi - start + 1));
            const int x0 = static_cast<int>(start);
            const double cx = x0 + 0.5;
            s.in.count = n;
            s.in.x = x0;
            s.in.y = j;
            Color32* dstRow = target.pixels + static_cast<std::ptrdiff_t>(j) * target.width + x0;
            float* depthRow = target.depth ? target.depth + static_cast<std::ptrdiff_t>(j) * target.width + x0 : nullptr;
            if (colorOnly) {
                ShadeColorSpan(color, cx, cy, n, s.colors, s.out.keep, depthRow, dstRow);
                continue;
            }
            if (!affine) {
                const float w0 = invWPlane.At(cx, cy), wd = static_cast<float>(invWPlane.dx);
                for (int i = 0; i < n; ++i) wBuf[i] = 1.0f / (w0 + wd * static_cast<float>(i));
            }
            for (int k = 0; k < attrCount; ++k) {
                const float a0 = planes[k].At(cx, cy), ad = static_cast<float>(planes[k].dx);
                float* dst = inputs[k];
                if (affine) {
                    for (int i = 0; i < n; ++i) dst[i] = a0 + ad * static_cast<float>(i);
                } else {
                    for (int i = 0; i < n; ++i) dst[i] = (a0 + ad * static_cast<float>(i)) * wBuf[i];
                }
            }
            {
                const float z0 = zPlane.At(cx, cy), zd = static_cast<float>(zPlane.dx);
                for (int i = 0; i < n; ++i) zBuf[i] = z0 + zd * static_cast<float>(i);
            }
            for (int i = 0; i < n; ++i) s.out.keep[i] = depthTest ? (zBuf[i] <= depthRow[i] ? 1 : 0) : 1;
            pass.program->Shade(pass, s.in, s.out);
            for (int i = 0; i < n; ++i) {
                if (s.out.a[i] < pass.cutoff) s.out.keep[i] = 0;
                s.colors[i] = Color32(Quantize(s.out.r[i]), Quantize(s.out.g[i]), Quantize(s.out.b[i]),
                                      Quantize(s.out.a[i]));
            }
            blend(dstRow, s.colors, s.out.keep, n);
            if (depthWrite)
                for (int i = 0; i < n; ++i)
                    if (s.out.keep[i]) depthRow[i] = zBuf[i];
        }
    }
}

}  // namespace

namespace {

void DrawClipped(const RenderTarget& target, const PassState& pass, const DrawPlan& plan, const RasterVertex& a,
                 const RasterVertex& b, const RasterVertex& c) {
    // A non-finite position has no place on screen (and would poison the
    // clipper and the fixed-point edges): the triangle is dropped.
    const auto finite = [](const RasterVertex& v) {
        return std::isfinite(v.clip.x) && std::isfinite(v.clip.y) && std::isfinite(v.clip.z) && std::isfinite(v.clip.w);
    };
    if (!finite(a) || !finite(b) || !finite(c)) return;
    ClipVert poly[16];
    ClipVert scratch[16];
    poly[0] = ToClip(a);
    poly[1] = ToClip(b);
    poly[2] = ToClip(c);
    const int n = ClipPolygon(poly, 3, scratch);
    if (n < 3) return;
    WinVert w[16];
    for (int i = 0; i < n; ++i) w[i] = ToWindow(poly[i], target.viewport);
    for (int i = 1; i + 1 < n; ++i) RasterWindowTriangle(target, pass, plan, w[0], w[i], w[i + 1]);
}

}  // namespace

void Rasterizer::DrawTriangle(const RenderTarget& target, const PassState& pass, const RasterVertex& a,
                              const RasterVertex& b, const RasterVertex& c) {
    if (!target.Valid() || !pass.program) return;
    DrawClipped(target, pass, PlanDraw(pass), a, b, c);
}

void Rasterizer::Draw(const RenderTarget& target, const PassState& pass, const RasterVertex* v, int count,
                      Topology topology) {
    if (!target.Valid() || !pass.program) return;
    const DrawPlan plan = PlanDraw(pass);
    switch (topology) {
        case Topology::Triangles:
            for (int i = 0; i + 2 < count; i += 3) DrawClipped(target, pass, plan, v[i], v[i + 1], v[i + 2]);
            break;
        case Topology::TriangleStrip:
            // Odd triangles swap their first two vertices so the whole strip
            // keeps one facing.
            for (int i = 0; i + 2 < count; ++i) {
                if (i % 2 == 0)
                    DrawClipped(target, pass, plan, v[i], v[i + 1], v[i + 2]);
                else
                    DrawClipped(target, pass, plan, v[i + 1], v[i], v[i + 2]);
            }
            break;
        case Topology::Quads:
            for (int i = 0; i + 3 < count; i += 4) {
                DrawClipped(target, pass, plan, v[i], v[i + 1], v[i + 2]);
                DrawClipped(target, pass, plan, v[i], v[i + 2], v[i + 3]);
            }
            break;
    }
}

void Rasterizer::DrawIndexed(const RenderTarget& target, const PassState& pass, const RasterVertex* vertices,
                             int vertexCount, const std::int32_t* indices, int indexCount) {
    if (!target.Valid() || !pass.program) return;
    const DrawPlan plan = PlanDraw(pass);
    const auto inside = [vertexCount](std::int32_t i) { return i >= 0 && i < vertexCount; };
    for (int i = 0; i + 2 < indexCount; i += 3) {
        if (!inside(indices[i]) || !inside(indices[i + 1]) || !inside(indices[i + 2])) continue;
        DrawClipped(target, pass, plan, vertices[indices[i]], vertices[indices[i + 1]], vertices[indices[i + 2]]);
    }
}

void Rasterizer::Clear(const RenderTarget& target, bool clearColor, Color32 color, bool clearDepth, float depth) {
    if (!target.Valid()) return;
    const RectInt box = DrawArea(target);
    for (int j = box.y; j < box.y + box.height; ++j) {
        const std::ptrdiff_t row = static_cast<std::ptrdiff_t>(j) * target.width;
        if (clearColor) std::fill(target.pixels + row + box.x, target.pixels + row + box.x + box.width, color);
        if (clearDepth && target.depth)
            std::fill(target.depth + row + box.x, target.depth + row + box.x + box.width, depth);
    }
}

}  // namespace engine
