#include "engine/render/TextureResources.h"

#include <memory>

#include "engine/bundle/Resources.h"
#include "engine/render/Sprite.h"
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
    // The sprite takes the cached texture of the same name, so a sprite and
    // a texture loaded by one name share their pixels.
    Resources::RegisterLoader<Sprite>({".png", ".jpg", ".jpeg"}, [](const ResourceFile& file) {
        auto texture = Resources::Load<Texture2D>(file.name);
        if (!texture) return std::shared_ptr<Sprite>();
        const Rect rect(0.0f, 0.0f, static_cast<float>(texture->Width()), static_cast<float>(texture->Height()));
        auto sprite = Sprite::Create(texture, rect, Vector2(0.5f, 0.5f), 100.0f, 0, SpriteMeshType::FullRect);
        if (sprite) sprite->SetName(file.name);
        return sprite;
    });
}

}  // namespace engine
