/*
 * Keeps the registry of loaded asset records, finds the root folder each record loads from, and
 * releases what the records hold. Records are found by root name plus url, and a second map under
 * the same keys remembers the order of registration. The disposal calls narrow down to one record,
 * whose objects ReleaseObjects gives up before both map entries go. DisposeAll also stops the
 * running tasks and is what a full scene load triggers, sparing cached records. ReadFileBytes
 * stands apart and uses none of this state.
 */
#include "resources/ResManager.h"

#include <algorithm>
#include <cstdio>

#include "engine/audio/AudioClip.h"
#include "engine/bundle/Resources.h"
#include "engine/log/Log.h"
#include "engine/platform/Application.h"
#include "engine/render/Sprite.h"
#include "engine/render/Texture2D.h"
#include "engine/scene/SceneManager.h"
#include "resources/ResourcePaths.h"

using engine::Log;

// --- Asset -------------------------------------------------------------------

ResManager::Asset::Asset(std::string url_, AssetType type_, AssetPath path_, bool cached_)
    : url(std::move(url_)), type(type_), path(path_), cached(cached_) {}

std::string ResManager::Asset::pathName() const { return GetPathName(path); }

std::shared_ptr<engine::Sprite> ResManager::Asset::sprite() {
    // A destroyed sprite counts as none: the record makes another.
    if ((!_sprite || !_sprite->IsAlive()) && texture && texture->IsAlive()) _sprite = CreateSprite({0.5f, 0.5f});
    return _sprite;
}

std::shared_ptr<engine::Sprite> ResManager::Asset::CreateSprite(engine::Vector2 pivot) const {
    if (!texture || !texture->IsAlive()) return nullptr;
    const engine::Rect rect(0.0f, 0.0f, static_cast<float>(texture->Width()), static_cast<float>(texture->Height()));
    return engine::Sprite::Create(texture, rect, pivot, 100.0f, 0, engine::SpriteMeshType::FullRect);
}

void ResManager::Asset::Dispose() {
    // Holding self keeps the record alive while DisposeAsset drops the registry's reference to it.
    auto self = Shared<Asset>();
    if (self) ResManager::Instance().DisposeAsset(self);
}

// --- roots and registry ------------------------------------------------------

std::string ResManager::streamingAssetPath() { return ResourcePaths::StreamingAssetPath(); }
std::string ResManager::persistentDataPath() { return ResourcePaths::PersistentDataPath(); }
std::string ResManager::temporaryCachePath() { return ResourcePaths::TemporaryCachePath(); }

std::vector<std::uint8_t>& ResManager::ReverseBytes(std::vector<std::uint8_t>& bytes) {
    std::reverse(bytes.begin(), bytes.end());
    return bytes;
}

std::string ResManager::GetPathName(AssetPath path) {
    switch (path) {
        case AssetPath::StreamingAssets: return "StreamingAssets";
        case AssetPath::Resources: return "Resources";
        case AssetPath::PersistentData: return "PersistentData";
        case AssetPath::TemporaryCache: return "TemporaryCache";
    }
    // Reached only by a value outside the enum, which is then named like the default root.
    return "StreamingAssets";
}

std::string ResManager::GetPath(const Asset& asset) const {
    const std::string prefix = asset.useSearchPath ? searchPath : std::string();
    // Downloaded content overrides what the package holds, whatever the root.
    const std::string persistent = ResourcePaths::PersistentDataFolder() + "/" + prefix + asset.url;
    // Either stored form counts, the plain file or the reversed ".txt" copy. The result is the
    // folder address only; the url is not part of it.
    if (ResourcePaths::FileExists(persistent) || ResourcePaths::FileExists(persistent + ".txt")) {
        return persistentDataPath() + prefix;
    }
    switch (asset.path) {
        case AssetPath::PersistentData: return persistentDataPath() + prefix;
        case AssetPath::TemporaryCache: return temporaryCachePath();
        default: return streamingAssetPath() + prefix;
    }
}

ResManager::AssetPtr ResManager::GetAsset(const std::string& url, AssetPath path) const {
    const auto it = m_LoadedKV.find(Key(url, path));
    return it != m_LoadedKV.end() ? it->second : nullptr;
}

void ResManager::LogDebug(const std::string& line) const {
    if (debug) Log::Info(line);
}

// --- lifecycle ---------------------------------------------------------------

void ResManager::Awake() {
    // Limits the setting to 1 through 20, so 0 becomes 1 and 50 becomes 20. This runs once, so
    // later changes are not limited here.
    maxLoadingCount = std::clamp(maxLoadingCount, 1, 20);
    // The listener captures this, so OnDestroy has to remove it before the manager goes away.
    m_sceneListener = engine::SceneManager::SceneLoaded().Add(
        [this](engine::Scene&, engine::LoadSceneMode mode) { OnSceneLoaded(mode == engine::LoadSceneMode::Single); });
    LogDebug("ResManager>>>>> persistentDataPath :" + ResourcePaths::PersistentDataFolder());
}

void ResManager::OnDestroy() {
    if (m_sceneListener) engine::SceneManager::SceneLoaded().Remove(m_sceneListener);
    m_sceneListener = 0;
}

void ResManager::OnSceneLoaded(bool single) {
    // Additive scene loads leave the assets in place, and cached records outlive full ones too.
    if (single && disposeAssetsOnSceneLoad) DisposeAll(false);
}

// --- disposal ----------------------------------------------------------------

