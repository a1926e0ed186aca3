/*
 * Keeps a texture's pixels as a list of levels, each about half the size of the one before, and
 * hands out views of them for sampling. Allocation replaces the whole list, so an empty list is
 * the one sign of having no pixels, whether after a zero size, a refused size or destruction.
 * Writes to level 0 reach the smaller levels only when the chain is rebuilt.
 */
#include "engine/render/Texture.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "engine/log/Log.h"
#include "engine/log/ModuleLog.h"

namespace engine {

SamplerView Texture::View(int level) const {
    SamplerView v;
    // Must precede the clamp: with no levels its upper bound would be -1, below the lower one.
    if (m_levels.empty()) return v;
    level = std::clamp(level, 0, static_cast<int>(m_levels.size()) - 1);
    const Level& l = m_levels[static_cast<std::size_t>(level)];
    // The view borrows this storage, so it is valid only until the levels are reallocated or
    // freed.
    v.pixels = l.pixels.data();
    v.width = l.width;
    v.height = l.height;
    v.wrapU = wrapModeU;
    v.wrapV = wrapModeV;
    v.filter = filterMode;
    return v;
}

int Texture::LevelFor(float texelsPerPixel) const {
    if (m_levels.size() <= 1 || filterMode == FilterMode::Point || !(texelsPerPixel > 1.0f)) return 0;
    // Adding 0.5 before the floor rounds to the nearest level: 3 texels per pixel with no bias
    // gives 1.58 + 0.5, so level 2, while 2.5 gives 1.32 + 0.5, so level 1.
    const int level = static_cast<int>(std::floor(std::log2(texelsPerPixel) + mipMapBias + 0.5f));
    return std::clamp(level, 0, static_cast<int>(m_levels.size()) - 1);
}

bool Texture::Allocate(int width, int height, bool mipChain, Color32 fill) {
    if (!IsAlive()) {
        ModuleLog::Error("Texture '" + Name() + "' has been destroyed; it takes no new pixels");
        return false;
    }
    m_width = std::max(0, width);
    m_height = std::max(0, height);
    m_levels.clear();
    if (!SizeAllowed(m_width, m_height)) {
        ModuleLog::Error("Texture '" + Name() + "' has out of range width / height " + std::to_string(m_width) + " x " +
                   std::to_string(m_height) + " (at most " + std::to_string(kMaxSize) + ")");
        return false;
    }
    if (m_width == 0 || m_height == 0) return true;
    int w = m_width, h = m_height;
    while (true) {
        m_levels.push_back(Level{w, h, PixelVector(static_cast<std::size_t>(w) * h, fill)});
        if (!mipChain || (w == 1 && h == 1)) break;
        // Each side stops at 1 while the other goes on halving: 5 x 3 is followed by 2 x 1, then 1
        // x 1.
        w = std::max(1, w / 2);
        h = std::max(1, h / 2);
    }
    return true;
}

void Texture::FreePixels() {
    // Swapped out so the level storage itself is returned, not just emptied.
    std::vector<Level>().swap(m_levels);
}

void Texture::OnObjectDestroyed() { FreePixels(); }

void Texture::RebuildMipmaps() {
    for (std::size_t i = 1; i < m_levels.size(); ++i) {
        const Level& src = m_levels[i - 1];
        Level& dst = m_levels[i];
        for (int y = 0; y < dst.height; ++y) {
            // The clamp matters when a source side is 1: its only row counts twice. An odd side
            // loses its last row, as 5 rows halve to 2 and only rows 0 to 3 are read.
            const int y0 = std::min(src.height - 1, y * 2), y1 = std::min(src.height - 1, y * 2 + 1);
            for (int x = 0; x < dst.width; ++x) {
                const int x0 = std::min(src.width - 1, x * 2), x1 = std::min(src.width - 1, x * 2 + 1);
                const Color32 a = src.pixels[static_cast<std::size_t>(y0) * src.width + x0];
                const Color32 b = src.pixels[static_cast<std::size_t>(y0) * src.width + x1];
                const Color32 c = src.pixels[static_cast<std::size_t>(y1) * src.width + x0];
                const Color32 d = src.pixels[static_cast<std::size_t>(y1) * src.width + x1];
                // Adding 2 rounds to nearest: 0, 0, 0 and 255 average to 64 rather than 63.
                auto avg = [](int p, int q, int r, int s) { return static_cast<std::uint8_t>((p + q + r + s + 2) / 4); };
                dst.pixels[static_cast<std::size_t>(y) * dst.width + x] =
                    Color32(avg(a.r, b.r, c.r, d.r), avg(a.g, b.g, c.g, d.g), avg(a.b, b.b, c.b, d.b), avg(a.a, b.a, c.a, d.a));
            }
        }
    }
}

}  // namespace engine
