#include "engine/render/TextureResources.h"

#include <memory>

#include "engine/bundle/Resources.h"
#include "engine/render/Texture2D.h"

namespace engine {

void RegisterTextureResources() {
    Resources::RegisterLoader<Texture2D>({".png", ".jpg", ".jpeg"}, [](const ResourceFile& file) {
        auto texture = std::make_shared<Texture2D>(2, 2);
        // A picture that does not decode is no texture: the loader declines it.
        if (!texture->LoadImage(file.bytes)) return std::shared_ptr<Texture2D>();
        texture->SetName(file.name);
        return texture;
    });
}

}  // namespace engine
