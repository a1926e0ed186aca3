#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "RenderTestSupport.h"
#include "engine/render/GL.h"
#include "engine/render/Graphics.h"
#include "engine/render/ImageCodec.h"
#include "engine/render/Material.h"
#include "engine/render/RenderTexture.h"
#include "engine/render/Texture2D.h"

namespace engine {
namespace {

std::unique_ptr<Material> PaintMaterial(int src, int dst, float cutoff = 0.0f, int cull = 0) {
    auto m = std::make_unique<Material>(Shader::Find("Crayon/Paint"));
    m->SetFloat("_BlendSrc", src);
    m->SetFloat("_BlendDst", dst);
    m->SetFloat("_Cutoff", cutoff);
    m->SetFloat("_CullMode", cull);
    return m;
}

// Canvas set up the way the painters draw: y down in canvas pixels.
struct CanvasScope {
    explicit CanvasScope(RenderTexture& rt) {
        RenderTexture::SetActive(&rt);
        GL::PushMatrix();
        GL::LoadPixelMatrix(0, rt.Width(), rt.Height(), 0);
    }
    ~CanvasScope() {
        GL::PopMatrix();
        RenderTexture::SetActive(nullptr);
    }
};

TEST(Rasterizer, VertexColouredTriangleStrip) {
    RenderTexture canvas(64, 48);
    test::FillTarget(canvas, {0, 0, 0, 255});
    auto mat = PaintMaterial(1, 0);
    {
        CanvasScope scope(canvas);
        mat->SetPass(0);
        GL::Begin(GL::TRIANGLE_STRIP);
        const Color colors[] = {Color::Red(), Color::Green(), Color::Blue(), Color::White(), Color(1, 1, 0, 1), Color(0, 1, 1, 1)};
        for (int i = 0; i < 6; ++i) {
            GL::Color(colors[i]);
            GL::Vertex3(4.0f + 11.0f * i, i % 2 ? 40.0f : 6.0f, 0);
        }
        GL::End();
    }
    // A vertex sits exactly at its own colour; interior points interpolate.
    EXPECT_LE(test::MaxChannelDiff(test::CanvasPixel(canvas, 4, 6), Color32(255, 0, 0, 255)), 12);
    // Centroid of the first triangle: a third of each of its corners.
    const Color32 centroid = test::CanvasPixel(canvas, (4 + 15 + 26) / 3, (6 + 40 + 6) / 3);
    EXPECT_LE(test::MaxChannelDiff(centroid, Color32(85, 85, 85, 255)), 6);
    EXPECT_EQ(test::CanvasPixel(canvas, 2, 30), Color32(0, 0, 0, 255));  // outside the strip
    EXPECT_TRUE(test::MatchesGolden(canvas, "triangle_strip_colours"));
}

// Half-transparent white over black: a pixel covered twice would be lighter,
// a gap would stay black. Strips, quads and fans share edges at fractional
// coordinates; each interior pixel must be blended exactly once.
TEST(Rasterizer, SharedEdgesAreCoveredExactlyOnce) {
    RenderTexture canvas(80, 80);
    test::FillTarget(canvas, {0, 0, 0, 255});
    auto mat = PaintMaterial(5, 10);
    const Color half(1, 1, 1, 0.5f);
    {
        CanvasScope scope(canvas);
        mat->SetPass(0);
        // A strip zig-zagging across a 60 x 20.3 band.
        GL::Begin(GL::TRIANGLE_STRIP);
        GL::Color(half);
        for (int i = 0; i <= 12; ++i) GL::Vertex3(10.3f + 5.1f * i, i % 2 ? 30.6f : 10.3f, 0);
        GL::End();
        // Four quads meeting at (40.37, 55.71).
        GL::Begin(GL::QUADS);
        const float cx = 40.37f, cy = 55.71f;
        const float xs[3] = {20.2f, cx, 60.9f}, ys[3] = {40.1f, cy, 70.45f};
        for (int qy = 0; qy < 2; ++qy)
            for (int qx = 0; qx < 2; ++qx) {
                GL::Vertex3(xs[qx], ys[qy], 0);
                GL::Vertex3(xs[qx + 1], ys[qy], 0);
                GL::Vertex3(xs[qx + 1], ys[qy + 1], 0);
                GL::Vertex3(xs[qx], ys[qy + 1], 0);
            }
        GL::End();
        // A fan of thin triangles around one point.
        GL::Begin(GL::TRIANGLES);
        for (int k = 0; k < 16; ++k) {
            const float a0 = k * 6.2831853f / 16, a1 = (k + 1) * 6.2831853f / 16;
            GL::Vertex3(10.5f, 55.5f, 0);
            GL::Vertex3(10.5f + 8 * std::cos(a0), 55.5f + 8 * std::sin(a0), 0);
            GL::Vertex3(10.5f + 8 * std::cos(a1), 55.5f + 8 * std::sin(a1), 0);
        }
        GL::End();
    }
    // rgb 255 * 128/255 = 128; alpha uses the same factors: 128*128/255 + 255*127/255 = 191.
    const Color32 once = Color32(128, 128, 128, 191);
    auto inBand = [](float x, float y) {
        // The band's interior, kept a pixel inside the zig-zag edges.
        return x > 10.3f && x < 61.3f && y > 10.3f && y < 30.6f;
    };
    int checked = 0;
    for (int y = 0; y < 80; ++y)
        for (int x = 0; x < 80; ++x) {
            const Color32 c = test::CanvasPixel(canvas, x, y);
            EXPECT_TRUE(c == once || c == Color32(0, 0, 0, 255)) << x << "," << y;
            const float px = x + 0.5f, py = y + 0.5f;
            const bool quadInside = px >= 20.2f && px < 60.9f && py >= 40.1f && py < 70.45f;
            const bool bandInside = inBand(px, py) && px > 15.4f && px < 56.2f;  // away from the ragged ends
            if (quadInside || bandInside || std::hypot(px - 10.5f, py - 55.5f) < 7.0f) {
                EXPECT_EQ(c, once) << x << "," << y;
                ++checked;
            }
        }
    EXPECT_GT(checked, 2000);
}

TEST(Rasterizer, CullModeFollowsScreenWinding) {
    // Clockwise as the picture is seen faces front. Top-left, top-right,
    // bottom-left runs clockwise; top-left, bottom-left, top-right does not.
    struct Case {
        int cull;
        bool frontDrawn, backDrawn;
    };
    const Case cases[] = {{0, true, true}, {1, false, true}, {2, true, false}};
    for (const Case& c : cases) {
        RenderTexture canvas(40, 20);
        test::FillTarget(canvas, {0, 0, 0, 0});
        auto mat = PaintMaterial(1, 0, 0.0f, c.cull);
        {
            CanvasScope scope(canvas);
            mat->SetPass(0);
            GL::Color(Color::White());
            GL::Begin(GL::TRIANGLES);
            GL::Vertex3(2, 2, 0), GL::Vertex3(18, 2, 0), GL::Vertex3(2, 18, 0);    // front
            GL::Vertex3(22, 2, 0), GL::Vertex3(22, 18, 0), GL::Vertex3(38, 2, 0);  // back
            GL::End();
        }
        EXPECT_EQ(test::CanvasPixel(canvas, 5, 5).a == 255, c.frontDrawn) << "cull " << c.cull;
        EXPECT_EQ(test::CanvasPixel(canvas, 25, 5).a == 255, c.backDrawn) << "cull " << c.cull;
    }
}

TEST(Rasterizer, StampAtFractionalPosition) {
    RenderTexture canvas(48, 40);
    test::FillTarget(canvas, {20, 20, 60, 255});
    // A soft round 8x8 brush; opaque white inside radius 2.
    Texture2D brush(8, 8, TextureFormat::RGBA32, false);
    std::vector<Color32> px;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            const float d = std::hypot(x + 0.5f - 4, y + 0.5f - 4);
            px.emplace_back(255, 255, 255, static_cast<std::uint8_t>(d < 2 ? 255 : d > 4 ? 0 : (4 - d) / 2 * 255));
        }
    brush.SetPixels32(px);
    brush.Apply();
    brush.SetWrapMode(TextureWrapMode::Clamp);
    Texture2D solid(8, 8, TextureFormat::RGBA32, false);
    solid.SetPixels32(std::vector<Color32>(64, Color32(250, 100, 0, 255)));
    solid.Apply();
    auto mat = PaintMaterial(5, 10);
    {
        CanvasScope scope(canvas);
        Graphics::DrawTexture(Rect(10.5f, 20.25f, 8, 8), &solid, mat.get());
        Graphics::DrawTexture(Rect(30.3f, 5.7f, 16, 16), &brush, mat.get());
    }
    // Pixels whose centres fall in [10.5, 18.5) x [20.25, 28.25): columns
    // 10..17 and rows 20..27, exactly.
    for (int y = 18; y < 31; ++y)
        for (int x = 8; x < 21; ++x) {
            const bool inside = x >= 10 && x <= 17 && y >= 20 && y <= 27;
            EXPECT_EQ(test::CanvasPixel(canvas, x, y), inside ? Color32(250, 100, 0, 255) : Color32(20, 20, 60, 255))
                << x << "," << y;
        }
    // The brush's centre (38.3, 13.7) is inside its opaque core: pure white.
    EXPECT_EQ(test::CanvasPixel(canvas, 38, 13), Color32(255, 255, 255, 255));
    EXPECT_EQ(test::CanvasPixel(canvas, 29, 13), Color32(20, 20, 60, 255));
    EXPECT_TRUE(test::MatchesGolden(canvas, "stamp_fractional"));
}

TEST(Rasterizer, CutoffDiscardsLowAlpha) {
    // Alpha ramps 0..255 across 16 columns; cut-off 0.5 keeps alpha >= 127.5.
    auto ramp = std::make_shared<Texture2D>(16, 1, TextureFormat::RGBA32, false);
    std::vector<Color32> px;
    for (int x = 0; x < 16; ++x) px.emplace_back(255, 0, 0, static_cast<std::uint8_t>(x * 17));
    ramp->SetPixels32(px);
    ramp->Apply();
    ramp->filterMode = FilterMode::Point;
    for (bool viaTriangles : {false, true}) {
        RenderTexture canvas(16, 4);
        test::FillTarget(canvas, {0, 0, 255, 255});
        auto mat = PaintMaterial(1, 0, 0.5f);
        {
            CanvasScope scope(canvas);
            if (viaTriangles) {
                // Immediate-mode quads take the triangle path.
                mat->SetTexture("_MainTex", ramp);
                mat->SetPass(0);
                GL::Begin(GL::QUADS);
                GL::TexCoord2(0, 0), GL::Vertex3(0, 4, 0);
                GL::TexCoord2(0, 1), GL::Vertex3(0, 0, 0);
                GL::TexCoord2(1, 1), GL::Vertex3(16, 0, 0);
                GL::TexCoord2(1, 0), GL::Vertex3(16, 4, 0);
                GL::End();
            } else {
                Graphics::DrawTexture(Rect(0, 0, 16, 4), ramp.get(), mat.get());
            }
        }
        for (int x = 0; x < 16; ++x) {
            const Color32 expected = x * 17 >= 128 ? Color32(255, 0, 0, static_cast<std::uint8_t>(x * 17)) : Color32(0, 0, 255, 255);
            EXPECT_EQ(test::CanvasPixel(canvas, x, 1), expected) << "column " << x << (viaTriangles ? " triangles" : " stamp");
        }
        if (!viaTriangles) {
            EXPECT_TRUE(test::MatchesGolden(canvas, "cutoff"));
        }
    }
}

// A cut-off equal to a fragment's alpha keeps it, on the triangle path and
// on both stamp paths (at the texture's own size, and scaled). Columns of a
// point-sampled texture carry the alphas around each cut-off.
TEST(Rasterizer, CutoffKeepsAlphaEqualToIt) {
    const std::uint8_t alphas[16] = {0, 1, 60, 76, 77, 126, 127, 128, 129, 130, 180, 200, 240, 253, 254, 255};
    auto columns = std::make_shared<Texture2D>(16, 4, TextureFormat::RGBA32, false);
    std::vector<Color32> px;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 16; ++x) px.emplace_back(255, static_cast<std::uint8_t>(x * 16), 0, alphas[x]);
    columns->SetPixels32(px);
    columns->Apply();
    columns->filterMode = FilterMode::Point;
    struct Case {
        float cutoff;
        int leastKept;
    };
    const Case cases[] = {{127.0f / 255.0f, 127}, {128.0f / 255.0f, 128}, {129.0f / 255.0f, 129},
                          {0.5f, 128},           {0.3f, 77},            {1.0f, 255},
                          {1.0f / 255.0f, 1}};
    enum class Path { Triangles, StampAtTextureSize, ScaledStamp };
    for (const Case& c : cases)
        for (Path path : {Path::Triangles, Path::StampAtTextureSize, Path::ScaledStamp}) {
            const int height = path == Path::ScaledStamp ? 8 : 4;
            RenderTexture canvas(16, height);
            test::FillTarget(canvas, {0, 0, 255, 255});
            auto mat = PaintMaterial(1, 0, c.cutoff);
            {
                CanvasScope scope(canvas);
                if (path == Path::Triangles) {
                    mat->SetTexture("_MainTex", columns);
                    mat->SetPass(0);
                    GL::Begin(GL::QUADS);
                    GL::TexCoord2(0, 0), GL::Vertex3(0, 4, 0);
                    GL::TexCoord2(0, 1), GL::Vertex3(0, 0, 0);
                    GL::TexCoord2(1, 1), GL::Vertex3(16, 0, 0);
                    GL::TexCoord2(1, 0), GL::Vertex3(16, 4, 0);
                    GL::End();
                } else {
                    Graphics::DrawTexture(Rect(0, 0, 16, static_cast<float>(height)), columns.get(), mat.get());
                }
            }
            for (int x = 0; x < 16; ++x) {
                const Color32 expected = alphas[x] >= c.leastKept ? px[static_cast<std::size_t>(x)] : Color32(0, 0, 255, 255);
                EXPECT_EQ(test::CanvasPixel(canvas, x, 1), expected)
                    << "cut-off " << c.cutoff << " alpha " << int(alphas[x]) << " path " << static_cast<int>(path);
            }
        }
}

