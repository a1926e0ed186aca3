#pragma once
// References a template's author attaches to a script bridge; the bridge
// hands them to its script's "Awake". A plain record, filled by the object
// templates (scripts may also make one).

#include <memory>
#include <string>
#include <vector>

#include "engine/core/Ref.h"

namespace engine {
class AudioClip;
class Material;
class Object;
class SceneObject;
class Sprite;
class TextAsset;
class Texture;
}  // namespace engine

namespace LuaFramework {

class LuaComponent;

struct AssetsRef {
    std::vector<engine::Ref<LuaComponent>> luaComps;
    std::vector<engine::Ref<engine::SceneObject>> gameObjects;
    std::vector<std::shared_ptr<engine::Texture>> textures;
    std::vector<std::shared_ptr<engine::Material>> materials;
    std::vector<std::shared_ptr<engine::Sprite>> sprites;
    std::vector<std::shared_ptr<engine::AudioClip>> audioClips;
    std::vector<std::shared_ptr<engine::TextAsset>> textAssets;
    std::vector<std::string> values;
    std::vector<engine::Ref<engine::Object>> uobjects;
};

}  // namespace LuaFramework
