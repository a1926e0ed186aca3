#pragma once
// Loose resources for scripts: textures, sprites, sprite atlases, audio
// clips, text and bytes, each asked for by an Asset record naming a storage
// root and a url. Loaded records are kept in a registry under root name +
// url, so later requests for the same resource get the same objects;
// failures are remembered until forgotten; dispose calls and full scene
// loads release what was created.
//
// Files may be stored plain or as a reversed copy (name + ".txt", the bytes
// in reverse order); priorityLoadEncrypted says which form is tried first.
// Files are read directly when they can be, else (and always for audio)
// through the web client. Everything runs as frame-stepped tasks of the
// manager; callbacks are never called after a DisposeAll.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/Asset.h"
#include "engine/math/Vector2.h"
#include "engine/scene/SingletonComponent.h"
#include "engine/signal/Event.h"
#include "engine/task/Task.h"

namespace engine {
class AudioClip;
class Sprite;
class Texture2D;
class WebRequest;
}  // namespace engine

class ResManager : public engine::SingletonComponent<ResManager> {
public:
    static constexpr const char* ClassName = "ResManager";

    enum class AssetPath { StreamingAssets = 0, Resources = 1, PersistentData = 2, TemporaryCache = 3 };
    enum class AssetType { Sprite = 0, Texture2D = 1, Sprites = 2, AudioClip = 3, Text = 4, Bytes = 5 };

    // A request and, once loaded, its result. Shared: the registry, the
    // callers and scripts hold the same record.
    class Asset : public engine::Asset {
    public:
        Asset() = default;
        Asset(std::string url, AssetType type, AssetPath path, bool cached = false);

        std::string url;
        AssetType type = AssetType::Sprite;
        AssetPath path = AssetPath::StreamingAssets;
        std::map<std::string, std::shared_ptr<engine::Sprite>> sprites;
        std::shared_ptr<engine::Texture2D> texture;
        std::shared_ptr<engine::AudioClip> audioClip;
        std::string text;
        std::vector<std::uint8_t> bytes;
        int meshType = 0;  // 0 full rectangle, 1 tight outline
        bool textureReadonly = true;
        int warpMode = 1;  // 0 repeat, 1 clamp, 2 mirror, 3 mirror once
        bool useSearchPath = true;
        bool cached = false;

        std::string pathName() const;
        // Creates a centred sprite over the texture on first read when none is
        // set (or the one set was destroyed).
        std::shared_ptr<engine::Sprite> sprite();
        void SetSprite(std::shared_ptr<engine::Sprite> value) { _sprite = std::move(value); }
        // A sprite over the whole texture (nothing without one), 100 pixels
        // per unit, no extrusion, full-rectangle mesh.
        std::shared_ptr<engine::Sprite> CreateSprite(engine::Vector2 pivot) const;
        void Dispose();

        std::shared_ptr<engine::Sprite> _sprite;
    };
    using AssetPtr = std::shared_ptr<Asset>;
    using AssetCallback = std::function<void(const AssetPtr&)>;
    using GroupCallback = std::function<void(std::vector<AssetPtr>&)>;
    using GroupProgress = std::function<void(std::vector<AssetPtr>&, float)>;

    std::string searchPath;
    bool disposeAssetsOnSceneLoad = true;
    bool priorityLoadEncrypted = false;
    int maxLoadingCount = 5;
    bool debug = true;

    static bool IsInited() { return HasInstance(); }
    static std::string streamingAssetPath();
    static std::string persistentDataPath();
    static std::string temporaryCachePath();
    // Reverses in place and returns the same array.
    static std::vector<std::uint8_t>& ReverseBytes(std::vector<std::uint8_t>& bytes);

    static std::string GetPathName(AssetPath path);
    static std::string Key(const std::string& url, AssetPath path) { return GetPathName(path) + url; }
    // The root folder address a file asset loads from.
    std::string GetPath(const Asset& asset) const;
    AssetPtr GetAsset(const std::string& url, AssetPath path) const;

