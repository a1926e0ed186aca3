#pragma once
// Receives an encoded picture (PNG, JPEG) into memory and decodes it into a
// Texture2D on first request, on the main thread, once the request is done.

#include <memory>

#include "engine/net/DownloadHandler.h"

namespace engine {

class Texture2D;

class DownloadHandlerTexture : public DownloadHandlerBuffer {
public:
    // A non-readable texture refuses pixel reads from code after decoding.
    explicit DownloadHandlerTexture(bool readable = true);
    ~DownloadHandlerTexture() override;

    // The decoded picture, or nullptr when the bytes are no picture (or the
    // texture was destroyed since). The handler holds it as well, so each
    // call hands out the same texture. Call only after the request is done.
    std::shared_ptr<Texture2D> GetTexture();

private:
    bool m_readable;
    bool m_decoded = false;
    std::shared_ptr<Texture2D> m_texture;
};

}  // namespace engine
