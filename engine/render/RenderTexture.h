#pragma once
// Off-screen colour (and optional depth) target. Memory is allocated on
// Create, or on first use as a target; Release frees it. Changing the size
// of a created texture reallocates it and loses its content. Destroying it
// releases the memory for good.

#include <memory>
#include <vector>

#include "engine/render/Rasterizer.h"
#include "engine/render/Texture.h"

namespace engine {

class RenderTexture : public Texture {
public:
    RenderTexture(int width, int height, int depth = 0, RenderTextureFormat format = RenderTextureFormat::ARGB32);
    ~RenderTexture() override;

    bool Create();
    void Release();
    bool IsCreated() const { return HasPixels(); }
    // Content becomes undefined; here it is cleared to transparent black.
    void DiscardContents();

    void SetWidth(int width);
    void SetHeight(int height);
    int Depth() const { return m_depthBits; }
    void SetDepth(int bits);
    RenderTextureFormat Format() const { return m_format; }

    bool useMipMap = false;
    bool autoGenerateMips = true;

    // The target drawing goes to; null means the screen's frame buffer.
    static RenderTexture* Active();
    static void SetActive(RenderTexture* target);

    // A pooled texture of that size and format, until ReleaseTemporary hands
    // it back (its content is then undefined). The pool keeps it for reuse.
    static std::shared_ptr<RenderTexture> GetTemporary(int width, int height, int depth = 0,
                                                       RenderTextureFormat format = RenderTextureFormat::ARGB32);
    static void ReleaseTemporary(RenderTexture* texture);

    // The pixels as a draw target (creating them when needed).
    RenderTarget Target();
    // Rebuilds the mip chain after drawing, when the texture has one.
    void ResolveMips();
    // Drawing went into level 0: the other levels are stale until resolved,
    // and sampling stays on level 0 meanwhile.
    void MarkDrawn() { m_mipsStale = true; }
    int LevelFor(float texelsPerPixel) const override;

    const Color32* PixelData() const { return HasPixels() ? Pixels(0).data() : nullptr; }

protected:
    void OnObjectDestroyed() override;

private:
    void Reallocate();

    RenderTextureFormat m_format;
    int m_depthBits;
    std::vector<float> m_depth;
    bool m_mipsStale = false;
};

}  // namespace engine
