#pragma once
// Worker of the single-file queue: fetches one asset into memory and writes
// it to the asset's local file, which must lie inside the persistent data
// folder or the temporary cache. The file appears at its name only whole.

#include <memory>
#include <string>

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
    // The running download, or nullptr.
    const SimpleDownload* Downloader() const { return _downloader.get(); }

protected:
    void OnDestroy() override;

private:
    engine::Task AsycDownload();
    // Logs `detail` (when given) and the error line, then calls the asset's onError.
    void Fail(DownloadSingleFiles::Asset& asset, const std::string& detail);

    DownloadSingleFiles::AssetPtr _asset;
    std::unique_ptr<SimpleDownload> _downloader;
    bool _isComplete = false;
};

}  // namespace CustomDownloader
