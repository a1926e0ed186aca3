#pragma once
// A texture whose pixels scripts can read and write. Pixels live as RGBA8
// straight alpha; the format only decides the byte order of the raw data.
// Apply(.., makeNoLongerReadable = true) keeps the pixels for drawing but
// refuses every later read or write from code, as an uploaded texture does.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "engine/math/Color.h"
#include "engine/math/Rect.h"
#include "engine/render/Texture.h"

namespace engine {

class Texture2D : public Texture {
public:
    Texture2D(int width, int height, TextureFormat format = TextureFormat::RGBA32, bool mipChain = true,
              bool linear = false);
    ~Texture2D() override;

    // Shared 4x4 built-ins that unassigned texture properties show; never
    // modify them. Built-in assets: Shared<Texture2D>() holds one, Destroy
    // refuses them.
    static Texture2D* WhiteTexture();
    static Texture2D* BlackTexture();
    static Texture2D* GrayTexture();
    static Texture2D* ClearTexture();
    // The engine's "missing" look, drawn wherever a texture that was
    // assigned has since been destroyed: a 2 x 2 checker of magenta (top
    // left and bottom right) and black, point-sampled, so whatever showed
    // the texture shows four sharp magenta and black squares instead.
    static Texture2D* MissingTexture();

    TextureFormat Format() const { return m_format; }
    bool IsReadable() const { return m_readable; }

    // Pixel access; (0, 0) is the bottom-left pixel. Each logs an error and
    // does nothing (or returns clear/empty) on a non-readable or destroyed
    // texture.
    Color GetPixel(int x, int y, int mipLevel = 0) const;
    Color GetPixelBilinear(float u, float v, int mipLevel = 0) const;
    void SetPixel(int x, int y, Color color, int mipLevel = 0);
    std::vector<Color> GetPixels(int mipLevel = 0) const;
    void SetPixels(std::span<const Color> colors, int mipLevel = 0);
    std::vector<Color32> GetPixels32(int mipLevel = 0) const;
    void SetPixels32(std::span<const Color32> colors, int mipLevel = 0);

    // Rebuilds the mip chain from level 0 when asked; afterwards the texture
    // may stop being readable. Logs an error when it is already not readable.
    void Apply(bool updateMipmaps = true, bool makeNoLongerReadable = false);

    // Bytes of every level in the layout of `format()`, bottom row first.
    std::vector<std::uint8_t> GetRawTextureData() const;
    bool LoadRawTextureData(std::span<const std::uint8_t> data);

    // Replaces size, format (PNG -> ARGB32, JPEG -> RGB24) and pixels from an
    // encoded picture. Corrupt or truncated bytes, and pictures beyond
    // ImageCodec::MaxPixels(), log an error, leave the texture as it was and
    // return false (running out of memory leaves it without pixels).
    bool LoadImage(std::span<const std::uint8_t> data, bool markNonReadable = false);
    std::vector<std::uint8_t> EncodeToPNG() const;
    std::vector<std::uint8_t> EncodeToJPG(int quality = 75) const;

    // New size and format; the pixels are cleared.
    bool Reinitialize(int width, int height, TextureFormat format, bool hasMipMap);
    bool Reinitialize(int width, int height) { return Reinitialize(width, height, m_format, MipmapCount() > 1); }

    // Copies a rectangle of the active render target (or the screen) into
    // this texture at (destX, destY). Rectangle in target pixels, y up.
    void ReadPixels(const Rect& source, int destX, int destY, bool recalculateMipMaps = true);

private:
    bool CheckReadable() const;
    void StoreChannelsFor(TextureFormat format);

    TextureFormat m_format;
    bool m_readable = true;
    bool m_linear = false;
};

}  // namespace engine
