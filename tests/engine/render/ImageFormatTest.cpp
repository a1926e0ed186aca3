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
        EXPECT_EQ(tex.Width(), 2);
        EXPECT_EQ(tex.Height(), 1);
        EXPECT_EQ(tex.GetPixels32(), (std::vector<Color32>{{1, 2, 3, 4}, {5, 6, 7, 8}}));
    }
}

// JPEGs made to hurt the decoder are refused before it runs: a Huffman table
// with more codes than the decoder's tables hold (it would write past them),
// alone or after a valid table in the same segment, a scan using a table never
// defined (it would read uninitialised memory), and a header declaring a width
// beyond the texture limit (decoding it would cost seconds and gigabytes).
TEST(ImageFormats, HostileJpegsAreRefusedBeforeDecoding) {
    std::vector<std::uint8_t> jpeg;
    ASSERT_TRUE(ImageCodec::ReadFile(std::string(CRAYON_TEST_DIR) + "/fixtures/halves.jpg", jpeg));
    const auto withSegment = [&](std::vector<std::uint8_t> tables) {
        const std::size_t length = 2 + tables.size();
        // The start-of-image marker, then the segment.
        std::vector<std::uint8_t> out{jpeg[0], jpeg[1], 0xff, 0xc4, static_cast<std::uint8_t>(length >> 8),
                                      static_cast<std::uint8_t>(length)};
        out.insert(out.end(), tables.begin(), tables.end());
        out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
        return out;
    };
    std::vector<std::uint8_t> oversized{0x10};  // AC table 0
    oversized.insert(oversized.end(), 16, 0xff);  // 16 x 255 codes
    oversized.insert(oversized.end(), 16 * 255, 0x00);
    std::vector<std::uint8_t> validThenOversized{0x00, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x00};
    validThenOversized.insert(validThenOversized.end(), oversized.begin(), oversized.end());

    // The frame header's width is patched to 20000 (height and data unchanged).
    auto wide = jpeg;
    std::size_t sof = 2;
    while (sof + 9 < wide.size() && !(wide[sof] == 0xff && (wide[sof + 1] == 0xc0 || wide[sof + 1] == 0xc2))) ++sof;
    ASSERT_LT(sof + 9, wide.size());
    wide[sof + 7] = 20000 >> 8;
    wide[sof + 8] = 20000 & 0xff;

    // The first scan's first component switched to table 3, which no segment defines.
    auto undefinedTable = jpeg;
    std::size_t sos = 2;
    while (sos + 6 < undefinedTable.size() && !(undefinedTable[sos] == 0xff && undefinedTable[sos + 1] == 0xda)) ++sos;
    ASSERT_LT(sos + 6, undefinedTable.size());
    undefinedTable[sos + 6] = 0x33;

    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        const char* reason;
    };
    const std::vector<Case> cases{
        {"scan using an undefined table", undefinedTable, "JPEG scan uses a Huffman table that was not defined"},
        {"oversized Huffman table", withSegment(oversized), "JPEG Huffman table with 4080 codes"},
        {"oversized table after a valid one", withSegment(validThenOversized), "JPEG Huffman table with 4080 codes"},
        {"width beyond the limit", wide, "is not decoded (at most 16384 per side)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DecodedImage image;
        std::string error;
        EXPECT_FALSE(ImageCodec::Decode(c.bytes, image, error));
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;

        Texture2D tex(2, 1, TextureFormat::RGBA32, false);
        tex.SetPixels32(std::vector<Color32>{{1, 2, 3, 4}, {5, 6, 7, 8}});
        MemorySink sink;
        EXPECT_FALSE(tex.LoadImage(c.bytes));
        EXPECT_EQ(sink.Count(LogKind::Error), 1u);
        EXPECT_EQ(tex.Width(), 2);
        EXPECT_EQ(tex.GetPixels32(), (std::vector<Color32>{{1, 2, 3, 4}, {5, 6, 7, 8}}));
    }
    // The untouched file still decodes.
    DecodedImage image;
    std::string error;
    EXPECT_TRUE(ImageCodec::Decode(jpeg, image, error)) << error;
}

}  // namespace
}  // namespace engine
