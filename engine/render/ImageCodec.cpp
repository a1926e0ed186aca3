#include "engine/render/ImageCodec.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>

#include "engine/log/ProcessState.h"

namespace {

// Every buffer the decoder allocates starts as zeros. A file can leave parts
// of one unwritten (a colour component no scan codes, coefficients a
// progressive file never sends) and those parts become pixels: they must
// read as zeros, never as whatever the memory held before.
void* ZeroedAlloc(std::size_t size) { return std::calloc(1, size > 0 ? size : 1); }

void* ZeroedRealloc(void* p, std::size_t oldSize, std::size_t newSize) {
    void* grown = std::realloc(p, newSize > 0 ? newSize : 1);
    if (grown && newSize > oldSize) std::memset(static_cast<unsigned char*>(grown) + oldSize, 0, newSize - oldSize);
    return grown;
}

}  // namespace

// The decoder is built here, not taken from the shared library, so that it
// allocates through the functions above and holds only the two formats
// pictures come in. Static, so it cannot clash with the library's copy.
#define STBI_MALLOC(size) ZeroedAlloc(size)
#define STBI_REALLOC_SIZED(p, oldSize, newSize) ZeroedRealloc(p, oldSize, newSize)
#define STBI_FREE(p) std::free(p)
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_NO_STDIO
#include <stb/stb_image.h>
#include <stb/stb_image_write.h>

namespace engine::ImageCodec {
namespace {

// Largest width or height decoded: the largest texture (Texture::kMaxSize).
constexpr int kMaxSide = 16384;

std::atomic<std::int64_t> g_maxPixels{kDefaultMaxPixels};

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

// stb_image (2.27) writes past its tables when a Huffman table declares
// more than 256 codes, and reads memory no segment wrote when a scan uses a
// Huffman table or a component a quantisation table that was not defined
// before it; such files are corrupt anyway. The marker segments are walked
// the way the decoder reads them, scans included (progressive files define
// tables between scans).
bool JpegTablesValid(std::span<const std::uint8_t> b, std::string& error) {
    bool defined[2][4] = {};  // Huffman [DC, AC][table]
    bool quantDefined[4] = {};
    struct Component {
        std::uint8_t id, quantTable;
    };
    Component frame[4] = {};  // the decoder takes at most four
    std::size_t frameCount = 0;
    bool sawFrame = false;
    bool progressive = false;
    const auto quantRefused = [&](std::uint8_t table) {
        error = "JPEG quantisation table " + std::to_string(table) + " is used before any segment defines it";
        return false;
    };
    // Components no scan codes still go through their table.
    const auto frameTablesDefined = [&] {
        for (std::size_t i = 0; i < frameCount; ++i)
            if (frame[i].quantTable <= 3 && !quantDefined[frame[i].quantTable]) return quantRefused(frame[i].quantTable);
        return true;
    };
    std::size_t pos = 2;  // after the start-of-image marker
    while (pos + 1 < b.size()) {
        if (b[pos] != 0xff || b[pos + 1] == 0xff) {  // entropy-coded data, fill bytes
            ++pos;
            continue;
        }
        const std::uint8_t marker = b[pos + 1];
        if (marker == 0xd9) return frameTablesDefined();  // end of image
        // Stuffed zero, TEM, SOI and restart markers carry no length.
        if (marker == 0x00 || marker == 0x01 || marker == 0xd8 || (marker >= 0xd0 && marker <= 0xd7)) {
            pos += 2;
            continue;
        }
        if (pos + 4 > b.size()) break;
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
        if (marker == 0xdb) {
            // Quantisation tables of 64 bytes, or 128 at 16-bit precision.
            std::size_t p = pos + 4;
            std::int64_t left = static_cast<std::int64_t>(length) - 2;
            while (left > 0 && p < b.size() && (b[p] >> 4) <= 1) {
                if ((b[p] & 15) <= 3) quantDefined[b[p] & 15] = true;
                const std::int64_t size = 1 + 64 * ((b[p] >> 4) + 1);
                p += static_cast<std::size_t>(size);
                left -= size;
            }
        }
        if ((marker == 0xc0 || marker == 0xc1 || marker == 0xc2) && !sawFrame) {
            // The decoder reads the first frame header only.
            sawFrame = true;
            progressive = marker == 0xc2;
            const std::size_t count = pos + 9 < b.size() ? b[pos + 9] : 0;
            for (std::size_t i = 0; i < count && frameCount < 4 && pos + 12 + 3 * i < b.size(); ++i)
                frame[frameCount++] = {b[pos + 10 + 3 * i], b[pos + 12 + 3 * i]};
        }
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
                    const std::uint8_t id = b[pos + 5 + 2 * i];
                    for (std::size_t k = 0; k < frameCount; ++k)
                        if (frame[k].id == id && frame[k].quantTable <= 3 && !quantDefined[frame[k].quantTable])
                            return quantRefused(frame[k].quantTable);
                }
            }
        }
        pos += 2 + length;
    }
    return frameTablesDefined();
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

