#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/log/LogSinks.h"
#include "engine/render/ImageCodec.h"
#include "engine/render/Texture2D.h"

namespace engine {
namespace {

std::vector<std::uint8_t> Fixture(const char* name) {
    std::vector<std::uint8_t> bytes;
    EXPECT_TRUE(ImageCodec::ReadFile(std::string(CRAYON_TEST_DIR) + "/fixtures/" + name, bytes)) << name;
    return bytes;
}

// Offset of the first marker segment of the given type, or the file size.
std::size_t FindMarker(const std::vector<std::uint8_t>& jpeg, std::uint8_t marker) {
    std::size_t pos = 2;
    while (pos + 1 < jpeg.size() && !(jpeg[pos] == 0xff && jpeg[pos + 1] == marker)) ++pos;
    return pos + 1 < jpeg.size() ? pos : jpeg.size();
}

// A PNG from raw scanlines (each led by its filter byte), deflated by zlib.
std::vector<std::uint8_t> MakePng(std::uint32_t width, std::uint32_t height, std::uint8_t bitDepth,
                                  std::uint8_t colourType, const std::vector<std::uint8_t>& scanlines) {
    std::vector<std::uint8_t> out{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    const auto be32 = [&](std::uint32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
    };
    const auto chunk = [&](const char* type, const std::vector<std::uint8_t>& data) {
        be32(static_cast<std::uint32_t>(data.size()));
        const std::size_t start = out.size();
        out.insert(out.end(), type, type + 4);
        out.insert(out.end(), data.begin(), data.end());
        be32(static_cast<std::uint32_t>(crc32(0, out.data() + start, static_cast<uInt>(out.size() - start))));
    };
    std::vector<std::uint8_t> header;
    for (std::uint32_t v : {width, height})
        for (int shift = 24; shift >= 0; shift -= 8) header.push_back(static_cast<std::uint8_t>(v >> shift));
    header.insert(header.end(), {bitDepth, colourType, 0, 0, 0});
    chunk("IHDR", header);
    uLongf packedSize = compressBound(static_cast<uLong>(scanlines.size()));
    std::vector<std::uint8_t> packed(packedSize);
    EXPECT_EQ(compress2(packed.data(), &packedSize, scanlines.data(), static_cast<uLong>(scanlines.size()), 9), Z_OK);
    packed.resize(packedSize);
    chunk("IDAT", packed);
    chunk("IEND", {});
    return out;
}

// Loading fails with one logged error and leaves the texture as it was.
void ExpectRefusedKeepingTheTexture(const std::vector<std::uint8_t>& bytes) {
    Texture2D tex(2, 1, TextureFormat::RGBA32, false);
    tex.SetPixels32(std::vector<Color32>{{1, 2, 3, 4}, {5, 6, 7, 8}});
    MemorySink sink;
    EXPECT_FALSE(tex.LoadImage(bytes));
    EXPECT_EQ(sink.Count(LogKind::Error), 1u);
    EXPECT_EQ(tex.Width(), 2);
    EXPECT_EQ(tex.Height(), 1);
    EXPECT_EQ(tex.Format(), TextureFormat::RGBA32);
    EXPECT_EQ(tex.GetPixels32(), (std::vector<Color32>{{1, 2, 3, 4}, {5, 6, 7, 8}}));
}

// Sets the decoded-pixel limit for one scope.
struct MaxPixelsScope {
    explicit MaxPixelsScope(std::int64_t pixels) : previous(ImageCodec::MaxPixels()) { ImageCodec::SetMaxPixels(pixels); }
    ~MaxPixelsScope() { ImageCodec::SetMaxPixels(previous); }
    std::int64_t previous;
};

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
// alone or after a valid table in the same segment, a scan using a Huffman
// table never defined, a frame naming a quantisation table never defined or
// defined only after the scan using it (the decoder would read memory no
// segment wrote), and a header declaring a width beyond the texture limit
// (decoding it would cost seconds and gigabytes).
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

    // The frame's second component names quantisation table 2; the file
    // defines tables 0 and 1 only.
    auto undefinedQuant = jpeg;
    const std::size_t frame = FindMarker(undefinedQuant, 0xc0);
    ASSERT_LT(frame + 15, undefinedQuant.size());
    ASSERT_EQ(undefinedQuant[frame + 13], 2);  // component id
    undefinedQuant[frame + 15] = 2;

    // Table 1 (the colour components') moved behind the scan that uses it.
    const auto segmentEnd = [&](std::size_t pos) { return pos + 2 + ((std::size_t{jpeg[pos + 2]} << 8) | jpeg[pos + 3]); };
    const std::size_t table1 = segmentEnd(FindMarker(jpeg, 0xdb));
    ASSERT_EQ(jpeg[table1 + 1], 0xdb);
    ASSERT_EQ(jpeg[table1 + 4], 1);  // precision 8 bits, table 1
    ASSERT_EQ(segmentEnd(table1), frame);
    std::vector<std::uint8_t> lateQuant(jpeg.begin(), jpeg.begin() + table1);
    lateQuant.insert(lateQuant.end(), jpeg.begin() + frame, jpeg.end() - 2);
    lateQuant.insert(lateQuant.end(), jpeg.begin() + table1, jpeg.begin() + frame);
    lateQuant.insert(lateQuant.end(), {0xff, 0xd9});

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
        {"frame naming an undefined quantisation table", undefinedQuant,
         "JPEG quantisation table 2 is used before any segment defines it"},
        {"quantisation table defined after its scan", lateQuant,
         "JPEG quantisation table 1 is used before any segment defines it"},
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

// Small files declaring huge pictures are refused from their header, before
// any pixel is decoded: a PNG of 16384 x 16384 one-bit pixels deflates to
// 33 KB, and an 8 x 8 JPEG whose header is patched to that size stays
// 618 bytes (the decoder reads the missing data as zero bits, which its
// standard Huffman tables accept); either would decode to 1 GiB of pixels.
TEST(ImageFormats, PictureBombsAreRefusedFromTheirHeader) {
    constexpr std::uint32_t kSide = 16384;
    const std::vector<std::uint8_t> zeros(std::size_t{kSide} * (1 + kSide / 8), 0);
    const auto png = MakePng(kSide, kSide, 1, 0, zeros);
    ASSERT_LT(png.size(), 64u * 1024);

    const std::vector<Color32> small(64, Color32(10, 200, 30, 255));
    auto jpeg = ImageCodec::EncodeJpeg(small.data(), 8, 8, 90);
    ASSERT_LT(jpeg.size(), 1024u);
    const std::size_t frame = FindMarker(jpeg, 0xc0);
    ASSERT_LT(frame + 9, jpeg.size());
    for (std::size_t at : {frame + 5, frame + 7}) {  // height, width
        jpeg[at] = kSide >> 8;
        jpeg[at + 1] = kSide & 0xff;
    }

    for (const auto& [name, bytes] : {std::pair{"PNG", png}, std::pair{"JPEG", jpeg}}) {
        SCOPED_TRACE(name);
        DecodedImage image;
        std::string error;
        EXPECT_FALSE(ImageCodec::Decode(bytes, image, error));
        EXPECT_NE(error.find("picture of 16384 x 16384 is not decoded (268435456 pixels, at most 33554432)"),
                  std::string::npos)
            << error;
        EXPECT_TRUE(image.pixels.empty());
        ExpectRefusedKeepingTheTexture(bytes);
    }
}

// The pixel limit is a setting: pictures up to it decode, one pixel more
// does not, whatever their shape.
TEST(ImageFormats, MaxPixelsSettingBoundsDecoding) {
    const MaxPixelsScope limit(64 * 64);
    struct Case {
        int width, height;
        bool png;
        bool decodes;
    };
    const Case cases[] = {
        {64, 64, true, true},  {64, 65, true, false},  {4096, 1, true, true}, {1, 4097, true, false},
        {64, 64, false, true}, {65, 64, false, false}, {8, 512, false, true}, {8, 513, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height) + (c.png ? " PNG" : " JPEG"));
        const std::vector<Color32> pixels(static_cast<std::size_t>(c.width) * c.height, Color32(200, 40, 90, 255));
        const auto bytes = c.png ? ImageCodec::EncodePng(pixels.data(), c.width, c.height)
                                 : ImageCodec::EncodeJpeg(pixels.data(), c.width, c.height, 90);
        ImageInfo info;
        std::string error;
        EXPECT_EQ(ImageCodec::ReadInfo(bytes, info, error), c.decodes) << error;
        if (c.decodes) {
            Texture2D tex(1, 1);
            EXPECT_TRUE(tex.LoadImage(bytes));
            EXPECT_EQ(tex.Width(), c.width);
            EXPECT_EQ(tex.Height(), c.height);
            EXPECT_LE(std::abs(tex.GetPixel(c.width / 2, c.height / 2).ToColor32().r - 200), 2);
        } else {
            EXPECT_NE(error.find("at most 4096"), std::string::npos) << error;
            ExpectRefusedKeepingTheTexture(bytes);
        }
    }
}

// The decoder's memory starts as zeros, so parts of a picture that a file
// never codes cannot show what the memory held before. Here a grey JPEG's
// frame is made to declare two more colour components that no scan codes.
// The heap is first filled with a pattern (freed blocks of many sizes), which
// memory that is not zero-filled would hand back. Uncoded chroma is zero,
// and mid-grey luma (150) with zero chroma converts to pure green.
TEST(ImageFormats, UncodedJpegComponentsDecodeAsZeros) {
    const auto grey = Fixture("grey150.jpg");
    const std::size_t frame = FindMarker(grey, 0xc0);
    ASSERT_LT(frame + 12, grey.size());
    ASSERT_EQ(grey[frame + 9], 1);  // one component: id 1, sampling 1x1, quantisation table 0
    std::vector<std::uint8_t> jpeg(grey.begin(), grey.begin() + frame + 13);
    jpeg[frame + 3] += 6;  // segment length
    jpeg[frame + 9] = 3;
    jpeg.insert(jpeg.end(), {2, 0x11, 0, 3, 0x11, 0});
    jpeg.insert(jpeg.end(), grey.begin() + frame + 13, grey.end());

    const auto dirtyTheHeap = [] {
        std::vector<void*> blocks;
        for (std::size_t size = 16; size <= 64 * 1024; size += size / 8)
            for (int i = 0; i < 8; ++i) {
                void* p = std::malloc(size);
                std::memset(p, 0xa5, size);
                blocks.push_back(p);
            }
        for (void* p : blocks) std::free(p);
    };
    // Had those components named a table no segment defines, the file would
    // be refused.
    auto undefinedTable = jpeg;
    undefinedTable[frame + 15] = undefinedTable[frame + 18] = 1;
    ExpectRefusedKeepingTheTexture(undefinedTable);

    for (int round = 0; round < 2; ++round) {
        dirtyTheHeap();
        Texture2D tex(1, 1);
        ASSERT_TRUE(tex.LoadImage(jpeg));
        ASSERT_EQ(tex.Width(), 16);
        ASSERT_EQ(tex.Height(), 16);
        for (const Color32& c : tex.GetPixels32()) ASSERT_EQ(c, Color32(0, 255, 0, 255));
    }
}

}  // namespace
}  // namespace engine
