#include "engine/render/TextureResources.h"

#include <filesystem>
#include <memory>

#include "engine/bundle/Resources.h"
#include "engine/render/Sprite.h"
#include "engine/render/Texture2D.h"

namespace engine {
namespace {

std::shared_ptr<Texture2D> Decode(const ResourceFile& file) {
    auto texture = std::make_shared<Texture2D>(2, 2);
    // A picture that does not decode is no texture: the loader declines it.
    if (!texture->LoadImage(file.bytes)) return nullptr;
    texture->SetName(file.name);
    return texture;
}

}  // namespace

void RegisterTextureResources() {
    Resources::RegisterLoader<Texture2D>({".png", ".jpg", ".jpeg"}, Decode);
    // No extensions of its own, so a picture asked for without a kind stays
    // a texture. A built-in sprite (a file on disk) takes the cached texture
    // of the same name, so the two share their pixels; a sprite from other
    // bytes (a bundle entry) decodes its own.
    Resources::RegisterLoader<Sprite>({}, [](const ResourceFile& file) -> std::shared_ptr<Sprite> {
        const bool builtIn = std::filesystem::path(file.path).is_absolute();
        auto texture = builtIn ? Resources::Load<Texture2D>(file.name) : Decode(file);
        if (!texture) return nullptr;
        const Rect rect(0.0f, 0.0f, static_cast<float>(texture->Width()), static_cast<float>(texture->Height()));
        auto sprite = Sprite::Create(texture, rect, Vector2(0.5f, 0.5f), 100.0f, 0, SpriteMeshType::FullRect);
        if (sprite) sprite->SetName(file.name);
        return sprite;
    });
}

}  // namespace engine
