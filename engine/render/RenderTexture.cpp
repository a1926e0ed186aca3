/*
 * Manages off-screen targets: their pixels, an optional depth buffer, the currently active target
 * and a pool of reusable temporaries. Pixel storage lives in the Texture base, and the depth
 * vector is kept at the same size beside it. Create, a size change on a created texture and first
 * use through Target or SetActive all lead to Reallocate, which sets up both buffers together.
 */
#include "engine/render/RenderTexture.h"

#include <algorithm>
#include <memory>

#include "engine/core/Ref.h"
#include "engine/log/Log.h"
#include "engine/log/ModuleLog.h"
#include "engine/render/GL.h"

namespace engine {
namespace {

Ref<RenderTexture>& ActiveRef() {
    static Ref<RenderTexture> active;
    return active;
}

// Parallel vectors: inUse[i] belongs to textures[i], so entries are added and erased in both at
// once.
struct TemporaryPool {
    std::vector<std::shared_ptr<RenderTexture>> textures;
    std::vector<bool> inUse;
};

TemporaryPool& Pool() {
    // Never torn down: its textures would outlive the active-target handle.
    static auto* pool = new TemporaryPool();
    return *pool;
}

}  // namespace

RenderTexture::RenderTexture(int width, int height, int depth, RenderTextureFormat format)
    : m_format(format), m_depthBits(depth) {
    m_width = std::max(0, width);
    m_height = std::max(0, height);
}

RenderTexture::~RenderTexture() {
    if (ActiveRef().Get() == this) ActiveRef().Reset();
}

// The active handle is dropped before the memory goes, so drawing cannot stay directed at a
// destroyed target.
void RenderTexture::OnObjectDestroyed() {
    if (ActiveRef().Get() == this) ActiveRef().Reset();
    Release();
}

bool RenderTexture::Create() {
    if (IsCreated()) return true;
    if (m_width <= 0 || m_height <= 0) {
        ModuleLog::Error("RenderTexture.Create failed: width & height must be larger than 0");
        return false;
    }
    Reallocate();
    return IsCreated();
}

void RenderTexture::Reallocate() {
    const int w = m_width, h = m_height;
    const bool allocated = Allocate(w, h, useMipMap, Color32{0, 0, 0, 0});
    // Depth is one float per pixel whatever the bit count, which only decides whether the buffer
    // exists: 256 x 128 at 24 bits gives 32768 floats set to 1, the far value. The cast makes the
    // product size_t and avoids int overflow.
    m_depth.assign(allocated && m_depthBits > 0 ? static_cast<std::size_t>(w) * h : 0, 1.0f);
}

void RenderTexture::Release() {
    FreePixels();
    m_depth.clear();
    m_depth.shrink_to_fit();
}

void RenderTexture::DiscardContents() {
    if (!IsCreated()) return;
    std::fill(Pixels(0).begin(), Pixels(0).end(), Color32{0, 0, 0, 0});
    std::fill(m_depth.begin(), m_depth.end(), 1.0f);
}

void RenderTexture::SetWidth(int width) {
    if (width <= 0 || width == m_width) return;
    m_width = width;
    if (IsCreated()) Reallocate();
}

void RenderTexture::SetHeight(int height) {
    if (height <= 0 || height == m_height) return;
    m_height = height;
    if (IsCreated()) Reallocate();
}

// Changing between two positive bit counts, say 16 to 24, still resets the depth content to 1.
void RenderTexture::SetDepth(int bits) {
    if (bits == m_depthBits) return;
    m_depthBits = bits;
    if (IsCreated()) m_depth.assign(bits > 0 ? static_cast<std::size_t>(m_width) * m_height : 0, 1.0f);
}

RenderTexture* RenderTexture::Active() { return ActiveRef().Get(); }

void RenderTexture::SetActive(RenderTexture* target) {
    if (target && !target->IsCreated()) target->Create();
    ActiveRef() = Ref<RenderTexture>(target);
    GL::ResetViewport();
}

// On failure the result is default-built and its Valid() is false. The pointers refer to this
// texture's own buffers, so a resize or Release invalidates them.
RenderTarget RenderTexture::Target() {
    RenderTarget t;
    if (!IsCreated() && !Create()) return t;
    t.pixels = Pixels(0).data();
    t.depth = m_depth.empty() ? nullptr : m_depth.data();
    t.width = m_width;
    t.height = m_height;
    t.viewport = {0, 0, m_width, m_height};
    return t;
}

void RenderTexture::ResolveMips() {
    if (MipmapCount() > 1 && autoGenerateMips && m_mipsStale) RebuildMipmaps();
    m_mipsStale = false;
}

int RenderTexture::LevelFor(float texelsPerPixel) const {
    return m_mipsStale ? 0 : Texture::LevelFor(texelsPerPixel);
}

// Reuse needs an exact match of size, depth and format. With no free match a new texture joins the
// pool, already marked as used.
std::shared_ptr<RenderTexture> RenderTexture::GetTemporary(int width, int height, int depth,
                                                           RenderTextureFormat format) {
    TemporaryPool& pool = Pool();
    for (std::size_t i = 0; i < pool.textures.size();) {
        // One destroyed by its user cannot serve again.
        if (!pool.textures[i]->IsAlive()) {
            // After the erase the next entry sits at index i, so i must not advance.
            pool.textures.erase(pool.textures.begin() + static_cast<std::ptrdiff_t>(i));
            pool.inUse.erase(pool.inUse.begin() + static_cast<std::ptrdiff_t>(i));
            continue;
        }
        const RenderTexture& t = *pool.textures[i];
        if (!pool.inUse[i] && t.Width() == width && t.Height() == height && t.Depth() == depth && t.Format() == format) {
            pool.inUse[i] = true;
            return pool.textures[i];
        }
        ++i;
    }
    auto texture = std::make_shared<RenderTexture>(width, height, depth, format);
    texture->SetName("TempBuffer");
    texture->Create();
    pool.textures.push_back(texture);
    pool.inUse.push_back(true);
    return texture;
}

// Clears the flag and keeps the memory allocated. A pointer that is not in the pool changes
// nothing.
void RenderTexture::ReleaseTemporary(RenderTexture* texture) {
    TemporaryPool& pool = Pool();
    for (std::size_t i = 0; i < pool.textures.size(); ++i)
        if (pool.textures[i].get() == texture) pool.inUse[i] = false;
}

}  // namespace engine