std::int64_t MaxPixels() { return g_maxPixels.load(std::memory_order_relaxed); }

void SetMaxPixels(std::int64_t pixels) { g_maxPixels.store(pixels, std::memory_order_relaxed); }

bool ReadInfo(std::span<const std::uint8_t> bytes, ImageInfo& info, std::string& error) {
    const ImageFileKind kind = Sniff(bytes);
    if (kind == ImageFileKind::Unknown) {
        error = "no image data";
        return false;
    }
    // Pictures come as PNG or JPEG; other formats (TGA has no signature at
    // all) would turn arbitrary bytes into "pictures".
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
    if (!stbi_info_from_memory(bytes.data(), static_cast<int>(bytes.size()), &w, &h, &channels)) {
        const char* reason = stbi_failure_reason();
        error = reason ? reason : "unreadable picture header";
        return false;
    }
    if (w <= 0 || h <= 0) {
        error = "image has no pixels";
        return false;
    }
    if (w > kMaxSide || h > kMaxSide) {
        error = "picture of " + std::to_string(w) + " x " + std::to_string(h) + " is not decoded (at most " +
                std::to_string(kMaxSide) + " per side)";
        return false;
    }
    const std::int64_t pixels = std::int64_t{w} * h;
    if (pixels > MaxPixels()) {
        error = "picture of " + std::to_string(w) + " x " + std::to_string(h) + " is not decoded (" +
                std::to_string(pixels) + " pixels, at most " + std::to_string(MaxPixels()) + ")";
        return false;
    }
    info = ImageInfo{w, h, kind};
    return true;
}

bool DecodeInto(std::span<const std::uint8_t> bytes, const PixelDestination& destination, ImageInfo& info,
                std::string& error) {
    static_assert(sizeof(Color32) == 4, "pixels are copied as RGBA bytes");
    if (!ReadInfo(bytes, info, error)) return false;
    int w = 0, h = 0, channels = 0;
    const std::unique_ptr<stbi_uc, void (*)(void*)> data(
        stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()), &w, &h, &channels, 4), &stbi_image_free);
    if (!data) {
        const char* reason = stbi_failure_reason();
        error = reason ? reason : "unreadable image data";
        return false;
    }
    if (w != info.width || h != info.height) {
        error = "picture decoded to another size than its header declares";
        return false;
    }
    Color32* out = destination(info);
    if (!out) {
        error = "no storage for the picture";
        return false;
    }
    // The decoder's rows run top first.
    const std::size_t rowBytes = static_cast<std::size_t>(w) * 4;
    for (int y = 0; y < h; ++y)
        std::memcpy(out + static_cast<std::ptrdiff_t>(h - 1 - y) * w, data.get() + static_cast<std::size_t>(y) * rowBytes,
                    rowBytes);
    return true;
}

bool Decode(std::span<const std::uint8_t> bytes, DecodedImage& out, std::string& error) {
    ImageInfo info;
    return DecodeInto(
        bytes,
        [&](const ImageInfo& image) {
            out.width = image.width;
            out.height = image.height;
            out.kind = image.kind;
            out.pixels.assign(static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height), Color32{});
            return out.pixels.data();
        },
        info, error);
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

namespace {
// Tests start from the process's own settings (engine/log/ProcessState.h).
[[maybe_unused]] const bool kResetRegistered =
    ProcessState::Register(ResetStage::Services, [] { SetMaxPixels(kDefaultMaxPixels); });
}  // namespace

}  // namespace engine::ImageCodec
