// The loading pipeline of ResManager: the request decision, the waiting
// task, the load task with its two file forms and two readers, and the
// builders of each kind.

#include <memory>

#include "engine/audio/AudioClip.h"
#include "engine/bundle/ResourceRequest.h"
#include "engine/bundle/Resources.h"
#include "engine/log/Log.h"
#include "engine/net/DownloadHandler.h"
#include "engine/net/DownloadHandlerAudioClip.h"
#include "engine/net/DownloadHandlerTexture.h"
#include "engine/net/WebRequest.h"
#include "engine/render/Sprite.h"
#include "engine/render/Texture2D.h"
#include "resources/AtlasReader.h"
#include "resources/ResManager.h"
#include "resources/ResourcePaths.h"

using engine::Log;

namespace {

// Keeps what follows the last slash: "ui/icons/a.png" gives "a.png". A url without a slash is
// returned whole, and one that ends in a slash gives an empty name.
std::string FileName(const std::string& url) {
    const auto slash = url.rfind('/');
    return slash == std::string::npos ? url : url.substr(slash + 1);
}

// The size test comes first because the subtraction is unsigned and would wrap for a text shorter
// than the tail. The comparison is case-sensitive, so "a.XML" does not match ".xml".
bool EndsWith(const std::string& text, std::string_view tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// Values from 0 to 3 are cast straight to the enum; anything outside, such as -1 or 4, falls back
// to Clamp, so a bad number in an asset cannot become an invalid enum value.
engine::TextureWrapMode WrapMode(int value) {
    return value >= 0 && value <= 3 ? static_cast<engine::TextureWrapMode>(value) : engine::TextureWrapMode::Clamp;
}

// The handler has to be attached before Send. The returned request is already running, so the
// caller awaits it and then looks at Error() before touching the handler.
std::unique_ptr<engine::WebRequest> Request(const std::string& address, std::shared_ptr<engine::DownloadHandler> handler) {
    auto request = engine::WebRequest::Get(address);
    request->SetDownloadHandler(std::move(handler));
    request->Send();
    return request;
}

// Picks the handler by kind. Sprites take the default branch and get a plain buffer, since what is
// fetched for them here is the atlas description and not a picture; LoadingSpritesByXML makes its
// own texture handler for the picture.
std::shared_ptr<engine::DownloadHandler> HandlerFor(ResManager::AssetType type, bool readOnly, const std::string& url) {
    switch (type) {
        case ResManager::AssetType::Sprite:
        case ResManager::AssetType::Texture2D: return std::make_shared<engine::DownloadHandlerTexture>(!readOnly);
        case ResManager::AssetType::AudioClip: return std::make_shared<engine::DownloadHandlerAudioClip>(url);
        default: return std::make_shared<engine::DownloadHandlerBuffer>();
    }
}

}  // namespace

// --- request decision --------------------------------------------------------

void ResManager::LoadAsset(const AssetPtr& asset, AssetCallback onLoaded, AssetCallback onLoadFailed) {
    // The checks run from settled to unsettled: failed, loaded, loading, and then a new load. The
    // first two answer synchronously, so a callback can run before LoadAsset returns. A null asset
    // gets no callback at all.
    if (!asset) return;
    const std::string key = Key(asset->url, asset->path);
    // A recorded failure answers at once without touching the file again. The key stays failed
    // until its record leaves m_LoadFailedKV.
    if (m_LoadFailedKV.count(key)) {
        if (onLoadFailed) onLoadFailed(asset);
        return;
    }
    if (const auto loaded = m_LoadedKV.find(key); loaded != m_LoadedKV.end()) {
        // Copies the pointer out of the map because the callback may dispose the entry, which
        // would leave the iterator dangling. The caller receives the registered asset, which need
        // not be the object it passed in.
        const AssetPtr registered = loaded->second;
        // A texture that is already loaded is not decoded again for a different read-only setting.
        // The mismatch is logged and the registered asset is still delivered.
        if (registered->textureReadonly != asset->textureReadonly) {
            Log::Error("已加载:" + asset->url + ",但textureReadonly不一致!");
        }
        if (onLoaded) onLoaded(registered);
        return;
    }
    // Joins the load in progress. Requests that still wait for a free slot are not in
    // m_LoadingAssets yet, so two of them for one key can both get past this test; LoadingAsset
    // checks again once it has its turn.
    if (m_LoadingAssets.count(key)) {
        StartTask(WaitLoad(asset, std::move(onLoaded), std::move(onLoadFailed)));
        return;
    }
    StartTask(LoadingAsset(asset, std::move(onLoaded), std::move(onLoadFailed)));
}

// Polls the registries once per fixed update until the key settles. The parameters are taken by
// value because the coroutine outlives the call that started it. On failure the callback gets this
// request's own asset, on success the registered one.
engine::Task ResManager::WaitLoad(AssetPtr asset, AssetCallback onLoaded, AssetCallback onLoadFailed) {
    const std::string key = Key(asset->url, asset->path);
    for (;;) {
        if (m_LoadFailedKV.count(key)) {
            if (onLoadFailed) onLoadFailed(asset);
            co_return;
        }
        // Has to come before the m_LoadingAssets test: an atlas is registered as loaded while its
        // loading record still exists, and a record that is gone must mean that no result is there
        // either.
        if (const auto loaded = m_LoadedKV.find(key); loaded != m_LoadedKV.end()) {
            const AssetPtr registered = loaded->second;
            if (onLoaded) onLoaded(registered);
            co_return;
        }
        if (!m_LoadingAssets.count(key)) {
            // The load this joined has ended and its record is gone again,
            // disposed or removed from an earlier caller's callback: load it
            // afresh rather than wait for nothing.
            co_await LoadingAsset(asset, std::move(onLoaded), std::move(onLoadFailed));
            co_return;
        }
        co_await engine::WaitFixedUpdate{};
    }
}

// Registers the asset before the callback, so a request for the same key made inside the callback
// is answered from m_LoadedKV.
void ResManager::HandleLoadedAsset(const AssetPtr& asset, const AssetCallback& onLoaded) {
    const std::string key = Key(asset->url, asset->path);
    // insert_or_assign returns true in second for a new key only. A new key takes the next
    // registration number, while replacing the asset of an existing key keeps the number it had.
    if (m_LoadedKV.insert_or_assign(key, asset).second) m_registeredAt[key] = ++m_registrations;
    m_LoadFailedKV.erase(key);
    if (onLoaded) onLoaded(asset);
}

// Records the failure before the callback, so asking for the same key again inside the callback
// fails at once instead of starting another load. The record is made whether or not debug logging
// is on.
void ResManager::HandleAssetFail(const AssetPtr& asset, const AssetCallback& onLoadFailed) {
    if (debug) Log::Warning("ResManager>>>>> Load error :" + asset->pathName() + "->" + asset->url);
    m_LoadFailedKV[Key(asset->url, asset->path)] = asset;
    if (onLoadFailed) onLoadFailed(asset);
}

// Ends an atlas load, whose record stays in place through the picture read and the callbacks. The
// other paths erase their record before they call back. Comparing the pointer as well as the key
// leaves a newer load's record alone.
void ResManager::EndLoading(const std::string& key, const AssetPtr& asset) {
    // A callback may have cleared the registry and started another load of the key.
    if (const auto it = m_LoadingAssets.find(key); it != m_LoadingAssets.end() && it->second == asset)
        m_LoadingAssets.erase(it);
}

// Gives back the slot taken in LoadingAsset. Tasks held at the limit test m_CurrentCount each
// frame and go on when they see it drop.
void ResManager::EndCount() {
    --m_CurrentCount;
    LogDebug("ResManager>>>>> Load CurrentCount :" + std::to_string(m_CurrentCount));
}

// --- load task ---------------------------------------------------------------

engine::Task ResManager::LoadingAsset(AssetPtr asset, AssetCallback onLoaded, AssetCallback onLoadFailed) {
    // Entered from LoadAsset and also from WaitLoad, so it tests the registries itself. The wait
    // for a slot below goes on while m_CurrentCount is at maxLoadingCount or above, so the limit
    // has to be at least 1 for a load to start.
    const std::string key = Key(asset->url, asset->path);
    if (m_LoadFailedKV.count(key)) {
        if (onLoadFailed) onLoadFailed(asset);
        co_return;
    }
    while (m_CurrentCount >= maxLoadingCount) co_await engine::WaitNextFrame{};
    // Frames may have passed at the limit, so the key may have been loaded by another request
    // since LoadAsset looked. Without this second look the file would be read twice and the
    // registered asset replaced.
    if (const auto loaded = m_LoadedKV.find(key); loaded != m_LoadedKV.end()) {
        const AssetPtr registered = loaded->second;
        if (registered->textureReadonly != asset->textureReadonly) {
            Log::Error("ResManager>>>>> 已加载:" + asset->url + ",但textureReadonly不一致!");
        }
        if (onLoaded) onLoaded(registered);
        co_return;
    }
    if (m_LoadingAssets.count(key)) {
        // Another request for the key passed the limit first (slots freed
        // in the same frame): wait on the registry rather than load it twice.
        co_await WaitLoad(asset, std::move(onLoaded), std::move(onLoadFailed));
        co_return;
    }
    ++m_CurrentCount;
    LogDebug("ResManager>>>>> Load CurrentCount :" + std::to_string(m_CurrentCount));
    // Remembers the disposal counter as it stood when the slot was taken. If it has changed by the
    // end, the slot belongs to a count from before the disposal, and giving it back would lower
    // the new count wrongly.
    const unsigned disposals = m_disposals;
    // Awaited to the end, callbacks included, so the slot stays taken while they run. With a limit
    // of 1, a load requested from such a callback has to wait until this one has returned.
    if (asset->path == AssetPath::Resources) co_await LoadingResource(asset, key, onLoaded, onLoadFailed);
    else co_await LoadingFile(asset, key, onLoaded, onLoadFailed);
    if (disposals == m_disposals) EndCount();
}

engine::Task ResManager::LoadingResource(AssetPtr asset, std::string key, AssetCallback onLoaded,
                                         AssetCallback onLoadFailed) {
    // From here on, other requests for the key join through WaitLoad. Each case erases the record
    // once its load has ended and before the result is handed on.
    m_LoadingAssets[key] = asset;
    bool ok = false;
    switch (asset->type) {
        case AssetType::Sprite: {
            auto request = engine::LoadResourceAsync<engine::Sprite>(asset->url);
            co_await *request;
            m_LoadingAssets.erase(key);
            // An empty answer leaves the sprite as it was, so an asset that already holds a live
            // sprite still counts as loaded.
            if (request->Asset()) asset->_sprite = request->Asset();
            if (asset->_sprite && asset->_sprite->IsAlive()) {
                // Takes shared ownership of the sprite's own texture. A sprite without a texture
                // leaves this null and is still a success.
                asset->texture = asset->_sprite->GetTexture() ? asset->_sprite->GetTexture()->Shared<engine::Texture2D>()
                                                              : nullptr;
                ok = true;
            }
            break;
        }
        case AssetType::Texture2D: {
            auto request = engine::LoadResourceAsync<engine::Texture2D>(asset->url);
            co_await *request;
            m_LoadingAssets.erase(key);
            if (request->Asset()) {
                asset->texture = request->Asset();
                ok = true;
            }
            break;
        }
        case AssetType::AudioClip: {
            auto request = engine::LoadResourceAsync<engine::AudioClip>(asset->url);
            co_await *request;
            m_LoadingAssets.erase(key);
            if (request->Asset()) {
                asset->audioClip = request->Asset();
                ok = true;
            }
            break;
        }
        case AssetType::Text:
        case AssetType::Bytes: {
            auto request = engine::LoadResourceAsync<engine::TextAsset>(asset->url);
            co_await *request;
            m_LoadingAssets.erase(key);
            // Text and Bytes load the same kind of resource and differ only in which field they
            // fill. An empty resource still succeeds, since only its presence is tested.
            if (const auto& text = request->Asset()) {
                if (asset->type == AssetType::Text) asset->text = std::string(text->Text());
                else asset->bytes = text->Bytes();
                ok = true;
            }
            break;
        }
        case AssetType::Sprites: {
            // LoadAll returns its result directly, so there is no wait during which others could
            // join, and the record can go first.
            m_LoadingAssets.erase(key);
            const auto all = engine::Resources::LoadAll<engine::Sprite>(asset->url);
            if (!all.empty()) {
                asset->sprites.clear();
                // Sprites are keyed by name; if two share a name, the later one in the list
                // replaces the earlier. The old map is cleared only when something was found.
                for (const auto& sprite : all) asset->sprites[sprite->Name()] = sprite;
                ok = true;
            }
            break;
        }
    }
    if (ok) HandleLoadedAsset(asset, onLoaded);
    else HandleAssetFail(asset, onLoadFailed);
}

engine::Task ResManager::LoadingFile(AssetPtr asset, std::string key, AssetCallback onLoaded,
                                     AssetCallback onLoadFailed) {
    LogDebug("ResManager>>>>> Load Start :" + asset->pathName() + "->" + asset->url);
    // An atlas description is tried in its plain form first, whatever priorityLoadEncrypted says.
    // The setting still decides the order for the atlas picture.
    const bool encryptedFirst = priorityLoadEncrypted && asset->type != AssetType::Sprites;
    std::string base = GetPath(*asset) + asset->url;
    m_LoadingAssets[key] = asset;

    // reversed follows the form being read: the .txt form of a picture holds its bytes back to
    // front. For "a.png" with priorityLoadEncrypted set, "a.png.txt" is tried first with reversed
    // true, then "a.png" with reversed false.
    bool reversed = encryptedFirst;
    auto bytes = ReadFileBytes(encryptedFirst ? base + ".txt" : base);
    if (!bytes) {
        reversed = !priorityLoadEncrypted;
        bytes = ReadFileBytes(priorityLoadEncrypted ? base : base + ".txt");
    }
    if (bytes && asset->type != AssetType::AudioClip) {
        LogDebug("ResManager>>>>> Load Success :" + asset->pathName() + "->" + asset->url);
        // Lets a frame pass between reading and building, so decoding and callbacks do not fall
        // into the same frame as the file read.
        co_await engine::WaitNextFrame{};
        if (asset->type == AssetType::Sprites && EndsWith(asset->url, ".xml")) {
            // Still loading while the atlas picture is read: requests that
            // joined keep waiting for it.
            co_await LoadingSpritesByXML(std::string(bytes->begin(), bytes->end()), asset, onLoaded, onLoadFailed);
            EndLoading(key, asset);
            co_return;
        }
        // Erased before the callbacks run. A callback that disposes this asset and asks for it
        // again then starts a new load instead of joining one that is already over.
        m_LoadingAssets.erase(key);
        if (BuildFromBytes(*asset, std::move(*bytes), reversed)) {
            HandleLoadedAsset(asset, onLoaded);
        } else {
            HandleAssetFail(asset, onLoadFailed);
        }
        co_return;
    }

    // Through the web client: the file could not be read directly, or it is a sound.
    base = GetPath(*asset) + asset->url;
    const std::string first = encryptedFirst ? base + ".txt" : base;
    // Set again because the direct reads above may have changed it, and the web attempts start
    // over with the preferred form.
    reversed = encryptedFirst;
    auto request = Request(first, HandlerFor(asset->type, asset->textureReadonly, asset->url));
    co_await *request;
    if (!request->Error().empty()) {
        // Lets go of the failed request before another takes its place. The second address is
        // chosen by comparing with the first, so it is the form not yet tried.
        request->Dispose();
        reversed = !priorityLoadEncrypted;
        request = Request(first == base ? base + ".txt" : base,
                          HandlerFor(asset->type, asset->textureReadonly, asset->url));
        co_await *request;
    }
    if (!request->Error().empty()) {
        m_LoadingAssets.erase(key);
        HandleAssetFail(asset, onLoadFailed);
        co_return;
    }
    const bool atlas = asset->type == AssetType::Sprites && EndsWith(asset->url, ".xml");
    // An atlas keeps its record because its picture is still to come; EndLoading removes it later.
    // For every other kind the load is over here.
    if (!atlas) m_LoadingAssets.erase(key);
    LogDebug("ResManager>>>>> Load Success :" + base);
    // The buffer belongs to the request, so whatever is needed from it has to be copied out before
    // request.reset().
    auto* buffer = request->GetDownloadHandler<engine::DownloadHandlerBuffer>();
    bool ok = false;
    switch (asset->type) {
        case AssetType::Sprite:
        case AssetType::Texture2D: {
            // The handler can only decode a picture stored front to front, so the reversed form is
            // decoded here from the raw data. DecodeTexture takes its bytes by value, which means
            // the handler's data is not altered by the reversal.
            auto texture = reversed ? DecodeTexture(buffer->Data(), true, asset->textureReadonly)
                                    : request->GetDownloadHandler<engine::DownloadHandlerTexture>()->GetTexture();
            if (!texture) break;
            texture->SetName(FileName(asset->url));
            asset->texture = texture;
            if (asset->type == AssetType::Texture2D) {
                texture->SetWrapMode(WrapMode(asset->warpMode));
                ok = true;
            } else {
                // A sprite covers the whole texture with its pivot in the middle and ignores the
                // asset's warpMode. Its mesh type comes from a comparison, so meshType 1 gives
                // enum value 1 and any other number gives 0.
                texture->SetWrapMode(engine::TextureWrapMode::Clamp);
                const engine::Rect rect(0, 0, static_cast<float>(texture->Width()), static_cast<float>(texture->Height()));
                asset->_sprite = engine::Sprite::Create(texture, rect, {0.5f, 0.5f}, 100.0f, 1,
                                                        static_cast<engine::SpriteMeshType>(asset->meshType == 1));
                if (asset->_sprite) asset->_sprite->SetName(texture->Name());
                ok = asset->_sprite != nullptr;
            }
            break;
        }
        case AssetType::Sprites:
            if (EndsWith(asset->url, ".xml")) {
                // Copied out before the request is released, because the text has to last through
                // the whole picture load.
                const std::string config = buffer->Text();
                request.reset();
                co_await LoadingSpritesByXML(config, asset, onLoaded, onLoadFailed);
                EndLoading(key, asset);
                co_return;
            }
            Log::Error("ResManager>>>>> Sprites need an atlas description (.xml): " + asset->url);
            break;
        case AssetType::AudioClip:
            if (auto clip = request->GetDownloadHandler<engine::DownloadHandlerAudioClip>()->GetAudioClip()) {
                // Clips are named by their full url, unlike textures, which get the bare file
                // name.
                clip->SetName(asset->url);
                asset->audioClip = clip;
                ok = true;
            }
            break;
        case AssetType::Text:
            asset->text = buffer->Text();
            ok = true;
            break;
        case AssetType::Bytes:
            asset->bytes = buffer->Data();
            ok = true;
            break;
    }
    // Releases the request before the callbacks, so its download data is not held while they run
    // or start further loads.
    request.reset();
    if (ok) HandleLoadedAsset(asset, onLoaded);
    else HandleAssetFail(asset, onLoadFailed);
}

// --- builders ----------------------------------------------------------------

std::shared_ptr<engine::Texture2D> ResManager::DecodeTexture(std::vector<std::uint8_t> bytes, bool reversed,
                                                             bool readOnly) const {
    // The starting size does not matter to callers: they read Width() and Height() after LoadImage
    // has filled the texture. Bytes that cannot be decoded give null, which callers treat as a
    // failed load.
    auto texture = std::make_shared<engine::Texture2D>(2, 2, engine::TextureFormat::RGBA32, false);
    if (reversed) ReverseBytes(bytes);
    if (!texture->LoadImage(bytes, readOnly)) return nullptr;
    return texture;
}

// The counterpart of the web branch in LoadingFile for bytes read directly. It fills the asset and
// reports success, but leaves registration and callbacks to the caller. reversed matters to
// pictures alone; Text and Bytes keep the data as read.
bool ResManager::BuildFromBytes(Asset& asset, std::vector<std::uint8_t> bytes, bool reversed) {
    switch (asset.type) {
        case AssetType::Sprite:
        case AssetType::Texture2D: {
            auto texture = DecodeTexture(std::move(bytes), reversed, asset.textureReadonly);
            if (!texture) return false;
            texture->SetName(FileName(asset.url));
            asset.texture = texture;
            if (asset.type == AssetType::Texture2D) {
                texture->SetWrapMode(WrapMode(asset.warpMode));
                return true;
            }
            texture->SetWrapMode(engine::TextureWrapMode::Clamp);
            const engine::Rect rect(0, 0, static_cast<float>(texture->Width()), static_cast<float>(texture->Height()));
            // By now asset.texture is already set, so a failed sprite leaves the texture in the
            // asset even though the load is reported as failed.
            asset._sprite = engine::Sprite::Create(texture, rect, {0.5f, 0.5f}, 100.0f, 1,
                                                   static_cast<engine::SpriteMeshType>(asset.meshType == 1));
            if (!asset._sprite) return false;
            asset._sprite->SetName(texture->Name());
            return true;
        }
        case AssetType::Sprites:
            Log::Error("ResManager>>>>> Sprites need an atlas description (.xml): " + asset.url);
            return false;
        case AssetType::Text:
            asset.text.assign(bytes.begin(), bytes.end());
            return true;
        case AssetType::Bytes:
            asset.bytes = std::move(bytes);
            return true;
        case AssetType::AudioClip: return false;  // sounds always come through the web client
    }
    return false;
}

// Needs asset.texture to be set, since Cut takes the sprites from it. Cut is skipped when Parse
// fails, and the sprites are gathered in a local map, so asset.sprites changes only when both
// steps succeed.
bool ResManager::ReadSpritesByXML(const std::string& config, Asset& asset) {
    std::vector<AtlasEntry> entries;
    std::string error;
    SpriteMap sprites;
    if (!AtlasReader::Parse(config, entries, error) ||
        !AtlasReader::Cut(asset.texture, entries, asset.meshType, sprites, error)) {
        Log::Error("ResManager>>>>> " + asset.url + ": " + error);
        return false;
    }
    asset.sprites = std::move(sprites);
    return true;
}

// Loads the picture that belongs to an atlas description and then cuts it. It settles the asset
// through HandleLoadedAsset or HandleAssetFail but leaves the loading record alone; LoadingFile
// ends that afterwards.
engine::Task ResManager::LoadingSpritesByXML(std::string config, AssetPtr asset, AssetCallback onLoaded,
                                             AssetCallback onLoadFailed) {
    // The picture lies beside the description under the same name: "ui/icons.xml" gives
    // "ui/icons.png". Both callers have checked the ending, so rfind finds it.
    const std::string imageUrl = asset->url.substr(0, asset->url.rfind(".xml")) + ".png";
    const std::string base = GetPath(*asset) + imageUrl;
    bool reversed = priorityLoadEncrypted;
    auto bytes = ReadFileBytes(priorityLoadEncrypted ? base + ".txt" : base);
    if (!bytes) {
        reversed = !priorityLoadEncrypted;
        bytes = ReadFileBytes(priorityLoadEncrypted ? base : base + ".txt");
    }
    std::shared_ptr<engine::Texture2D> texture;
    // Once a file was read directly its form is settled. If it cannot be decoded the load fails,
    // and the web client is not tried.
    if (bytes) {
        texture = DecodeTexture(std::move(*bytes), reversed, asset->textureReadonly);
    } else {
        const std::string first = priorityLoadEncrypted ? base + ".txt" : base;
        reversed = priorityLoadEncrypted;
        auto request = Request(first, std::make_shared<engine::DownloadHandlerTexture>(!asset->textureReadonly));
        co_await *request;
        if (!request->Error().empty()) {
            request->Dispose();
            reversed = !priorityLoadEncrypted;
            request = Request(first == base ? base + ".txt" : base,
                              std::make_shared<engine::DownloadHandlerTexture>(!asset->textureReadonly));
            co_await *request;
        }
        if (request->Error().empty()) {
            texture = reversed ? DecodeTexture(request->GetDownloadHandler<engine::DownloadHandlerBuffer>()->Data(), true,
                                               asset->textureReadonly)
                               : request->GetDownloadHandler<engine::DownloadHandlerTexture>()->GetTexture();
        }
    }
    if (!texture) {
        HandleAssetFail(asset, onLoadFailed);
        co_return;
    }
    texture->SetWrapMode(engine::TextureWrapMode::Clamp);
    texture->SetName(FileName(imageUrl));
    // Must be set before ReadSpritesByXML, which cuts the sprites out of asset->texture.
    asset->texture = texture;
    if (ReadSpritesByXML(config, *asset)) HandleLoadedAsset(asset, onLoaded);
    else HandleAssetFail(asset, onLoadFailed);
}

// --- group and uncached loads ------------------------------------------------

void ResManager::LoadGroup(std::shared_ptr<std::vector<AssetPtr>> assetGroup, GroupCallback onLoaded,
                           GroupProgress onProgress) {
    // An empty group ends here without a progress or completion call.
    if (!assetGroup || assetGroup->empty()) return;
    struct Shared {
        std::shared_ptr<std::vector<AssetPtr>> group;
        int length;
        int remaining;
        GroupCallback onLoaded;
        GroupProgress onProgress;
        void Report() {
            // Failed assets count as done too. In a group of 4 the first answer reports 1 - 3/4 =
            // 0.25 and the last reports 1.0, after which onLoaded is called.
            const float progress = 1.0f - static_cast<float>(remaining) / static_cast<float>(length);
            if (onProgress) onProgress(*group, progress);
            if (remaining == 0 && onLoaded) onLoaded(*group);
        }
    };
    const int length = static_cast<int>(assetGroup->size());
    // remaining starts at the full length before any request is made. Assets already loaded answer
    // inside LoadAsset, and a count built up during the loop could reach 0 too early.
    auto shared = std::make_shared<Shared>(Shared{assetGroup, length, length, std::move(onLoaded), std::move(onProgress)});
    // The callbacks write into the group while this loop is still running, so the requests are
    // taken from a copy.
    const std::vector<AssetPtr> requests = *assetGroup;
    // A DisposeAll from one of the group's own callbacks ends the group: no
    // further loads start and no later answer reports.
    // A callback that destroys the manager ends it too.
    const unsigned disposals = m_disposals;
    const engine::Ref<ResManager> self(this);
    // Entries must not be null: LoadAsset returns for a null asset without calling back, and
    // remaining would then not reach 0.
    for (const AssetPtr& asset : requests) {
        if (!self || disposals != m_disposals) break;
        LoadAsset(
            asset,
            [this, shared, disposals](const AssetPtr& loaded) {
                if (disposals != m_disposals) return;
                // The slot is the number of answers so far, so results are stored in order of
                // arrival. If the third request of three answers first, its asset goes to slot 0.
                const int position = shared->length - shared->remaining;
                --shared->remaining;
                // The owner may have shortened the group meanwhile.
                if (static_cast<std::size_t>(position) < shared->group->size())
                    (*shared->group)[static_cast<std::size_t>(position)] = loaded;
                shared->Report();
            },
            [this, shared, disposals](const AssetPtr&) {
                if (disposals != m_disposals) return;
                --shared->remaining;
                shared->Report();
            });
    }
}

void ResManager::LoadTexture2DFromStreamingAsset(const std::string& url,
                                                 std::function<void(const std::shared_ptr<engine::Texture2D>&)> onLoaded,
                                                 bool /*isAsyncInIOS*/, bool readOnly,
                                                 std::function<void(const std::string&)> onLoadFailed,
                                                 bool useSearchPath) {
    // This path uses neither the registries nor the loading limit. Each call makes its own request
    // and its own texture, and the receiver holds the result.
    StartTask(WWWSyncLoadTexture2D(url, std::move(onLoaded), readOnly, std::move(onLoadFailed), useSearchPath));
}

engine::Task ResManager::WWWSyncLoadTexture2D(std::string url,
                                              std::function<void(const std::shared_ptr<engine::Texture2D>&)> onLoaded,
                                              bool readOnly, std::function<void(const std::string&)> onLoadFailed,
                                              bool useSearchPath) {
    const std::string prefix = useSearchPath ? searchPath : std::string();
    // The file test needs a plain folder path, while the request address below is built from
    // persistentDataPath(). Either form of the file in persistent data is enough to prefer it over
    // the streaming assets.
    const std::string persistent = ResourcePaths::PersistentDataFolder() + "/" + prefix + url;
    const bool inPersistent = ResourcePaths::FileExists(persistent) || ResourcePaths::FileExists(persistent + ".txt");
    const std::string address = (inPersistent ? persistentDataPath() : streamingAssetPath()) + prefix + url;
    bool reversed = priorityLoadEncrypted;
    auto request = Request(priorityLoadEncrypted ? address + ".txt" : address,
                           std::make_shared<engine::DownloadHandlerTexture>(!readOnly));
    co_await *request;
    if (!request->Error().empty()) {
        request->Dispose();
        reversed = !priorityLoadEncrypted;
        request = Request(priorityLoadEncrypted ? address : address + ".txt",
                          std::make_shared<engine::DownloadHandlerTexture>(!readOnly));
        co_await *request;
        if (!request->Error().empty()) {
            if (debug) Log::Warning("ResManager>>>>> LoadTexture2DFromStreamingAsset Fail:" + address);
            // The failure callback gets the address without ".txt", whichever form was tried last.
            if (onLoadFailed) onLoadFailed(address);
            co_return;
        }
    }
    // Without a receiver there is nothing to decode for, so a successful request ends here
    // silently.
    if (!onLoaded) co_return;
    auto texture = reversed ? DecodeTexture(request->GetDownloadHandler<engine::DownloadHandlerBuffer>()->Data(), true,
                                            readOnly)
                            : request->GetDownloadHandler<engine::DownloadHandlerTexture>()->GetTexture();
    request.reset();
    if (!texture) {
        // Bytes that are no picture: the decoder has logged why.
        if (onLoadFailed) onLoadFailed(address);
        co_return;
    }
    texture->SetWrapMode(engine::TextureWrapMode::Clamp);
    onLoaded(texture);
}

void ResManager::LoadSpriteFromStreamingAsset(const std::string& url,
                                              std::function<void(const std::shared_ptr<engine::Sprite>&)> onLoaded,
                                              engine::Vector2 pivot, bool isAsyncInIOS,
                                              std::function<void(const std::string&)> onLoadFailed,
                                              bool useSearchPath, int meshType) {
    // The wrapper is set even when the caller gave no onLoaded, so the texture is still decoded
    // and the check happens inside. The texture is not null here, because WWWSyncLoadTexture2D
    // reports that case through onLoadFailed.
    LoadTexture2DFromStreamingAsset(
        url,
        [onLoaded = std::move(onLoaded), pivot, meshType](const std::shared_ptr<engine::Texture2D>& texture) {
            const engine::Rect rect(0, 0, static_cast<float>(texture->Width()), static_cast<float>(texture->Height()));
            auto sprite = engine::Sprite::Create(texture, rect, pivot, 100.0f, 0,
                                                 static_cast<engine::SpriteMeshType>(meshType == 1));
            if (onLoaded) onLoaded(sprite);
        },
        isAsyncInIOS, false, std::move(onLoadFailed), useSearchPath);
}
