#pragma once
// Base of textures and render textures: a size, sampling settings and RGBA8
// straight-alpha pixel levels. Row 0 of every level is the bottom row
// (texture coordinate v = 0); PNG encoding writes the top row first, so
// pictures come out upright.
//
// Textures are assets (shared_ptr, see Asset.h). Destroying one frees its
// pixels at once; the size stays readable, and nothing allocates pixels for
// it again. What drew it draws the missing look instead.

#include <cstdint>
#include <vector>

#include "engine/core/Asset.h"
#include "engine/math/Color.h"
#include "engine/math/Vector2.h"
#include "engine/render/PixelStorage.h"
#include "engine/render/Sampler.h"
#include "engine/render/TextureTypes.h"

namespace engine {

class Texture : public Asset {
public:
    int Width() const { return m_width; }
    int Height() const { return m_height; }
    Vector2 TexelSize() const {
        return {m_width > 0 ? 1.0f / m_width : 0.0f, m_height > 0 ? 1.0f / m_height : 0.0f};
    }

    FilterMode filterMode = FilterMode::Bilinear;
    TextureWrapMode wrapModeU = TextureWrapMode::Repeat;
    TextureWrapMode wrapModeV = TextureWrapMode::Repeat;
    int anisoLevel = 1;
    float mipMapBias = 0.0f;

    TextureWrapMode WrapMode() const { return wrapModeU; }
    void SetWrapMode(TextureWrapMode mode) { wrapModeU = wrapModeV = mode; }

    int MipmapCount() const { return static_cast<int>(m_levels.size()); }

    // What the rasteriser samples; an empty view when there are no pixels.
    SamplerView View(int level = 0) const;

    // Level nearest to `texelsPerPixel` texels per screen pixel (1 = level 0).
    // Trilinear filtering reads that one level bilinearly; levels are not blended.
    virtual int LevelFor(float texelsPerPixel) const;

protected:
    explicit Texture(std::string name = {}) : Asset(std::move(name)) {}

    // Largest width or height a texture may have, as on a GPU.
    static constexpr int kMaxSize = 16384;
    static bool SizeAllowed(int width, int height) { return width <= kMaxSize && height <= kMaxSize; }

    // Allocates level 0 (and the mip chain when asked), filled with `fill`.
    // A size beyond kMaxSize, or a destroyed texture, logs an error and
    // leaves no pixels (false).
    bool Allocate(int width, int height, bool mipChain, Color32 fill);
    void FreePixels();
    void OnObjectDestroyed() override;
    // Rebuilds levels 1.. from level 0 by 2x2 box filtering.
    void RebuildMipmaps();

    PixelVector& Pixels(int level = 0) { return m_levels[static_cast<std::size_t>(level)].pixels; }
    const PixelVector& Pixels(int level = 0) const { return m_levels[static_cast<std::size_t>(level)].pixels; }
    bool HasPixels() const { return !m_levels.empty(); }

    struct Level {
        int width = 0, height = 0;
        PixelVector pixels;
    };
    std::vector<Level> m_levels;
    int m_width = 0;
    int m_height = 0;
};

}  // namespace engine
