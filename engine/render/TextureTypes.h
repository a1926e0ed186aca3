#pragma once
// Enumerations shared by textures, render textures and the sampler.

namespace engine {

// Pixel layouts. Pixels always live in memory as RGBA8 with straight alpha;
// the format decides the byte order of the raw data handed out and taken in.
enum class TextureFormat { Alpha8 = 1, RGB24 = 3, RGBA32 = 4, ARGB32 = 5 };

enum class RenderTextureFormat { ARGB32 = 0, Depth = 1, Default = 7 };

enum class TextureWrapMode { Repeat = 0, Clamp = 1, Mirror = 2, MirrorOnce = 3 };

enum class FilterMode { Point = 0, Bilinear = 1, Trilinear = 2 };

// Bytes one pixel takes in the raw data of a format.
inline int BytesPerPixel(TextureFormat f) {
    switch (f) {
        case TextureFormat::Alpha8: return 1;
        case TextureFormat::RGB24: return 3;
        default: return 4;
    }
}

}  // namespace engine
