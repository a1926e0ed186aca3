#include "engine/render/ImageCodec.h"

#include <stb/stb_image.h>
#include <stb/stb_image_write.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

namespace engine::ImageCodec {
namespace {

// Largest width or height decoded: the largest texture (Texture::kMaxSize).
// Checked on the header before decoding, since a few hundred bytes of JPEG
// can declare 65000 x 2000 pixels and take seconds and gigabytes to fill.
constexpr int kMaxSide = 16384;

constexpr std::uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

std::uint32_t ReadBE32(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

// stb_image reads past a missing end as zeros and may hand back a partial
// picture; a truncated file must fail, so the chunk chain is walked first.
bool PngComplete(std::span<const std::uint8_t> b, std::string& error) {
    std::size_t pos = 8;
    bool sawData = false;
    while (pos + 12 <= b.size()) {
        const std::uint32_t len = ReadBE32(&b[pos]);
        if (len > b.size() - pos - 12) break;
        const std::uint8_t* type = &b[pos + 4];
        if (std::memcmp(type, "IDAT", 4) == 0) sawData = true;
        if (std::memcmp(type, "IEND", 4) == 0) {
            if (!sawData) error = "PNG without image data";
            return sawData;
        }
        pos += 12 + len;
    }
    error = "PNG data is truncated";
    return false;
}

bool JpegComplete(std::span<const std::uint8_t> b, std::string& error) {
    // The end-of-image marker may be followed by padding only.
    std::size_t end = b.size();
    while (end > 2 && (b[end - 1] == 0x00 || b[end - 1] == 0xff) && !(b[end - 2] == 0xff && b[end - 1] == 0xd9)) --end;
    if (end >= 4 && b[end - 2] == 0xff && b[end - 1] == 0xd9) return true;
    error = "JPEG data is truncated";
    return false;
}

// The packaged stb_image (2.27) writes past its tables when a Huffman table
// declares more than 256 codes, and reads uninitialised memory when a scan
// uses a table no segment defined; both files are corrupt anyway. The marker
// segments are walked the way the decoder reads them, scans included
// (progressive files define tables between scans).
bool JpegTablesValid(std::span<const std::uint8_t> b, std::string& error) {
    bool defined[2][4] = {};  // [DC, AC][table]
    bool progressive = false;
    std::size_t pos = 2;  // after the start-of-image marker
    while (pos + 1 < b.size()) {
        if (b[pos] != 0xff || b[pos + 1] == 0xff) {  // entropy-coded data, fill bytes
            ++pos;
            continue;
        }
        const std::uint8_t marker = b[pos + 1];
        if (marker == 0xd9) return true;  // end of image
        // Stuffed zero, TEM, SOI and restart markers carry no length.
        if (marker == 0x00 || marker == 0x01 || marker == 0xd8 || (marker >= 0xd0 && marker <= 0xd7)) {
            pos += 2;
            continue;
        }
        if (pos + 4 > b.size()) return true;
        const std::size_t length = (std::size_t{b[pos + 2]} << 8) | b[pos + 3];
        if (marker == 0xc4) {
            // Tables follow one another until the length is used up; the
            // decoder reads bytes past the end as zeros.
            std::size_t p = pos + 4;
            std::int64_t left = static_cast<std::int64_t>(length) - 2;
            while (left > 0 && p < b.size()) {
                std::size_t codes = 0;
                for (std::size_t i = 1; i <= 16 && p + i < b.size(); ++i) codes += b[p + i];
                if (codes > 256) {
                    error = "JPEG Huffman table with " + std::to_string(codes) + " codes (at most 256)";
                    return false;
                }
                if ((b[p] >> 4) <= 1 && (b[p] & 15) <= 3) defined[b[p] >> 4][b[p] & 15] = true;
                p += 17 + codes;
                left -= 17 + static_cast<std::int64_t>(codes);
            }
        }
        if (marker == 0xc2) progressive = true;
        if (marker == 0xda && pos + 5 < b.size()) {
            // Each component names its DC and AC table; the spectral start
            // and the approximation tell which of them the scan decodes with.
            const std::size_t count = b[pos + 4];
            const std::size_t after = pos + 5 + 2 * count;
            if (after + 2 < b.size()) {
                const bool dcScan = b[after] == 0;
                const bool dcFirst = dcScan && (b[after + 2] >> 4) == 0;
                for (std::size_t i = 0; i < count; ++i) {
                    const std::uint8_t tables = b[pos + 6 + 2 * i];
                    const bool needsDc = progressive ? dcFirst : true;
                    const bool needsAc = progressive ? !dcScan : true;
                    if ((needsDc && (tables >> 4) <= 3 && !defined[0][tables >> 4]) ||
                        (needsAc && (tables & 15) <= 3 && !defined[1][tables & 15])) {
                        error = "JPEG scan uses a Huffman table that was not defined";
                        return false;
                    }
                }
            }
        }
        pos += 2 + length;
    }
    return true;
}

void FlipRows(std::vector<Color32>& px, int width, int height) {
    for (int y = 0; y < height / 2; ++y)
        std::swap_ranges(px.begin() + static_cast<std::ptrdiff_t>(y) * width,
                         px.begin() + static_cast<std::ptrdiff_t>(y + 1) * width,
                         px.begin() + static_cast<std::ptrdiff_t>(height - 1 - y) * width);
}

void AppendBytes(void* context, void* data, int size) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(context);
    const auto* p = static_cast<const std::uint8_t*>(data);
    out->insert(out->end(), p, p + size);
}

std::vector<Color32> TopFirst(const Color32* pixels, int width, int height) {
    std::vector<Color32> rows(pixels, pixels + static_cast<std::ptrdiff_t>(width) * height);
    FlipRows(rows, width, height);
    return rows;
}

}  // namespace

ImageFileKind Sniff(std::span<const std::uint8_t> b) {
    if (b.size() >= 8 && std::memcmp(b.data(), kPngSignature, 8) == 0) return ImageFileKind::Png;
    if (b.size() >= 3 && b[0] == 0xff && b[1] == 0xd8 && b[2] == 0xff) return ImageFileKind::Jpeg;
    if (b.empty()) return ImageFileKind::Unknown;
    return ImageFileKind::Other;
}

bool Decode(std::span<const std::uint8_t> bytes, DecodedImage& out, std::string& error) {
    const ImageFileKind kind = Sniff(bytes);
    if (kind == ImageFileKind::Unknown) {
        error = "no image data";
        return false;
    }
    // Pictures come as PNG or JPEG; the decoder's other formats (TGA has no
    // signature at all) would turn arbitrary bytes into "pictures".
    if (kind == ImageFileKind::Other) {
        error = "not a PNG or JPEG picture";
        return false;
    }
    if (kind == ImageFileKind::Png && !PngComplete(bytes, error)) return false;
    if (kind == ImageFileKind::Jpeg && (!JpegComplete(bytes, error) || !JpegTablesValid(bytes, error))) return false;
    if (bytes.size() > static_cast<std::size_t>(INT32_MAX)) {
        error = "image data too large";
        return false;
    }
    int w = 0, h = 0, channels = 0;
    if (stbi_info_from_memory(bytes.data(), static_cast<int>(bytes.size()), &w, &h, &channels) &&
        (w > kMaxSide || h > kMaxSide)) {
        error = "picture of " + std::to_string(w) + " x " + std::to_string(h) + " is not decoded (at most " +
                std::to_string(kMaxSide) + " per side)";
        return false;
    }
    stbi_uc* data = stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()), &w, &h, &channels, 4);
    if (!data) {
        const char* reason = stbi_failure_reason();
        error = reason ? reason : "unreadable image data";
        return false;
    }
    if (w <= 0 || h <= 0) {
        // Some headers may declare a size of zero; that is no picture.
        stbi_image_free(data);
        error = "image has no pixels";
        return false;
    }
    out.width = w;
    out.height = h;
    out.kind = kind;
    out.pixels.resize(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
    std::memcpy(out.pixels.data(), data, out.pixels.size() * 4);
    stbi_image_free(data);
    FlipRows(out.pixels, w, h);
    return true;
}

std::vector<std::uint8_t> EncodePng(const Color32* pixels, int width, int height) {
    std::vector<std::uint8_t> out;
    if (width <= 0 || height <= 0) return out;
    const std::vector<Color32> rows = TopFirst(pixels, width, height);
    stbi_write_png_to_func(&AppendBytes, &out, width, height, 4, rows.data(), width * 4);
    return out;
}

std::vector<std::uint8_t> EncodeJpeg(const Color32* pixels, int width, int height, int quality) {
    std::vector<std::uint8_t> out;
    if (width <= 0 || height <= 0) return out;
    const std::vector<Color32> rows = TopFirst(pixels, width, height);
    stbi_write_jpg_to_func(&AppendBytes, &out, width, height, 4, rows.data(), std::clamp(quality, 1, 100));
    return out;
}

bool WriteFile(const std::string& path, std::span<const std::uint8_t> bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    if (!f) return false;
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(f);
}

bool ReadFile(const std::string& path, std::vector<std::uint8_t>& out) {
    std::ifstream f(path, std::ios::binary);
    if (!f) return false;
    out.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    return true;
}

}  // namespace engine::ImageCodec
