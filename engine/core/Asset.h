#pragma once
// Base of every asset (textures, render textures, sprites, materials,
// shaders, meshes, text assets; audio clips and bundles likewise).
//
// Ownership is std::shared_ptr, one mechanism for every kind: whoever uses
// an asset holds it (a material its textures and shader, a sprite its
// texture, a renderer its materials and sprite, a mesh filter its mesh, a
// camera its target, a script handle its asset), so an asset lives exactly
// as long as something holds it. Create assets with std::make_shared or the
// class's factory. Ref<T> watches an asset weakly like any other object, and
// Shared<T>() turns a plain pointer back into a strong handle.
//
// Destroy / DestroyImmediate on an asset release its data (pixels, vertices,
// bytes, held assets) when the destroy takes effect and empty every Ref to
// it; holders keep the emptied object, never freed memory, and draw it as
// missing. Its memory goes with the last holder. Built-in assets (the
// default textures, shaders and materials) refuse to be destroyed.
//
// A subclass releases its data in OnObjectDestroyed().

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

    // Built-in assets stay for the whole process; destroying one logs a
    // warning and does nothing.
    bool IsBuiltIn() const { return m_builtIn; }
    void MarkBuiltIn() { m_builtIn = true; }

protected:
    explicit Asset(std::string name = {}) : Object(std::move(name)) {}
    void DestroyNow() override;

private:
    bool m_builtIn = false;
};

// Destroy / DestroyImmediate for a held asset (or any object in a shared_ptr).
template <typename T, typename = std::enable_if_t<std::is_base_of_v<Object, T>>>
void Destroy(const std::shared_ptr<T>& object) {
    Destroy(static_cast<Object*>(object.get()));
}
template <typename T, typename = std::enable_if_t<std::is_base_of_v<Object, T>>>
void DestroyImmediate(const std::shared_ptr<T>& object) {
    DestroyImmediate(static_cast<Object*>(object.get()));
}

}  // namespace engine
