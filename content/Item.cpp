#include "content/Item.h"

#include <filesystem>
#include <fstream>

#include "engine/log/Log.h"

namespace CustomDownloader {
namespace fs = std::filesystem;

namespace {

bool WriteWhole(const fs::path& file, const std::vector<std::uint8_t>& data) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    out.close();
    return static_cast<bool>(out);
}

}  // namespace

void Item::StartDownload(const DownloadSingleFiles::AssetPtr& asset) {
    _asset = asset;
    _isComplete = false;
    if (!_asset) return;
    engine::Log::Info("DownloadSingleFiles>> start load:" + _asset->LocalFile());
    StartTask(AsycDownload());
}

engine::Task Item::AsycDownload() {
    // Keep the asset alive even if StopDownload forgets it while a handler runs.
    const DownloadSingleFiles::AssetPtr asset = _asset;
    _downloader = std::make_unique<SimpleDownload>(asset->WebUrl(), nullptr);
    co_await *_downloader;

    if (_downloader->isError()) {
        engine::Log::Error("DownloadSingleFiles>> error:" + asset->LocalFile());
        asset->onError();
        co_return;
    }

    const fs::path file(asset->LocalFile());
    std::error_code ec;
    if (file.has_parent_path() && !fs::exists(file.parent_path(), ec)) fs::create_directories(file.parent_path(), ec);
    const std::vector<std::uint8_t>& data = _downloader->Data();
    // An existing file is never overwritten: the download counts as complete
    // and its data is dropped.
    if (!data.empty() && !fs::exists(file, ec)) {
        if (!WriteWhole(file, data)) {
            // A file that could not be written is a failure, never a success.
            fs::remove(file, ec);
            engine::Log::Error("DownloadSingleFiles>> error:" + asset->LocalFile());
            asset->onError();
            co_return;
        }
    }
    // The handler may stop or destroy this worker (StopLoadAsset, DisposeAll).
    const engine::Ref<Item> self(this);
    asset->onComplete(*asset);
    engine::Log::Info("DownloadSingleFiles>> success:" + asset->LocalFile());
    if (self) _isComplete = true;
}

void Item::StopDownload() {
    StopAllTasks();
    if (_downloader) {
        _downloader->Dispose();
        _downloader.reset();
    }
    _asset.reset();
}

void Item::OnDestroy() { StopDownload(); }

}  // namespace CustomDownloader
