/*
 * Runs a queue of file downloads, moved along by the per-frame Update. LoadGroup and LoadAsset
 * only append to _allAssets; Update removes finished workers and then hands the front asset to a
 * new Item. Group results come back through the handlers LoadGroup puts on each asset, which count
 * down a shared GroupState.
 */
#include "content/DownloadSingleFiles.h"

#include <algorithm>

#include "content/Item.h"
#include "engine/core/SceneObject.h"

namespace CustomDownloader {

struct DownloadSingleFiles::GroupState {
    AssetGroup group;
    // Assets that have yet to report; a success and a failure each take one off.
    std::size_t remaining = 0;
    GroupHandler onLoaded;
    GroupHandler onLoadFailed;
    GroupProgressHandler onProgress;
};

// A configured 0 becomes 1, since with 0 Update would never start a download; 25 becomes 10.
void DownloadSingleFiles::Awake() { maxLoadingCount = std::clamp<std::int32_t>(maxLoadingCount, 1, 10); }

void DownloadSingleFiles::OnDestroy() {
    _groups.clear();
    _allAssets.clear();
}

void DownloadSingleFiles::LoadGroup(const AssetGroup& assetGroup, GroupHandler onLoaded, GroupHandler onLoadFailed,
                                    GroupProgressHandler onProgress) {
    if (assetGroup.empty()) return;
    auto state = std::make_shared<GroupState>();
    state->group = assetGroup;
    state->remaining = assetGroup.size();
    state->onLoaded = std::move(onLoaded);
    state->onLoadFailed = std::move(onLoadFailed);
    state->onProgress = std::move(onProgress);
    _groups.push_back(state);
    const std::weak_ptr<GroupState> weak = state;
    const engine::Ref<DownloadSingleFiles> self(this);

    // Forgets a group once nothing can report for it any more.
    auto release = [self, weak] {
        auto* queue = self.Get();
        auto locked = weak.lock();
        if (!queue || !locked) return;
        auto& groups = queue->_groups;
        groups.erase(std::remove(groups.begin(), groups.end(), locked), groups.end());
    };

    for (const AssetPtr& asset : assetGroup) {
        if (!asset) continue;
        asset->onComplete = [weak, release](Asset&) {
            // The locked pointer keeps the state alive to the end of this call, even if a handler
            // or `release` drops it from _groups.
            auto s = weak.lock();
            if (!s) return;
            if (s->remaining > 0) --s->remaining;
            // In a group of four, the first arrival leaves 3 remaining and reports 1 - 3/4 = 0.25.
            // Earlier failures are counted in the fraction too.
            const float fraction =
                1.0f - static_cast<float>(s->remaining) / static_cast<float>(s->group.size());
            if (s->onProgress) s->onProgress(s->group, fraction);
            if (s->remaining == 0) {
                if (s->onLoaded) s->onLoaded(s->group);
                release();
            }
        };
        asset->onError = [weak, release] {
            auto s = weak.lock();
            if (!s) return;
            if (s->remaining > 0) --s->remaining;
            // Reported once per group: the handler is forgotten after its call.
            GroupHandler failed = std::move(s->onLoadFailed);
            // A moved-from std::function has an unspecified value, so only this assignment
            // guarantees that a later failure finds nothing to call. Emptying it before the call
            // also covers a handler that sets off another failure.
            s->onLoadFailed = nullptr;
            if (failed) failed(s->group);
            if (s->remaining == 0) release();
        };
        _allAssets.push_back(asset);
    }
}

void DownloadSingleFiles::LoadAsset(const AssetPtr& asset) {
    if (asset) _allAssets.push_back(asset);
}

void DownloadSingleFiles::StopLoadAsset(const AssetPtr& asset) {
    for (auto it = _currItems.begin(); it != _currItems.end(); ++it) {
        Item* item = it->Get();
        if (item && item->GetAsset() == asset) {
            item->StopDownload();
            // Erasing invalidates the iterator, which is why the loop ends with this match; `item`
            // was taken out beforehand and is still needed for the destruction.
            _currItems.erase(it);
            engine::DestroyImmediate(item->GetSceneObject());
            break;
        }
    }
    // Removes every waiting entry of this asset, including repeated ones.
    _allAssets.erase(std::remove(_allAssets.begin(), _allAssets.end(), asset), _allAssets.end());
}

void DownloadSingleFiles::DisposeAll() {
    StopAllTasks();
    _allAssets.clear();
    _groups.clear();
    engine::SceneObject& object = GetSceneObject();
    for (std::size_t i = 0; i < object.ChildCount(); ++i) engine::Destroy(object.Child(i));
}

void DownloadSingleFiles::Update() {
    for (std::size_t i = 0; i < _currItems.size();) {
        Item* item = _currItems[i].Get();
        if (!item) {
            // Erasing moves the next worker into slot `i`, so the index only advances when an
            // entry stays.
            _currItems.erase(_currItems.begin() + static_cast<std::ptrdiff_t>(i));
            continue;
        }
        if (item->IsComplete()) {
            _currItems.erase(_currItems.begin() + static_cast<std::ptrdiff_t>(i));
            engine::DestroyImmediate(item->GetSceneObject());
            continue;
        }
        ++i;
    }
    // An `if` rather than a loop: this is what limits starts to one per frame.
    if (static_cast<std::int32_t>(_currItems.size()) < maxLoadingCount && !_allAssets.empty()) {
        AssetPtr asset = _allAssets.front();
        _allAssets.erase(_allAssets.begin());
        engine::SceneObject& child = GetSceneObject().CreateChild("Item");
        Item& item = child.AddComponent<Item>();
        // Listed before it starts, so that StopLoadAsset can already find the worker if the start
        // itself leads to a callback.
        _currItems.emplace_back(&item);
        item.StartDownload(asset);
    }
}

}  // namespace CustomDownloader