// Opaque shaders test depth less-or-equal: a second draw at the same depth
// covers the first (a mesh drawn again, a second pass), a nearer one does
// too, a farther one does not.
TEST(Rasterizer, DepthTestPassesAtEqualDepth) {
    Material red(Shader::Find("Unlit/Color")), blue(Shader::Find("Unlit/Color"));
    red.SetColor(Color::Red());
    blue.SetColor(Color::Blue());
    // A quad whose depth runs from zLeft at x = 0 to zRight at x = 16.
    auto quad = [](Material& m, float zLeft, float zRight) {
        m.SetPass(0);
        GL::Begin(GL::QUADS);
        GL::Vertex3(0, 0, zLeft), GL::Vertex3(16, 0, zRight), GL::Vertex3(16, 8, zRight), GL::Vertex3(0, 8, zLeft);
        GL::End();
    };
    struct Case {
        const char* name;
        float secondLeft, secondRight;
        bool secondShows;
    };
    // The first quad slopes from -10 to -30 (eye space looks down -z).
    const Case cases[] = {
        {"same depth", -10, -30, true},
        {"nearer", -9, -29, true},
        {"farther", -11, -31, false},
    };
    for (const Case& c : cases) {
        RenderTexture canvas(16, 8, 24);
        RenderTexture::SetActive(&canvas);
        GL::Clear(true, true, Color::Black());
        GL::PushMatrix();
        GL::LoadPixelMatrix(0, 16, 0, 8);
        quad(red, -10, -30);
        quad(blue, c.secondLeft, c.secondRight);
        GL::PopMatrix();
        RenderTexture::SetActive(nullptr);
        const Color32 expected = c.secondShows ? Color32(0, 0, 255, 255) : Color32(255, 0, 0, 255);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 16; ++x) ASSERT_EQ(test::CanvasPixel(canvas, x, y), expected) << c.name << " " << x << "," << y;
    }
}

