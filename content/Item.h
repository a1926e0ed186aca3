#pragma once
// Worker of the single-file queue: fetches one asset into memory and writes
// it to the asset's local file.

#include <memory>

#include "content/DownloadSingleFiles.h"
#include "content/SimpleDownload.h"
#include "engine/core/Behaviour.h"
#include "engine/task/Task.h"

namespace CustomDownloader {

class Item : public engine::Behaviour {
public:
    void StartDownload(const DownloadSingleFiles::AssetPtr& asset);
    void StopDownload();

    bool IsComplete() const { return _isComplete; }
    const DownloadSingleFiles::AssetPtr& GetAsset() const { return _asset; }

protected:
    void OnDestroy() override;

private:
    engine::Task AsycDownload();

    DownloadSingleFiles::AssetPtr _asset;
    std::unique_ptr<SimpleDownload> _downloader;
    bool _isComplete = false;
};

}  // namespace CustomDownloader
