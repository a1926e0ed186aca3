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
    if (kind == ImageFileKind::Jpeg && !JpegComplete(bytes, error)) return false;
    if (bytes.size() > static_cast<std::size_t>(INT32_MAX)) {
        error = "image data too large";
        return false;
    }
    int w = 0, h = 0, channels = 0;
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