    void LoadAsset(const AssetPtr& asset, AssetCallback onLoaded, AssetCallback onLoadFailed = nullptr);
    // The group is shared with the loads: results are written into it as
    // they arrive, from the front, in completion order.
    void LoadGroup(std::shared_ptr<std::vector<AssetPtr>> assetGroup, GroupCallback onLoaded,
                   GroupProgress onProgress = nullptr);
    // Uncached: each call makes a new texture (or sprite) that the caller owns.
    void LoadTexture2DFromStreamingAsset(const std::string& url,
                                         std::function<void(const std::shared_ptr<engine::Texture2D>&)> onLoaded,
                                         bool isAsyncInIOS = false, bool readOnly = true,
                                         std::function<void(const std::string&)> onLoadFailed = nullptr,
                                         bool useSearchPath = true);
    void LoadSpriteFromStreamingAsset(const std::string& url,
                                      std::function<void(const std::shared_ptr<engine::Sprite>&)> onLoaded,
                                      engine::Vector2 pivot = {0.5f, 0.5f}, bool isAsyncInIOS = false,
                                      std::function<void(const std::string&)> onLoadFailed = nullptr,
                                      bool useSearchPath = true, int meshType = 0);

    void DisposeAsset(const AssetPtr& asset);
    void DisposeAsset(const std::string& url, AssetPath path);
    // The earliest registered asset holding the texture, only that one.
    void DisposeAsset(const engine::Texture2D* texture);
    void DisposeAsset(const engine::Sprite* sprite);
    void RemoveAssetDontDispose(const std::string& url, AssetPath path);
    void RemoveFailedAsset(const std::string& url, AssetPath path);
    void ClearFailedAssets() { m_LoadFailedKV.clear(); }
    void DisposeAll(bool containCache);

    // For inspection.
    int CurrentCount() const { return m_CurrentCount; }
    bool IsLoading(const std::string& key) const { return m_LoadingAssets.count(key) > 0; }
    bool IsFailed(const std::string& key) const { return m_LoadFailedKV.count(key) > 0; }
    std::size_t LoadedCount() const { return m_LoadedKV.size(); }

protected:
    void Awake() override;
    void OnDestroy() override;

private:
    struct Load;  // one load task's state

    engine::Task WaitLoad(AssetPtr asset, AssetCallback onLoaded, AssetCallback onLoadFailed);
    engine::Task LoadingAsset(AssetPtr asset, AssetCallback onLoaded, AssetCallback onLoadFailed);
    engine::Task LoadingResource(AssetPtr asset, std::string key, AssetCallback onLoaded, AssetCallback onLoadFailed);
    engine::Task LoadingFile(AssetPtr asset, std::string key, AssetCallback onLoaded, AssetCallback onLoadFailed);
    engine::Task LoadingSpritesByXML(std::string config, AssetPtr asset, AssetCallback onLoaded,
                                     AssetCallback onLoadFailed);
    engine::Task WWWSyncLoadTexture2D(std::string url, std::function<void(const std::shared_ptr<engine::Texture2D>&)> onLoaded,
                                      bool readOnly, std::function<void(const std::string&)> onLoadFailed,
                                      bool useSearchPath);
    // Builds the record from bytes read directly; false when they are no
    // such resource (the reason logged).
    bool BuildFromBytes(Asset& asset, std::vector<std::uint8_t> bytes, bool reversed);
    bool ReadSpritesByXML(const std::string& config, Asset& asset);
    std::shared_ptr<engine::Texture2D> DecodeTexture(std::vector<std::uint8_t> bytes, bool reversed, bool readOnly) const;
    void HandleLoadedAsset(const AssetPtr& asset, const AssetCallback& onLoaded);
    void HandleAssetFail(const AssetPtr& asset, const AssetCallback& onLoadFailed);
    void ReleaseObjects(Asset& asset);
    // Forgets the key's load in progress if it is still this record's.
    void EndLoading(const std::string& key, const AssetPtr& asset);
    void EndCount();
    void LogDebug(const std::string& line) const;
    void OnSceneLoaded(bool single);

    std::map<std::string, AssetPtr> m_LoadedKV;
    // When each loaded key was registered: "the first registered asset" of a
    // texture is the earliest, not the first by key.
    std::map<std::string, std::uint64_t> m_registeredAt;
    std::uint64_t m_registrations = 0;
    std::map<std::string, AssetPtr> m_LoadFailedKV;
    std::map<std::string, AssetPtr> m_LoadingAssets;
    int m_CurrentCount = 0;
    // Counts DisposeAll calls: a load that a callback's DisposeAll stopped
    // while it ran does not count itself out of the fresh count.
    unsigned m_disposals = 0;
    engine::ListenerId m_sceneListener = 0;
};

// Reads a whole file at an address ("file://" removed); nothing when there
// is no such file, it cannot be read, or (on Android) it lies in the
// package content folder, which is no plain folder there.
std::optional<std::vector<std::uint8_t>> ReadFileBytes(std::string url);
