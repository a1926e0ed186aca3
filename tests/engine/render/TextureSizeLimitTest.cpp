#include <gtest/gtest.h>

#include <vector>

#include "RenderTestSupport.h"
#include "engine/log/LogSinks.h"
#include "engine/render/GL.h"
#include "engine/render/Graphics.h"
#include "engine/render/ImageCodec.h"
#include "engine/render/RenderTexture.h"
#include "engine/render/Texture2D.h"

namespace engine {
namespace {

// Sizes a GPU could never hold (200000 x 200000 would be 160 GB) fail with
// a logged error instead of throwing out of the engine or exhausting memory.
TEST(TextureSizeLimit, OversizedTexturesFailWithAnError) {
    MemorySink sink;
    RenderTexture huge(200000, 200000);
    EXPECT_FALSE(huge.Create());
    EXPECT_FALSE(huge.IsCreated());
    // Drawing into it is skipped.
    RenderTexture::SetActive(&huge);
    GL::Clear(true, true, Color::Red());
    Graphics::DrawTexture(Rect(0, 0, 4, 4), Texture2D::WhiteTexture());
    RenderTexture::SetActive(nullptr);
    EXPECT_FALSE(huge.IsCreated());

    // Growing a created canvas past the limit drops its pixels with an error.
    RenderTexture canvas(8, 8);
    ASSERT_TRUE(canvas.Create());
    canvas.SetWidth(300000);
    canvas.SetHeight(300000);
    EXPECT_FALSE(canvas.IsCreated());
    canvas.SetWidth(16);
    canvas.SetHeight(4);
    EXPECT_TRUE(canvas.Create());
    EXPECT_EQ(canvas.Target().width, 16);

    Texture2D picture(300000, 300000, TextureFormat::RGBA32, false);
    EXPECT_TRUE(picture.GetPixels32().empty());
    EXPECT_GE(sink.Count(LogKind::Error), 3);
}

TEST(TextureSizeLimit, LoadImageRefusesPicturesBeyondTheLimitAndKeepsTheTexture) {
    // A 20000 x 1 PNG is small on disk but wider than any texture may be.
    const std::vector<Color32> row(20000, Color32(1, 2, 3, 255));
    const auto png = ImageCodec::EncodePng(row.data(), 20000, 1);
    ASSERT_FALSE(png.empty());
    Texture2D tex(2, 2, TextureFormat::RGBA32, false);
    tex.SetPixels32(std::vector<Color32>(4, Color32(9, 8, 7, 6)));
    MemorySink sink;
    EXPECT_FALSE(tex.LoadImage(png));
    EXPECT_EQ(tex.Width(), 2);
    EXPECT_EQ(tex.GetPixels32(), std::vector<Color32>(4, Color32(9, 8, 7, 6)));
    EXPECT_EQ(sink.Count(LogKind::Error), 1);
}

}  // namespace
}  // namespace engine
