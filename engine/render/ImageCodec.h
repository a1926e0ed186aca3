#pragma once
// PNG and JPEG decoding and encoding. Decoded pixels come out with row 0 at the bottom, the
// row order of every texture in the engine; encoders take that order back.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "engine/math/Color.h"

namespace engine {

enum class ImageFileKind { Unknown, Png, Jpeg, Other };

struct DecodedImage {
    int width = 0;
    int height = 0;
    ImageFileKind kind = ImageFileKind::Unknown;
    std::vector<Color32> pixels;  // width * height, bottom row first
};

namespace ImageCodec {

ImageFileKind Sniff(std::span<const std::uint8_t> bytes);

// False with `error` set when the bytes are not a complete PNG or JPEG picture.
bool Decode(std::span<const std::uint8_t> bytes, DecodedImage& out, std::string& error);

std::vector<std::uint8_t> EncodePng(const Color32* pixels, int width, int height);
std::vector<std::uint8_t> EncodeJpeg(const Color32* pixels, int width, int height, int quality);

bool WriteFile(const std::string& path, std::span<const std::uint8_t> bytes);
bool ReadFile(const std::string& path, std::vector<std::uint8_t>& out);

}  // namespace ImageCodec
}  // namespace engine
