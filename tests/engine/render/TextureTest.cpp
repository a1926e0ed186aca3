/*
 * Exercises textures and render textures through their pixels: raw layouts, wrap and filter modes,
 * mip chains, image decoding and encoding, and the life of a drawing target. Tests mostly build a
 * small texture with known colours, run one operation and compare exact values, while a memory
 * sink counts the errors logged. Pixel rows run bottom to top in a texture but top to bottom in an
 * image file, so expected positions flip between the two. Drawing goes through the one active
 * render texture, which the tests clear again when they are done.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <vector>

#include "RenderTestSupport.h"
#include "engine/log/LogSinks.h"
#include "engine/render/GL.h"
#include "engine/render/Graphics.h"
#include "engine/render/ImageCodec.h"
#include "engine/render/Material.h"
#include "engine/render/RenderTexture.h"
#include "engine/render/Texture2D.h"

namespace engine {
namespace {

// A failed read is reported with EXPECT because ASSERT cannot be used in a function that returns a
// value. The caller then carries on with whatever bytes were read.
std::vector<std::uint8_t> ReadFixture(const std::string& name) {
    std::vector<std::uint8_t> bytes;
    EXPECT_TRUE(ImageCodec::ReadFile(test::FixturePath(name), bytes)) << name;
    return bytes;
}

// Builds a texture without a mip chain from w * h colours, bottom row first. The name matters: the
// test for non-readable textures looks for 'probe' in the logged message.
std::unique_ptr<Texture2D> MakeTexture(int w, int h, std::vector<Color32> px, TextureFormat f = TextureFormat::RGBA32) {
    auto t = std::make_unique<Texture2D>(w, h, f, false);
    t->SetName("probe");
    t->SetPixels32(px);
    t->Apply();
    return t;
}

TEST(Texture2D, NonReadableRefusesPixelAccessButStillDraws) {
    auto tex = MakeTexture(2, 1, {{10, 20, 30, 255}, {40, 50, 60, 255}});
    // The second argument gives up pixel access; the first leaves mip levels alone. The sink is
    // created afterwards, so it sees just the refused calls below.
    tex->Apply(false, true);
    EXPECT_FALSE(tex->IsReadable());
    MemorySink log;
    EXPECT_EQ(tex->GetPixel(0, 0), Color::Clear());
    EXPECT_TRUE(tex->GetPixels32().empty());
    EXPECT_TRUE(tex->GetRawTextureData().empty());
    EXPECT_TRUE(tex->EncodeToPNG().empty());
    tex->SetPixels32(std::vector<Color32>(2, Color32(1, 1, 1, 1)));
    EXPECT_FALSE(tex->LoadImage(ReadFixture("quad.png")));
    // One error for each of the six refused calls: GetPixel, GetPixels32, GetRawTextureData,
    // EncodeToPNG, SetPixels32 and LoadImage.
    EXPECT_EQ(log.Count(LogKind::Error), 6u);
    EXPECT_TRUE(log.Contains("Texture 'probe' is not readable"));

    // Its pixels are unchanged and still reach the screen.
    RenderTexture rt(2, 1);
    Graphics::Blit(tex.get(), &rt);
    RenderTexture::SetActive(nullptr);
    // The original colours also show that the refused SetPixels32 above, which tried to write 1,
    // 1, 1, 1, changed nothing.
    EXPECT_EQ(rt.PixelData()[0], Color32(10, 20, 30, 255));
    EXPECT_EQ(rt.PixelData()[1], Color32(40, 50, 60, 255));
}

// The channel values count up from 1 to 16, so a swapped channel or a swapped pixel shows up as a
// wrong number.
TEST(Texture2D, RawDataFollowsFormatWithBottomRowFirst) {
    const std::vector<Color32> px{{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}, {13, 14, 15, 16}};
    struct Case {
        TextureFormat format;
        std::vector<std::uint8_t> firstTwoPixels;
    };
    const Case cases[] = {
        {TextureFormat::RGBA32, {1, 2, 3, 4, 5, 6, 7, 8}},
        {TextureFormat::ARGB32, {4, 1, 2, 3, 8, 5, 6, 7}},
        {TextureFormat::RGB24, {1, 2, 3, 5, 6, 7}},
    };
    for (const Case& c : cases) {
        auto tex = MakeTexture(2, 2, px, c.format);
        const auto raw = tex->GetRawTextureData();
        // Rows carry no padding: four pixels take 16 bytes in the 32-bit formats and 12 in RGB24.
        ASSERT_EQ(raw.size(), 4u * BytesPerPixel(c.format));
        EXPECT_EQ(std::vector<std::uint8_t>(raw.begin(), raw.begin() + c.firstTwoPixels.size()), c.firstTwoPixels);
        // Loading the bytes back gives the same pixels (RGB24 drops alpha).
        Texture2D back(2, 2, c.format, false);
        ASSERT_TRUE(back.LoadRawTextureData(raw));
        const Color32 last = back.GetPixels32()[3];
        // RGB24 has no alpha byte to store, so the 16 of the last pixel comes back as 255.
        EXPECT_EQ(last, c.format == TextureFormat::RGB24 ? Color32(13, 14, 15, 255) : Color32(13, 14, 15, 16));
    }
    // (0, 0) is the bottom-left pixel: the first one in memory.
    auto tex = MakeTexture(2, 2, px);
    EXPECT_EQ(Color32(tex->GetPixel(0, 0)), px[0]);
    EXPECT_EQ(Color32(tex->GetPixel(1, 1)), px[3]);
    MemorySink log;
    // A 2 x 2 RGBA32 texture needs 16 bytes, so 3 are refused with a single error.
    EXPECT_FALSE(tex->LoadRawTextureData(std::vector<std::uint8_t>(3, 0)));
    EXPECT_EQ(log.Count(LogKind::Error), 1u);
}

// Reads outside 0..3 are folded back by the wrap mode. With width 4, Repeat takes x modulo 4, so
// -1 gives 3 and 5 gives 1. Mirror has a period of 8: 4 reflects to 3, and 9 becomes 1. MirrorOnce
// reflects once around zero and then holds the edge: -2 gives 1, while -7 would give 6 and is held
// at 3.
TEST(Texture2D, WrapModesForPixelReadsAndSampling) {
    // One row: 0, 100, 200, 255 in red.
    auto tex = MakeTexture(4, 1, {{0, 0, 0, 255}, {100, 0, 0, 255}, {200, 0, 0, 255}, {255, 0, 0, 255}});
    struct Case {
        TextureWrapMode mode;
        int x;
        int expectedIndex;
    };
    const Case cases[] = {
        {TextureWrapMode::Repeat, -1, 3}, {TextureWrapMode::Repeat, 5, 1},     {TextureWrapMode::Clamp, -3, 0},
        {TextureWrapMode::Clamp, 9, 3},   {TextureWrapMode::Mirror, -1, 0},    {TextureWrapMode::Mirror, 4, 3},
        {TextureWrapMode::Mirror, 9, 1},  {TextureWrapMode::MirrorOnce, -2, 1}, {TextureWrapMode::MirrorOnce, -7, 3},
    };
    const int reds[4] = {0, 100, 200, 255};
    for (const Case& c : cases) {
        tex->SetWrapMode(c.mode);
        EXPECT_EQ(Color32(tex->GetPixel(c.x, 0)).r, reds[c.expectedIndex]) << static_cast<int>(c.mode) << " x=" << c.x;
    }
    // Bilinear halfway between the last and the first texel: repeat blends
    // them, clamp holds the edge.
    tex->SetWrapMode(TextureWrapMode::Repeat);
    // Texel centres sit at half steps, so u = 1 lands at 1 * 4 - 0.5 = 3.5, halfway between texel
    // 3 and texel 4, which wraps to 0.
    EXPECT_EQ(Color32(tex->GetPixelBilinear(1.0f, 0.5f)).r, 128);  // (255 + 0) / 2, rounded
    tex->SetWrapMode(TextureWrapMode::Clamp);
    EXPECT_EQ(Color32(tex->GetPixelBilinear(1.0f, 0.5f)).r, 255);
    // Here the position is 0.25 * 4 - 0.5 = 0.5, so the result is (0 + 100) / 2 = 50.
    EXPECT_EQ(Color32(tex->GetPixelBilinear(0.25f, 0.5f)).r, 50);  // between texels 0 and 1
}

// Stretches two texels over eight pixels. Pixel x samples at (x + 0.5) / 4 - 0.5, so for bilinear
// x = 2 gives 0.125 * 255, about 32, and x = 3 gives 0.375 * 255, about 96. Positions below 0 or
// above 1 hold the edge texel.
TEST(Texture2D, PointFilterKeepsTexelsWhenMagnified) {
    auto tex = MakeTexture(2, 1, {{0, 0, 0, 255}, {255, 255, 255, 255}});
    // Without clamping, the outer pixels of the bilinear row would blend with the texel at the
    // opposite end.
    tex->SetWrapMode(TextureWrapMode::Clamp);
    for (FilterMode f : {FilterMode::Point, FilterMode::Bilinear}) {
        tex->filterMode = f;
        RenderTexture rt(8, 1);
        Graphics::Blit(tex.get(), &rt);
        RenderTexture::SetActive(nullptr);
        std::vector<int> row;
        for (int x = 0; x < 8; ++x) row.push_back(rt.PixelData()[x].r);
        if (f == FilterMode::Point)
            EXPECT_EQ(row, (std::vector<int>{0, 0, 0, 0, 255, 255, 255, 255}));
        else
            EXPECT_EQ(row, (std::vector<int>{0, 0, 32, 96, 159, 223, 255, 255}));
    }
}

TEST(Texture2D, MipChainIsRebuiltOnApply) {
    Texture2D tex(4, 4, TextureFormat::RGBA32, true);
    // Levels of 4 x 4, 2 x 2 and 1 x 1.
    EXPECT_EQ(tex.MipmapCount(), 3);
    std::vector<Color32> px(16, Color32(0, 0, 0, 255));
    // In a row of four, indices 0, 1 and 4 are pixels (0,0), (1,0) and (0,1): three of the four
    // texels averaged into pixel (0, 0) of level 1.
    px[0] = px[1] = px[4] = Color32(200, 0, 0, 255);
    tex.SetPixels32(px);
    tex.Apply(true);
    EXPECT_EQ(Color32(tex.GetPixel(0, 0, 1)), Color32(150, 0, 0, 255));  // (200*3 + 0) / 4
    EXPECT_EQ(Color32(tex.GetPixel(0, 0, 2)), Color32(38, 0, 0, 255));   // 150 / 4 rounded
    tex.SetPixels32(std::vector<Color32>(16, Color32(0, 0, 0, 255)));
    // Level 0 is black now, but with false the smaller levels keep their old content until a later
    // Apply(true).
    tex.Apply(false);
    EXPECT_EQ(Color32(tex.GetPixel(0, 0, 1)), Color32(150, 0, 0, 255));  // not rebuilt
}

// One texture takes all the pictures in turn, so every successful load must also replace the size
// and format left by the one before. PNG input ends up as ARGB32 and JPEG input as RGB24.
TEST(Texture2D, DecodesPicturesMadeByImageMagick) {
    Texture2D tex(1, 1);
    ASSERT_TRUE(tex.LoadImage(ReadFixture("quad.png")));
    EXPECT_EQ(tex.Width(), 2);
    EXPECT_EQ(tex.Height(), 2);
    EXPECT_EQ(tex.Format(), TextureFormat::ARGB32);
    // The file's top-left pixel is red; it is the texture's top row.
    EXPECT_EQ(Color32(tex.GetPixel(0, 1)), Color32(255, 0, 0, 255));
    EXPECT_EQ(Color32(tex.GetPixel(1, 1)), Color32(0, 255, 0, 255));
    EXPECT_EQ(Color32(tex.GetPixel(0, 0)), Color32(0, 0, 255, 255));
    EXPECT_EQ(Color32(tex.GetPixel(1, 0)), Color32(255, 127, 0, 255));

    ASSERT_TRUE(tex.LoadImage(ReadFixture("gradient-alpha.png")));
    EXPECT_EQ(tex.Width(), 12);
    EXPECT_EQ(tex.Height(), 6);
    // 60 % of 255 is 153. Row 5 is the top of a picture six pixels high.
    EXPECT_EQ(Color32(tex.GetPixel(3, 5)), Color32(255, 255, 255, 153));  // white, 60 % alpha at the top
    EXPECT_EQ(Color32(tex.GetPixel(3, 0)), Color32(0, 0, 0, 153));

    ASSERT_TRUE(tex.LoadImage(ReadFixture("opaque-rgb.png")));
    EXPECT_EQ(Color32(tex.GetPixel(4, 4)), Color32(10, 200, 30, 255));

    for (const char* jpeg : {"halves.jpg", "halves-progressive.jpg"}) {
        ASSERT_TRUE(tex.LoadImage(ReadFixture(jpeg))) << jpeg;
        EXPECT_EQ(tex.Format(), TextureFormat::RGB24);
        EXPECT_EQ(tex.Width(), 16);
        EXPECT_EQ(tex.Height(), 8);
        // JPEG is lossy, so the colours are compared with a tolerance of 12 per channel. Columns 3
        // and 12 lie well inside the two halves, away from the edge at 8 where the colours bleed.
        EXPECT_LE(test::MaxChannelDiff(Color32(tex.GetPixel(3, 4)), Color32(255, 0, 0, 255)), 12) << jpeg;
        EXPECT_LE(test::MaxChannelDiff(Color32(tex.GetPixel(12, 4)), Color32(0, 0, 255, 255)), 12) << jpeg;
    }
}

// Feeds damaged files to LoadImage and expects the same outcome from each: false, exactly one
// error naming LoadImage, and the old size, format and pixels. Decoding therefore has to succeed
// completely before the texture is touched.
TEST(Texture2D, CorruptOrTruncatedBytesLeaveTextureUnchanged) {
    const auto png = ReadFixture("gradient-alpha.png");
    const auto jpeg = ReadFixture("halves.jpg");
    std::vector<std::vector<std::uint8_t>> bad;
    // The cuts fall at different stages: no bytes, inside the 8-byte signature, inside the header
    // chunk, in mid file, before the 12-byte end chunk, and one byte short of the end.
    for (std::size_t cut : {std::size_t{0}, std::size_t{4}, std::size_t{20}, png.size() / 2, png.size() - 12, png.size() - 1})
        bad.emplace_back(png.begin(), png.begin() + static_cast<std::ptrdiff_t>(cut));
    // The last cut removes just the two-byte end-of-image marker; even that counts as truncated.
    for (std::size_t cut : {std::size_t{3}, std::size_t{40}, jpeg.size() / 2, jpeg.size() - 2})
        bad.emplace_back(jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>(cut));
    bad.push_back(std::vector<std::uint8_t>(64, 0xAB));  // not a picture at all
    auto flipped = png;
    flipped[30] ^= 0xff;  // damaged header / image data
    flipped[flipped.size() / 2] ^= 0xff;
    bad.push_back(flipped);

    const std::vector<Color32> before{{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}};
    for (std::size_t i = 0; i < bad.size(); ++i) {
        // A new texture and a new sink per case keep one failure from hiding in the next. The 3 x
        // 1 size differs from the fixtures, so a partial load would show.
        auto tex = MakeTexture(3, 1, before, TextureFormat::RGBA32);
        MemorySink log;
        EXPECT_FALSE(tex->LoadImage(bad[i])) << "case " << i;
        EXPECT_EQ(log.Count(LogKind::Error), 1u) << "case " << i;
        EXPECT_TRUE(log.Contains("LoadImage")) << "case " << i;
        EXPECT_EQ(tex->Width(), 3);
        EXPECT_EQ(tex->Height(), 1);
        EXPECT_EQ(tex->Format(), TextureFormat::RGBA32);
        EXPECT_EQ(tex->GetPixels32(), before) << "case " << i;
    }
}

// The largest values are 6 * 36 = 216, 4 * 60 = 240 and 10 * 20 = 200, so none overflows a byte.
// Pixel (0, 0) has alpha 0 but blue 77, which shows that colour under full transparency survives
// the round trip.
TEST(Texture2D, PngRoundTripKeepsEveryChannel) {
    std::vector<Color32> px;
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x)
            px.emplace_back(static_cast<std::uint8_t>(x * 36), static_cast<std::uint8_t>(y * 60), 77,
                            static_cast<std::uint8_t>((x + y) * 20));
    auto tex = MakeTexture(7, 5, px);
    const auto png = tex->EncodeToPNG();
    ASSERT_FALSE(png.empty());
    EXPECT_EQ(ImageCodec::Sniff(png), ImageFileKind::Png);
    Texture2D back(1, 1);
    ASSERT_TRUE(back.LoadImage(png));
    EXPECT_EQ(back.Width(), 7);
    EXPECT_EQ(back.Height(), 5);
    EXPECT_EQ(back.GetPixels32(), px);
    // And ImageMagick reads what we wrote, top row first.
    const std::string path = (std::filesystem::temp_directory_path() / "crayon-render-roundtrip.png").string();
    ASSERT_TRUE(ImageCodec::WriteFile(path, png));
    // Needs ImageMagick's convert on the path. Its row 0 is the top of the file, which is row 4 of
    // the texture.
    const std::string cmd = "convert " + path + " -format '%[pixel:p{6,0}]' info:";
    FILE* pipe = popen(cmd.c_str(), "r");
    // A non-null pipe just means that a shell was started. If convert itself is missing, the text
    // search below fails instead.
    ASSERT_NE(pipe, nullptr);
    char buf[128] = {};
    const std::size_t n = fread(buf, 1, sizeof(buf) - 1, pipe);
    pclose(pipe);
    std::filesystem::remove(path);
    // Texture pixel (6, 4) is the file's top-right: (216, 240, 77) at alpha 200.
    EXPECT_NE(std::string(buf, n).find("216,240,77"), std::string::npos) << std::string(buf, n);
}

TEST(RenderTexture, CreateReleaseResizeAndActive) {
    RenderTexture rt(4, 3, 24);
    EXPECT_FALSE(rt.IsCreated());
    RenderTexture::SetActive(&rt);  // activating creates it
    EXPECT_TRUE(rt.IsCreated());
    EXPECT_EQ(RenderTexture::Active(), &rt);
    GL::Clear(true, true, Color::Red());
    EXPECT_EQ(test::CanvasPixel(rt, 3, 2), Color32(255, 0, 0, 255));
    rt.SetWidth(6);
    EXPECT_EQ(rt.Width(), 6);
    // Resizing a created texture allocates its canvas again at once, even while it is the active
    // one, and the red drawn before is gone.
    EXPECT_EQ(rt.Target().width, 6);
    EXPECT_EQ(test::CanvasPixel(rt, 5, 2), Color32(0, 0, 0, 0));  // reallocated
    rt.SetHeight(1);  // below-2 sizes are the painters' concern, not ours
    EXPECT_EQ(rt.Height(), 1);
    rt.Release();
    EXPECT_FALSE(rt.IsCreated());
    RenderTexture::SetActive(nullptr);
    EXPECT_EQ(RenderTexture::Active(), nullptr);
    {
        RenderTexture gone(2, 2);
        RenderTexture::SetActive(&gone);
        // Destroying the active target must clear the active pointer, or later drawing would go to
        // a dead object.
        DestroyImmediate(gone);
        EXPECT_EQ(RenderTexture::Active(), nullptr);
    }
}

TEST(RenderTexture, MipLevelsFollowDrawingOnlyOnceResolved) {
    RenderTexture rt(8, 8);
    // Set before Create, so that the chain is allocated with the canvas: 8, 4, 2 and 1 pixels
    // wide, four levels.
    rt.useMipMap = true;
    ASSERT_TRUE(rt.Create());
    EXPECT_EQ(rt.MipmapCount(), 4);
    RenderTexture::SetActive(&rt);
    GL::Clear(false, true, Color::Red());
    RenderTexture::SetActive(nullptr);
    // Minified draws sample level 0 while the chain is stale ...
    EXPECT_EQ(rt.LevelFor(4.0f), 0);
    rt.ResolveMips();
    // ... and the matching level, now red too, afterwards.
    EXPECT_EQ(rt.LevelFor(4.0f), 2);
    EXPECT_EQ(rt.View(2).pixels[0], Color32(255, 0, 0, 255));
}

}  // namespace
}  // namespace engine
