#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/log/LogSinks.h"
#include "engine/render/ImageCodec.h"
#include "engine/render/Texture2D.h"

namespace engine {
namespace {

// Only PNG and JPEG are pictures. The image library would also take other
// formats, among them ones with a zero width or height and TGA, which has no
// signature, so arbitrary bytes could "decode". Loading any of them fails with
// an error and keeps the texture as it was.
TEST(ImageFormats, OnlyPngAndJpegDecodeAndOthersKeepTheTexture) {
    for (const char* header : {"P6\n0 0\n255\n", "P6\n0 5\n255\n", "P5\n3 0\n255\n", "P6\n1 1\n255\n\xff"}) {
        SCOPED_TRACE(header);
        std::vector<std::uint8_t> bytes(header, header + std::strlen(header));
        bytes.resize(bytes.size() + 16, 0);
        DecodedImage image;
        std::string error;
        EXPECT_FALSE(ImageCodec::Decode(bytes, image, error));
        EXPECT_FALSE(error.empty());

        Texture2D tex(2, 1, TextureFormat::RGBA32, false);
        tex.SetPixels32(std::vector<Color32>{{1, 2, 3, 4}, {5, 6, 7, 8}});
        MemorySink sink;
        EXPECT_FALSE(tex.LoadImage(bytes));
        EXPECT_EQ(sink.Count(LogKind::Error), 1u);
        EXPECT_EQ(tex.width(), 2);
        EXPECT_EQ(tex.height(), 1);
        EXPECT_EQ(tex.GetPixels32(), (std::vector<Color32>{{1, 2, 3, 4}, {5, 6, 7, 8}}));
    }
}

}  // namespace
}  // namespace engine
