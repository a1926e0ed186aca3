/*
 * Decodes the received bytes into a texture at the first request and remembers the outcome,
 * including failure.
 */
#include "engine/net/DownloadHandlerTexture.h"

#include "engine/render/Texture2D.h"

namespace engine {

DownloadHandlerTexture::DownloadHandlerTexture(bool readable) : m_readable(readable) {}

DownloadHandlerTexture::~DownloadHandlerTexture() = default;

std::shared_ptr<Texture2D> DownloadHandlerTexture::GetTexture() {
    if (m_decoded) return m_texture && m_texture->IsAlive() ? m_texture : nullptr;
    // Set before the checks, so a call made before the data arrives fixes the result at nullptr.
    m_decoded = true;
    if (Data().empty()) return nullptr;
    auto decoded = std::make_shared<Texture2D>(2, 2);
    if (decoded->LoadImage(Data(), !m_readable)) m_texture = std::move(decoded);
    return m_texture;
}

}  // namespace engine
