#pragma once
// Built-in resources: files shipped in the package's resources folder
// ("Resources" inside the package content folder unless set), addressed by
// their path relative to that folder without the extension: "Sounds/click"
// finds "Sounds/click.ogg". Names that would leave the folder ("..", absolute
// paths, links pointing outside) are refused.
//
// Loaded resources are cached per name and type (an AssetCache); Release()
// forgets one name. Cached assets nobody else holds stay until unused assets
// are unloaded: UnloadUnusedAssets() sweeps every asset cache on the next
// frame, UnloadUnused() at once.
//
// Text and bytes are built in (TextAsset). Other kinds of asset (textures,
// sprites, audio clips) are added by the module that owns them with RegisterLoader,
// so this module does not depend on them:
//     Resources::RegisterLoader<Texture2D>({".png", ".jpg"}, DecodeTexture);
//
// Main thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <vector>

#include "engine/bundle/AssetUnloadOperation.h"
#include "engine/bundle/TextAsset.h"
#include "engine/core/Asset.h"

namespace engine {

// A resource file found for a name, handed to a loader.
struct ResourceFile {
    std::string name;       // as asked for: "Sounds/click"
    std::string path;       // the file on disk
    std::string extension;  // with the dot, as on disk: ".ogg"
    std::vector<std::uint8_t> bytes;
};

class Resources {
public:
    template <typename T>
    using Loader = std::function<std::shared_ptr<T>(const ResourceFile&)>;
    template <typename T>
    static constexpr bool kIsAsset = std::is_base_of_v<Asset, T>;

    static std::string Folder();
    // An empty path goes back to the default folder. Clears the cache.
    static void SetFolder(std::string path);

    // Null when no file of that name exists, the name is refused, or the
    // loader for T declines the file.
    template <typename T>
    static std::shared_ptr<T> Load(std::string_view name) {
        static_assert(kIsAsset<T>, "resources are assets");
        return std::static_pointer_cast<T>(LoadErased(typeid(T), name));
    }

    static std::shared_ptr<TextAsset> LoadText(std::string_view name) { return Load<TextAsset>(name); }

    // Every resource of kind T under a name: when the name is a folder, one
    // per name in it (not its subfolders), ordered by name; otherwise the one
    // resource of that name. Empty when there is none.
    template <typename T>
    static std::vector<std::shared_ptr<T>> LoadAll(std::string_view name) {
        static_assert(kIsAsset<T>, "resources are assets");
        std::vector<std::shared_ptr<T>> result;
        for (auto& asset : LoadAllErased(typeid(T), name)) result.push_back(std::static_pointer_cast<T>(asset));
        return result;
    }

    // Whether a file of that name exists (any extension).
    static bool Exists(std::string_view name);

    // `extensions` (lower case, with the dot) limits which files the loader
    // is offered; empty offers any file. Replaces an earlier loader for T.
    template <typename T>
    static void RegisterLoader(std::vector<std::string> extensions, Loader<T> loader) {
        static_assert(kIsAsset<T>, "resources are assets");
        RegisterErased(typeid(T), std::move(extensions),
                       [fn = std::move(loader)](const ResourceFile& file) -> std::shared_ptr<Asset> {
                           return fn(file);
                       });
    }
    template <typename T>
    static void UnregisterLoader() {
        UnregisterErased(typeid(T));
    }

    // Forgets the cached resources of one name (holders keep theirs).
    static void Release(std::string_view name);
    // Frees the cached assets that nothing else holds (in every asset cache,
    // not only this one's), in the task phase of the next frame, so that
    // what the current frame destroys has let go of its assets by then. The
    // operation completes then. Assets in use stay, and so do their caches'
    // entries.
    static std::shared_ptr<AssetUnloadOperation> UnloadUnusedAssets();
    // The same sweep at once; the number of cached assets let go.
    static std::size_t UnloadUnused();
    // Forgets every cached resource.
    static void ClearCache();
    static std::size_t CachedCount();

    // For asset bundles: runs the loader registered for `type` on a file
    // that came from elsewhere (null when none is registered, the file's
    // extension is not one it takes, or it declines). Not cached here.
    static std::shared_ptr<Asset> LoadFile(std::type_index type, const ResourceFile& file);
    // The same with the first loader (other than text's) that lists the
    // file's extension; null when none does.
    static std::shared_ptr<Asset> LoadFileByExtension(const ResourceFile& file);

    // Splits a name into checked path segments; nothing when the name is
    // empty or would leave the resources folder.
    static std::optional<std::vector<std::string>> CheckName(std::string_view name);

private:
    using ErasedLoader = std::function<std::shared_ptr<Asset>(const ResourceFile&)>;

    static std::shared_ptr<Asset> LoadErased(std::type_index type, std::string_view name);
    static std::vector<std::shared_ptr<Asset>> LoadAllErased(std::type_index type, std::string_view name);
    static void RegisterErased(std::type_index type, std::vector<std::string> extensions, ErasedLoader loader);
    static void UnregisterErased(std::type_index type);
};

}  // namespace engine
