#pragma once
// CPU rasteriser for RGBA8 targets: clipped triangles with perspective-correct
// attributes, the top-left fill rule on an 8-bit sub-pixel grid (shared edges
// are covered exactly once), and a span path for axis-aligned textured
// rectangles (brush stamps). Window coordinates have y up; row 0 is the
// bottom row of the target.

#include <cstdint>

#include "engine/math/Color.h"
#include "engine/math/Rect.h"
#include "engine/math/Vector4.h"
#include "engine/render/ShaderProgram.h"

namespace engine {

struct RenderTarget {
    Color32* pixels = nullptr;
    float* depth = nullptr;  // optional, one float per pixel, 1 = far
    int width = 0;
    int height = 0;
    RectInt viewport;  // the area clip space maps onto; drawing is clipped to it

    bool Valid() const { return pixels && width > 0 && height > 0; }
};

struct RasterVertex {
    Vector4 clip;  // clip-space position
    float u = 0.0f, v = 0.0f;
    Color color = Color::White();
    float wx = 0.0f, wy = 0.0f, wz = 0.0f;  // world position
    float ox = 0.0f, oy = 0.0f, oz = 0.0f;  // object position
};

enum class Topology { Triangles, TriangleStrip, Quads };

class Rasterizer {
public:
    // Draws `count` vertices as the topology.
    static void Draw(const RenderTarget& target, const PassState& pass, const RasterVertex* vertices, int count,
                     Topology topology);
    // Indexed triangle list over `vertexCount` vertices; a triangle with an
    // index outside them (a vertex list shrunk under its triangles) is skipped.
    static void DrawIndexed(const RenderTarget& target, const PassState& pass, const RasterVertex* vertices,
                            int vertexCount, const std::int32_t* indices, int indexCount);
    static void DrawTriangle(const RenderTarget& target, const PassState& pass, const RasterVertex& a,
                             const RasterVertex& b, const RasterVertex& c);

    // Axis-aligned rectangle in window coordinates with texture coordinates
    // (u0, v0) at corner (x0, y0) and (u1, v1) at (x1, y1). Either side may
    // be reversed; the rectangle faces front when the picture is not
    // mirrored on screen.
    // Returns false when the pass cannot take the span path; nothing is drawn then.
    static bool DrawStampRect(const RenderTarget& target, const PassState& pass, float x0, float y0, float x1,
                              float y1, float u0, float v0, float u1, float v1, Color vertexColor);

    static void Clear(const RenderTarget& target, bool clearColor, Color32 color, bool clearDepth, float depth);

    // Row kernels of the span paths: stamps drawn at the texture's own
    // size, colour-only triangle spans and blends. Simd takes the widest
    // the processor has (AVX2, else SSE2, else Portable); Avx2 and Sse2
    // ask for one and fall back the same way where it is missing. Portable
    // is what runs on devices without either. All give the same pixels,
    // and choosing one here lets tests hold them against each other.
    enum class StampKernel { Simd, Avx2, Sse2, Portable };
    static void SetStampKernel(StampKernel kernel);
    // The kernel in use: Avx2, Sse2 or Portable.
    static StampKernel GetStampKernel();
};

}  // namespace engine
