#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "RenderTestSupport.h"
#include "engine/render/GL.h"
#include "engine/render/Graphics.h"
#include "engine/render/Material.h"
#include "engine/render/RenderTexture.h"
#include "engine/render/Texture2D.h"

namespace engine {
namespace {

// Graphics::DrawTexture takes the stamp span path; the same quad sent
// through GL::Begin(QUADS) is rasterised as two triangles, the way a GPU
// draws it. Both must cover the same pixels with the same colours, also
// where a stamp is clipped, mirrored, culled or cut off.
struct StampCase {
    const char* name;
    int texWidth, texHeight;
    Rect rect;
    Rect source;
    int cull;
    float cutoff;
    TextureWrapMode wrap;
};

std::shared_ptr<Texture2D> PatternTexture(int w, int h, TextureWrapMode wrap) {
    auto tex = std::make_shared<Texture2D>(w, h, TextureFormat::RGBA32, false);
    std::vector<Color32> px;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            px.emplace_back(static_cast<std::uint8_t>(30 + 200 * x / w), static_cast<std::uint8_t>(40 + 180 * y / h),
                            static_cast<std::uint8_t>((x * 37 + y * 91) % 256), static_cast<std::uint8_t>(60 + (x + y) % 4 * 60));
    tex->SetPixels32(px);
    tex->Apply();
    tex->SetWrapMode(wrap);
    return tex;
}

void Background(RenderTexture& rt) {
    RenderTarget t = rt.Target();
    for (int i = 0; i < t.width * t.height; ++i)
        t.pixels[i] = Color32(static_cast<std::uint8_t>(i * 7), static_cast<std::uint8_t>(i * 13), 90, 255);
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
    };
    for (const StampCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto tex = PatternTexture(c.texWidth, c.texHeight, c.wrap);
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
                if (test::MaxChannelDiff(a, b) > 2 && differing++ < 3)
                    ADD_FAILURE() << "pixel " << x << "," << y << ": stamp " << int(a.r) << " " << int(a.g) << " "
                                  << int(a.b) << " " << int(a.a) << ", triangles " << int(b.r) << " " << int(b.g) << " "
                                  << int(b.b) << " " << int(b.a);
            }
        EXPECT_EQ(differing, 0);
        EXPECT_EQ(touchedByStamp, touchedByTriangles);
    }
}

}  // namespace
}  // namespace engine
