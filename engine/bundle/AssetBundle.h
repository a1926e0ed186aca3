#pragma once
// An asset bundle (.bndl, see AssetBundleFormat.h) opened from memory or a
// file. The archive stays in memory while the bundle is loaded; assets are
// decoded when first asked for.
//
//   auto bundle = AssetBundle::LoadFromFile(path);   // null on failure, logged
//   auto main = bundle->LoadAsset<TextAsset>("Main.lua.bytes");
//   bundle->Unload(false);
//
// Any entry reads as a TextAsset (its bytes). Other types decode through the
// loader registered for them with Resources::RegisterLoader (textures by
// engine/render, audio clips by engine/audio), so this module depends on none
// of them. LoadAsset(name) without a type picks by the entry's kind: text,
// template, material and sprite entries read as TextAsset (their JSON);
// texture and audio entries through the loader that takes their extension.
//
// Asking twice for the same asset gives the same object while anything holds
// it; the bundle itself does not keep its assets alive. Unload(false) drops
// the archive and leaves loaded assets to their holders; Unload(true)
// destroys them as well. Destroying the bundle is Unload(false).
//
// Malformed bundles (not a zip, no or a broken table, an entry the table
// names but the archive lacks, sizes past the limits) are refused with an
// error line naming the bundle and the fault. Main thread only.

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <typeinfo>
#include <utility>
#include <vector>

#include "engine/bundle/AssetBundleFormat.h"
#include "engine/bundle/TextAsset.h"
#include "engine/core/Asset.h"

namespace engine {

class AssetBundle : public Asset {
public:
    struct Entry {
        std::string entry;  // zip entry name
        AssetKind kind = AssetKind::Text;
        std::uint64_t size = 0;  // uncompressed, as the archive declares
    };

    // `name` names the bundle in logs and Name(); null when the bytes are
    // not a bundle (the reason is logged, and kept for LastOpenError()).
    static std::shared_ptr<AssetBundle> LoadFromMemory(std::vector<std::uint8_t> bytes, std::string name = "memory");
    static std::shared_ptr<AssetBundle> LoadFromFile(const std::filesystem::path& path);
    // Why the last LoadFromMemory / LoadFromFile returned null ("" after a success).
    static const std::string& LastOpenError();

    ~AssetBundle() override;

    bool IsLoaded() const { return m_archive != nullptr; }
    bool Contains(std::string_view name) const;
    // Sorted; empty after Unload.
    std::vector<std::string> GetAllAssetNames() const;
    std::optional<AssetKind> KindOf(std::string_view name) const;

    template <typename T>
    std::shared_ptr<T> LoadAsset(std::string_view name) {
        static_assert(std::is_base_of_v<Asset, T>, "bundles hold assets");
        return std::dynamic_pointer_cast<T>(LoadErased(typeid(T), name));
    }
    std::shared_ptr<Asset> LoadAsset(std::string_view name);
    // The entry's bytes, or nothing when absent or unreadable (logged).
    std::optional<std::vector<std::uint8_t>> ReadBytes(std::string_view name);

    void Unload(bool unloadAllLoadedObjects);

    AssetBundle(std::string name, std::vector<std::uint8_t> bytes);

protected:
    void OnObjectDestroyed() override;

private:
    struct Archive;
    std::shared_ptr<Asset> LoadErased(std::optional<std::type_index> type, std::string_view name);
    bool Open(std::string& error);
    void Fail(std::string_view what) const;

    std::vector<std::uint8_t> m_bytes;
    std::unique_ptr<Archive> m_archive;
    std::map<std::string, Entry, std::less<>> m_assets;
    // What was handed out, by type and name; weak so that the bundle keeps nothing alive.
    std::map<std::pair<std::type_index, std::string>, std::weak_ptr<Asset>> m_loaded;
};

}  // namespace engine