TEST(Rasterizer, ClearTouchesOnlyTheActiveTarget) {
    RenderTexture a(8, 8, 16), b(8, 8);
    test::FillTarget(a, {1, 2, 3, 4});
    test::FillTarget(b, {1, 2, 3, 4});
    RenderTexture::SetActive(&a);
    GL::Clear(true, true, Color(1, 0.5f, 0, 0.25f));
    RenderTexture::SetActive(nullptr);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            EXPECT_EQ(test::CanvasPixel(a, x, y), Color32(255, 128, 0, 64));
            EXPECT_EQ(test::CanvasPixel(b, x, y), Color32(1, 2, 3, 4));
        }
    // Clearing within a viewport leaves the rest.
    RenderTexture::SetActive(&b);
    GL::Viewport(Rect(2, 0, 4, 8));
    GL::Clear(false, true, Color::Clear());
    RenderTexture::SetActive(nullptr);
    EXPECT_EQ(test::CanvasPixel(b, 1, 3), Color32(1, 2, 3, 4));
    EXPECT_EQ(test::CanvasPixel(b, 2, 3), Color32(0, 0, 0, 0));
    EXPECT_EQ(test::CanvasPixel(b, 5, 3), Color32(0, 0, 0, 0));
    EXPECT_EQ(test::CanvasPixel(b, 6, 3), Color32(1, 2, 3, 4));
    EXPECT_TRUE(test::MatchesGolden(b, "clear_viewport", 0));
}

