#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "KernelTestSupport.h"
#include "RenderTestSupport.h"
#include "engine/render/GL.h"
#include "engine/render/Graphics.h"
#include "engine/render/Material.h"
#include "engine/render/Rasterizer.h"
#include "engine/render/RenderTexture.h"
#include "engine/render/Texture2D.h"

namespace engine {
namespace {

// Graphics::DrawTexture takes the stamp span path; the same quad sent
// through GL::Begin(QUADS) is rasterised as two triangles, the way a GPU
// draws it. Both must cover the same pixels with the same colours, bit for
// bit, also where a stamp is clipped, mirrored, culled or cut off. A stamp at
// the texture's own size runs the row kernels; every kernel the machine has
// (AVX2, SSE2, portable) is checked here.
struct StampCase {
    const char* name;
    int texWidth, texHeight;
    Rect rect;
    Rect source;
    int cull;
    float cutoff;
    TextureWrapMode wrap;
    int alpha = -1;  // every texel's alpha when set, the pattern's own otherwise
    FilterMode filter = FilterMode::Bilinear;
};

std::shared_ptr<Texture2D> PatternTexture(const StampCase& c) {
    const int w = c.texWidth, h = c.texHeight;
    auto tex = std::make_shared<Texture2D>(w, h, TextureFormat::RGBA32, false);
    std::vector<Color32> px;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            px.emplace_back(static_cast<std::uint8_t>(30 + 200 * x / w), static_cast<std::uint8_t>(40 + 180 * y / h),
                            static_cast<std::uint8_t>((x * 37 + y * 91) % 256),
                            static_cast<std::uint8_t>(c.alpha >= 0 ? c.alpha : 60 + (x + y) % 4 * 60));
    tex->SetPixels32(px);
    tex->Apply();
    tex->SetWrapMode(c.wrap);
    tex->filterMode = c.filter;
    return tex;
}

void Background(RenderTexture& rt) {
    RenderTarget t = rt.Target();
    for (int i = 0; i < t.width * t.height; ++i)
        t.pixels[i] = Color32(static_cast<std::uint8_t>(i * 7), static_cast<std::uint8_t>(i * 13), 90, 255);
}

// Draws the case both ways and compares every pixel.
void CompareStampWithTriangles(const StampCase& c) {
    auto tex = PatternTexture(c);
    Material mat(Shader::Find("Crayon/Paint"));
    mat.SetFloat("_BlendSrc", 5);
    mat.SetFloat("_BlendDst", 10);
    mat.SetFloat("_CullMode", static_cast<float>(c.cull));
    mat.SetFloat("_Cutoff", c.cutoff);
    RenderTexture stamped(24, 20), triangles(24, 20);
    Background(stamped);
    Background(triangles);

    RenderTexture::SetActive(&stamped);
    GL::PushMatrix();
    GL::LoadPixelMatrix(0, 24, 20, 0);
    Graphics::DrawTexture(c.rect, tex.get(), c.source, Color::White(), &mat);
    GL::PopMatrix();

    RenderTexture::SetActive(&triangles);
    GL::PushMatrix();
    GL::LoadPixelMatrix(0, 24, 20, 0);
    mat.SetTexture("_MainTex", tex);
    mat.SetPass(0);
    GL::Begin(GL::QUADS);
    GL::TexCoord2(c.source.XMin(), c.source.YMax()), GL::Vertex3(c.rect.XMin(), c.rect.YMin(), 0);
    GL::TexCoord2(c.source.XMax(), c.source.YMax()), GL::Vertex3(c.rect.XMax(), c.rect.YMin(), 0);
    GL::TexCoord2(c.source.XMax(), c.source.YMin()), GL::Vertex3(c.rect.XMax(), c.rect.YMax(), 0);
    GL::TexCoord2(c.source.XMin(), c.source.YMin()), GL::Vertex3(c.rect.XMin(), c.rect.YMax(), 0);
    GL::End();
    GL::PopMatrix();
    RenderTexture::SetActive(nullptr);

    RenderTexture reference(24, 20);
    Background(reference);
    int differing = 0, touchedByStamp = 0, touchedByTriangles = 0;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 24; ++x) {
            const Color32 bg = test::CanvasPixel(reference, x, y);
            const Color32 a = test::CanvasPixel(stamped, x, y), b = test::CanvasPixel(triangles, x, y);
            touchedByStamp += a != bg;
            touchedByTriangles += b != bg;
            if (a != b && differing++ < 3)
                ADD_FAILURE() << "pixel " << x << "," << y << ": stamp " << int(a.r) << " " << int(a.g) << " "
                              << int(a.b) << " " << int(a.a) << ", triangles " << int(b.r) << " " << int(b.g) << " "
                              << int(b.b) << " " << int(b.a);
        }
    EXPECT_EQ(differing, 0);
    EXPECT_EQ(touchedByStamp, touchedByTriangles);
}

TEST(StampEdgeCases, StampPathAgreesWithTriangles) {
    constexpr auto R = TextureWrapMode::Repeat;
    constexpr auto C = TextureWrapMode::Clamp;
    const Rect full(0, 0, 1, 1);
    const StampCase cases[] = {
        {"unit scale, fractional", 8, 8, Rect(3.3f, 4.6f, 8, 8), full, 2, 0.0f, C},
        {"off the top-left corner", 8, 8, Rect(-3.7f, -2.2f, 8, 8), full, 2, 0.0f, C},
        {"off the bottom-right corner", 8, 8, Rect(20.5f, 15.25f, 8, 8), full, 2, 0.0f, R},
        {"wholly outside", 8, 8, Rect(30, 2, 8, 8), full, 2, 0.0f, C},
        {"wholly outside, negative", 8, 8, Rect(-9, -8.5f, 8, 8), full, 2, 0.0f, C},
        {"scaled, not square", 8, 4, Rect(2.4f, 1.9f, 5.5f, 11.0f), full, 2, 0.0f, C},
        {"one texel", 1, 1, Rect(6.5f, 6.5f, 3.2f, 2.1f), full, 2, 0.0f, C},
        {"far larger than the canvas", 5, 7, Rect(-1000, -800, 3000, 2500), full, 2, 0.0f, R},
        {"repeated source", 6, 6, Rect(1.2f, 1.7f, 12, 12), Rect(0, 0, 2, 2), 2, 0.0f, R},
        // A picture mirrored through its source rectangle is still a
        // clockwise quad on screen: culling follows the winding, not the texture.
        {"mirrored source, cull back", 8, 8, Rect(3.3f, 4.6f, 8, 8), Rect(1, 0, -1, 1), 2, 0.0f, C},
        {"mirrored source, cull front", 8, 8, Rect(3.3f, 4.6f, 8, 8), Rect(1, 0, -1, 1), 1, 0.0f, C},
        {"flipped source, cull back", 6, 6, Rect(3.3f, 4.6f, 9, 9), Rect(0, 1, 1, -1), 2, 0.0f, C},
        {"mirrored rectangle, cull back", 8, 8, Rect(11.3f, 4.6f, -8, 8), full, 2, 0.0f, C},
        {"mirrored rectangle, cull front", 8, 8, Rect(11.3f, 4.6f, -8, 8), full, 1, 0.0f, C},
        // Alpha never reaches a cut-off above one: everything is discarded.
        {"cut-off above one, unit scale", 8, 8, Rect(3, 4, 8, 8), full, 0, 1.5f, C},
        {"cut-off above one, scaled", 8, 8, Rect(3, 4, 9, 9), full, 0, 1.5f, C},
        {"cut-off between alphas", 8, 8, Rect(3, 4, 8, 8), full, 0, 0.5f, C},
        // Position fractions below, at and above one half on each axis move
        // the covered pixels and the filter weights. At one half the left
        // and top edges run through pixel centres. 13 or 14 pixels a row are
        // no multiple of the kernels' 4- or 8-pixel groups: the last group
        // overlaps the one before.
        {"unit scale, x below .5, y above", 13, 7, Rect(3.25f, 4.75f, 13, 7), full, 2, 0.0f, C},
        {"unit scale, x and y at .5", 13, 7, Rect(3.5f, 4.5f, 13, 7), full, 2, 0.0f, C},
        {"unit scale, x above .5, y below", 13, 7, Rect(3.75f, 4.25f, 13, 7), full, 2, 0.0f, C},
        {"unit scale, at .5, repeated", 13, 7, Rect(3.5f, 4.5f, 13, 7), full, 2, 0.0f, R},
        {"unit scale, at .5, point filter", 13, 7, Rect(3.5f, 4.5f, 13, 7), full, 2, 0.0f, C, -1, FilterMode::Point},
        // A source shifted by part of a texel puts the filter weights off the
        // sub-pixel grid, where their rounding shows.
        {"unit scale, source shifted by part of a texel", 13, 7, Rect(3.25f, 4.75f, 13, 7),
         Rect(0.0123f, 0.0456f, 1, 1), 2, 0.0f, R},
        {"unit scale, source shifted, clamped", 13, 7, Rect(3.75f, 4.25f, 13, 7), Rect(-0.031f, 0.067f, 1, 1), 2, 0.0f, C},
        {"scaled, x below .5, y above", 8, 8, Rect(2.25f, 3.75f, 11, 9.5f), full, 2, 0.0f, C},
        {"scaled, x and y at .5", 8, 8, Rect(2.5f, 3.5f, 11, 9.5f), full, 2, 0.0f, C},
        {"scaled, x above .5, y below", 8, 8, Rect(2.75f, 3.25f, 11, 9.5f), full, 2, 0.0f, C},
        {"scaled, at .5, point filter", 8, 8, Rect(2.5f, 3.5f, 11, 9.5f), full, 2, 0.0f, C, -1, FilterMode::Point},
        // Only one edge on a row of pixel centres: the top one (inside) or
        // the bottom one (outside).
        {"unit scale, top edge on pixel centres", 13, 7, Rect(3.3f, 4.5f, 13, 7), full, 2, 0.0f, C},
        {"unit scale, bottom edge on pixel centres", 13, 7, Rect(3.3f, 5.5f, 13, 7), full, 2, 0.0f, C},
        {"scaled, top edge on pixel centres", 8, 8, Rect(3.3f, 4.5f, 9, 7.3f), full, 2, 0.0f, C},
        {"scaled, bottom edge on pixel centres", 8, 8, Rect(3.3f, 4.2f, 9, 8.3f), full, 2, 0.0f, C},
        // A cut-off exactly equal to the alpha keeps the fragment; one step
        // above it discards.
        {"cut-off equal to alpha, unit scale", 13, 7, Rect(3.5f, 4.25f, 13, 7), full, 0, 128.0f / 255.0f, C, 128},
        {"cut-off equal to alpha, scaled", 8, 8, Rect(3.5f, 4.25f, 11, 9), full, 0, 128.0f / 255.0f, C, 128},
        {"cut-off above alpha, unit scale", 13, 7, Rect(3.5f, 4.25f, 13, 7), full, 0, 129.0f / 255.0f, C, 128},
        {"cut-off above alpha, scaled", 8, 8, Rect(3.5f, 4.25f, 11, 9), full, 0, 129.0f / 255.0f, C, 128},
    };
    for (const StampCase& c : cases)
        for (Rasterizer::StampKernel kernel : test::AvailableKernels()) {
            SCOPED_TRACE(c.name);
            SCOPED_TRACE(test::KernelName(kernel));
            const test::StampKernelScope kernelScope(kernel);
            CompareStampWithTriangles(c);
        }
}

}  // namespace
}  // namespace engine
