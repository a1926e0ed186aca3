#pragma once
// PNG and JPEG decoding and encoding. Decoded pixels come out with row 0 at the bottom, the
// row order of every texture in the engine; encoders take that order back.

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "engine/math/Color.h"

namespace engine {

enum class ImageFileKind { Unknown, Png, Jpeg, Other };

// What a picture's header says, read without decoding a pixel.
struct ImageInfo {
    int width = 0;
    int height = 0;
    ImageFileKind kind = ImageFileKind::Unknown;
};

struct DecodedImage {
    int width = 0;
    int height = 0;
    ImageFileKind kind = ImageFileKind::Unknown;
    std::vector<Color32> pixels;  // width * height, bottom row first
};

namespace ImageCodec {

ImageFileKind Sniff(std::span<const std::uint8_t> bytes);

// Largest picture decoded, in pixels (width times height). A few hundred
// bytes can declare a picture of gigabytes, so larger ones are refused from
// their header. Process-wide; 32 Mi pixels (8192 x 4096) unless set.
inline constexpr std::int64_t kDefaultMaxPixels = std::int64_t{32} << 20;
std::int64_t MaxPixels();
void SetMaxPixels(std::int64_t pixels);

// Checks a picture without decoding it: a complete PNG or JPEG whose tables
// are sound, at most 16384 pixels a side and MaxPixels() in all. False with
// `error` set otherwise.
bool ReadInfo(std::span<const std::uint8_t> bytes, ImageInfo& info, std::string& error);

// Where decoded pixels go: storage for info.width * info.height pixels,
// bottom row first, or null to stop without writing anything.
using PixelDestination = std::function<Color32*(const ImageInfo& info)>;

// Decodes a picture ReadInfo accepts. `destination` is asked for storage
// once every pixel has decoded, so a failure before that leaves the
// caller's memory alone; the decoder's own buffer is gone on return.
bool DecodeInto(std::span<const std::uint8_t> bytes, const PixelDestination& destination, ImageInfo& info,
                std::string& error);

// DecodeInto a vector.
bool Decode(std::span<const std::uint8_t> bytes, DecodedImage& out, std::string& error);

std::vector<std::uint8_t> EncodePng(const Color32* pixels, int width, int height);
std::vector<std::uint8_t> EncodeJpeg(const Color32* pixels, int width, int height, int quality);

bool WriteFile(const std::string& path, std::span<const std::uint8_t> bytes);
bool ReadFile(const std::string& path, std::vector<std::uint8_t>& out);

}  // namespace ImageCodec
}  // namespace engine