TEST(Rasterizer, DrawTextureIsUprightInCanvasAndPng) {
    // Texture rows: bottom row blue, top row red.
    Texture2D tex(2, 2, TextureFormat::RGBA32, false);
    tex.SetPixels32(std::vector<Color32>{{0, 0, 255, 255}, {0, 0, 255, 255}, {255, 0, 0, 255}, {255, 0, 0, 255}});
    tex.Apply();
    tex.filterMode = FilterMode::Point;
    RenderTexture canvas(4, 4);
    auto mat = PaintMaterial(1, 0, 0.0f, 2);  // culling back faces must keep an upright picture
    {
        CanvasScope scope(canvas);
        Graphics::DrawTexture(Rect(0, 0, 4, 4), &tex, mat.get());
    }
    EXPECT_EQ(test::CanvasPixel(canvas, 1, 0), Color32(255, 0, 0, 255));
    EXPECT_EQ(test::CanvasPixel(canvas, 1, 3), Color32(0, 0, 255, 255));
    Texture2D copy(4, 4);
    RenderTexture::SetActive(&canvas);
    copy.ReadPixels(Rect(0, 0, 4, 4), 0, 0, false);
    RenderTexture::SetActive(nullptr);
    Texture2D decoded(1, 1);
    ASSERT_TRUE(decoded.LoadImage(copy.EncodeToPNG()));
    DecodedImage raw;
    std::string error;
    ASSERT_TRUE(ImageCodec::Decode(copy.EncodeToPNG(), raw, error));
    // PNG row 0 (the top of the file) is the canvas top: red.
    EXPECT_EQ(raw.pixels[3 * 4 + 0], Color32(255, 0, 0, 255));  // decoded rows are bottom-up again
    EXPECT_EQ(decoded.GetPixel(0, 3), Color(1, 0, 0, 1));

    // Under a y-up pixel matrix the same draw is mirrored and culled.
    RenderTexture flipped(4, 4);
    RenderTexture::SetActive(&flipped);
    GL::PushMatrix();
    GL::LoadPixelMatrix();
    Graphics::DrawTexture(Rect(0, 0, 4, 4), &tex, mat.get());
    GL::PopMatrix();
    RenderTexture::SetActive(nullptr);
    EXPECT_EQ(test::CanvasPixel(flipped, 1, 1), Color32(0, 0, 0, 0));
}