void ResManager::ReleaseObjects(Asset& asset) {
    if (asset.path == AssetPath::Resources) {
        // Built-in resources go back to the engine's cache, which may hand
        // them to others: released, not destroyed.
        engine::Resources::Release(asset.url);
        asset._sprite.reset();
        asset.texture.reset();
        asset.audioClip.reset();
        // A null entry has no name of its own, so its key in the map is released instead.
        for (auto& [name, sprite] : asset.sprites) engine::Resources::Release(sprite ? sprite->Name() : name);
        asset.sprites.clear();
    } else {
        // Sprites go before the texture they draw from. The IsAlive checks matter because the
        // record shares these objects with callers, who may have destroyed them already.
        if (asset._sprite && asset._sprite->IsAlive()) engine::DestroyImmediate(asset._sprite);
        for (auto& [name, sprite] : asset.sprites)
            if (sprite && sprite->IsAlive()) engine::DestroyImmediate(sprite);
        asset.sprites.clear();
        if (asset.texture && asset.texture->IsAlive()) engine::DestroyImmediate(asset.texture);
        if (asset.audioClip && asset.audioClip->IsAlive()) engine::DestroyImmediate(asset.audioClip);
    }
    asset.text.clear();
    // Swapping with an empty vector gives the memory back; clear would keep the capacity.
    std::vector<std::uint8_t>().swap(asset.bytes);
}

void ResManager::DisposeAsset(const AssetPtr& asset) {
    if (!asset) return;
    ReleaseObjects(*asset);
    // The key is rebuilt from the record, so url and path must still be those it was registered
    // under. The asset argument is read again after this erase, so it must not refer to the map's
    // own entry.
    m_LoadedKV.erase(Key(asset->url, asset->path));
    m_registeredAt.erase(Key(asset->url, asset->path));
    Log::Info("ResManager>>>>> Dispose Asset:" + asset->url);
}

void ResManager::DisposeAsset(const std::string& url, AssetPath path) {
    if (auto asset = GetAsset(url, path)) DisposeAsset(asset);
}

void ResManager::DisposeAsset(const engine::Texture2D* texture) {
    if (!texture) return;
    AssetPtr first;
    std::uint64_t firstAt = 0;
    for (const auto& [key, asset] : m_LoadedKV) {
        if (asset->texture.get() != texture) continue;
        const std::uint64_t at = m_registeredAt[key];
        // Several records can hold one texture, and the map runs in key order, so the registration
        // number decides: of records numbered 7 and 3, the one numbered 3 is disposed.
        if (!first || at < firstAt) {
            first = asset;
            firstAt = at;
        }
    }
    if (first) DisposeAsset(first);
}

void ResManager::DisposeAsset(const engine::Sprite* sprite) {
    if (!sprite || !sprite->IsAlive()) return;
    // The search goes by the sprite's texture, so disposing one sprite of an atlas releases the
    // whole record, its other sprites included.
    if (const engine::Texture2D* texture = sprite->GetTexture()) DisposeAsset(texture);
}

void ResManager::RemoveAssetDontDispose(const std::string& url, AssetPath path) {
    // Only the bookkeeping goes: the objects stay alive for whoever still holds the record, and a
    // later GetAsset returns null.
    m_LoadedKV.erase(Key(url, path));
    m_registeredAt.erase(Key(url, path));
    m_LoadFailedKV.erase(Key(url, path));
}

void ResManager::RemoveFailedAsset(const std::string& url, AssetPath path) { m_LoadFailedKV.erase(Key(url, path)); }

void ResManager::DisposeAll(bool containCache) {
    // Tasks stop first, so no load can register a record while the registry is being emptied.
    StopAllTasks();
    ++m_disposals;
    // Stopped loads no longer count themselves out, so the count restarts at zero.
    m_CurrentCount = 0;
    // DisposeAsset erases from m_LoadedKV, which would invalidate the iterator of a loop over the
    // map itself; the copy also keeps each record alive meanwhile.
    const auto loaded = m_LoadedKV;
    for (const auto& [key, asset] : loaded) {
        if (asset->cached && !containCache) continue;
        DisposeAsset(asset);
    }
    m_LoadingAssets.clear();
    m_LoadFailedKV.clear();
}

// --- direct reads ------------------------------------------------------------

std::optional<std::vector<std::uint8_t>> ReadFileBytes(std::string url) {
    for (const char* scheme : {"file://", "file:///"}) {
        const std::string s = scheme;
        for (std::size_t at; (at = url.find(s)) != std::string::npos;) url.erase(at, s.size());
    }
    if (engine::Application::Platform() == engine::RuntimePlatform::Android) {
        // The package content folder is inside the package there, readable
        // only through the web client.
        const std::string package = ResourcePaths::StreamingAssetsFolder() + "/";
        // Searching backwards from position 0 can match only at the start, which makes this a
        // prefix test.
        if (url.rfind(package, 0) == 0) return std::nullopt;
    }
    if (!ResourcePaths::FileExists(url)) return std::nullopt;
    std::FILE* file = std::fopen(url.c_str(), "rb");
    if (!file) return std::nullopt;
    std::vector<std::uint8_t> bytes;
    std::uint8_t chunk[65536];
    for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, file)) > 0;) bytes.insert(bytes.end(), chunk, chunk + got);
    // fread returns 0 both at the end of the file and on an error, so ferror tells them apart;
    // after an error the partial bytes are dropped. An empty file yields an empty vector, not
    // nullopt.
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed) return std::nullopt;
    return bytes;
}
