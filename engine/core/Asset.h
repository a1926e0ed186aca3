#pragma once
// Base of every asset (textures, render textures, sprites, materials,
// shaders, meshes, text assets, audio clips, bundles). Assets are shared:
// whoever uses one holds a std::shared_ptr to it (a material its textures,
// a renderer its material, a script handle its asset), and Ref<T> watches
// it weakly like any other object. Destroy releases an asset's data at
// once and empties every Ref; its memory goes when the last holder lets go.
// Create assets with std::make_shared (or the class's factory).

#include <memory>
#include <string>
#include <type_traits>

#include "engine/core/Object.h"

namespace engine {

class Asset : public Object, public std::enable_shared_from_this<Asset> {
public:
    // A strong handle to this asset; null when it is not held by a
    // shared_ptr (never for assets made by make_shared or a factory).
    template <typename T = Asset>
    std::shared_ptr<T> Shared() {
        static_assert(std::is_base_of_v<Asset, T>, "Shared<T> needs an asset type");
        return std::dynamic_pointer_cast<T>(weak_from_this().lock());
    }
    template <typename T = Asset>
    std::shared_ptr<const T> Shared() const {
        static_assert(std::is_base_of_v<Asset, T>, "Shared<T> needs an asset type");
        return std::dynamic_pointer_cast<const T>(weak_from_this().lock());
    }

protected:
    explicit Asset(std::string name = {}) : Object(std::move(name)) {}
};

}  // namespace engine