TEST(Rasterizer, BlitCopiesAndLeavesDestinationActive) {
    Texture2D tex(2, 2, TextureFormat::RGBA32, false);
    tex.SetPixels32(std::vector<Color32>{{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}, {13, 14, 15, 16}});
    tex.Apply();
    tex.filterMode = FilterMode::Point;
    RenderTexture dst(2, 2);
    test::FillTarget(dst, {200, 200, 200, 200});
    Graphics::Blit(&tex, &dst);
    EXPECT_EQ(RenderTexture::Active(), &dst);
    RenderTexture::SetActive(nullptr);
    EXPECT_EQ(dst.PixelData()[0], Color32(1, 2, 3, 4));
    EXPECT_EQ(dst.PixelData()[3], Color32(13, 14, 15, 16));
    // Through a blending material.
    auto mat = PaintMaterial(5, 10);
    RenderTexture over(2, 2);
    test::FillTarget(over, {0, 0, 0, 255});
    Graphics::Blit(&tex, &over, mat.get());
    RenderTexture::SetActive(nullptr);
    // rgb 13*16/255 = 0.8 -> 1; alpha 16*16/255 + 255*239/255 = 240.
    EXPECT_EQ(over.PixelData()[3], Color32(1, 1, 1, 240));
}

}  // namespace
}  // namespace engine
