#pragma once
// Downloads many small files with a bounded number running at once: at most
// one new download starts per frame, up to maxLoadingCount. Each running
// download is an Item worker on a child scene object.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/Ref.h"
#include "engine/scene/SingletonComponent.h"
#include "engine/signal/Slot.h"

namespace CustomDownloader {

class Item;

class DownloadSingleFiles : public engine::SingletonComponent<DownloadSingleFiles> {
public:
    // Names the queue's scene object "[DownloadManager]".
    static constexpr const char* ClassName = "DownloadManager";

    class Asset {
    public:
        Asset(std::string webUrl, std::string localFile)
            : _localFile(std::move(localFile)), _webUrl(std::move(webUrl)) {}

        const std::string& LocalFile() const { return _localFile; }
        const std::string& WebUrl() const { return _webUrl; }

    private:
        std::string _localFile;
        std::string _webUrl;

    public:
        engine::Slot<void(Asset&)> onComplete;
        engine::Slot<void()> onError;
    };

    using AssetPtr = std::shared_ptr<Asset>;
    using AssetGroup = std::vector<AssetPtr>;
    using GroupHandler = std::function<void(const AssetGroup&)>;
    using GroupProgressHandler = std::function<void(const AssetGroup&, float)>;

    // Most downloads running at once; clamped to 1..10 when the queue is created.
    std::int32_t maxLoadingCount = 10;

    static bool IsInited() { return HasInstance(); }

    // Queues a group; the handlers get the group. onLoadFailed is called at
    // most once per group; onProgress(group, fraction) after each arrival.
    void LoadGroup(const AssetGroup& assetGroup, GroupHandler onLoaded, GroupHandler onLoadFailed,
                   GroupProgressHandler onProgress);
    // Appends one asset; its own onComplete / onError are used as set.
    void LoadAsset(const AssetPtr& asset);
    // Stops that asset's running worker, if any, and removes it from the waiting list.
    void StopLoadAsset(const AssetPtr& asset);
    // Drops every waiting asset and destroys every worker.
    void DisposeAll();

    std::size_t WaitingCount() const { return _allAssets.size(); }
    std::size_t RunningCount() const { return _currItems.size(); }

protected:
    void Awake() override;
    void Update() override;
    void OnDestroy() override;

private:
    struct GroupState;

    std::vector<AssetPtr> _allAssets;
    std::vector<engine::Ref<Item>> _currItems;
    // Keeps the state of each group whose handlers may still run; the assets'
    // handlers only hold it weakly, so an asset never keeps its group alive.
    std::vector<std::shared_ptr<GroupState>> _groups;
};

}  // namespace CustomDownloader
