#include "content/Item.h"

#include <filesystem>
#include <optional>

#include "engine/log/Log.h"
#include "engine/platform/AtomicFile.h"
#include "engine/platform/PathGuard.h"

namespace CustomDownloader {
namespace fs = std::filesystem;

namespace {

// A file at its final name is always whole (see AtomicFile), which is what
// lets an existing file count as complete.
bool WriteAtomically(const fs::path& target, const std::vector<std::uint8_t>& data, std::string& error) {
    engine::AtomicFile::Options options;
    // Short enough that the decorated name still fits the file system's limit.
    std::string name = ".";
    name.append(target.filename().string(), 0, 200);
    name += '.';
    options.temporaryPrefix = (target.parent_path() / name).string();
    options.temporarySuffix = ".tmp";
    return engine::AtomicFile::Write(target.string(), data, options, error);
}

}  // namespace

void Item::StartDownload(const DownloadSingleFiles::AssetPtr& asset) {
    _asset = asset;
    _isComplete = false;
    if (!_asset) return;
    engine::Log::Info("DownloadSingleFiles>> start load:" + _asset->LocalFile());
    StartTask(AsycDownload());
}

void Item::Fail(DownloadSingleFiles::Asset& asset, const std::string& detail) {
    if (!detail.empty()) engine::Log::Error("DownloadSingleFiles>> " + detail);
    engine::Log::Error("DownloadSingleFiles>> error:" + asset.LocalFile());
    asset.onError();
}

engine::Task Item::AsycDownload() {
    // Keep the asset alive even if StopDownload forgets it while a handler runs.
    const DownloadSingleFiles::AssetPtr asset = _asset;

    // Local paths come from scripts and server lists: only the app's own
    // writable folders are written, however the path is spelt or wherever
    // links on it lead. A folder is never a target either (refusing it also
    // keeps the temporary file beside a root folder from landing outside it).
    // Nothing is fetched for a refused target.
    const std::optional<std::string> target =
        engine::PathGuard::Resolve(asset->LocalFile(), engine::PathGuard::WritableRoots());
    std::error_code ec;
    std::string refusal;
    if (!target) {
        refusal = "refused target outside the app's folders: " + asset->LocalFile();
    } else if (fs::is_directory(fs::symlink_status(*target, ec))) {
        refusal = "cannot write " + asset->LocalFile() + ": it is a folder";
    }
    if (!refusal.empty()) {
        // Reported from the task phase like every other outcome, never from
        // inside the caller's StartDownload.
        co_await engine::WaitNextFrame{};
        Fail(*asset, refusal);
        co_return;
    }

    _downloader = std::make_unique<SimpleDownload>(asset->WebUrl(), nullptr);
    co_await *_downloader;

    if (_downloader->isError()) {
        Fail(*asset, {});
        co_return;
    }

    const fs::path file(*target);
    if (file.has_parent_path() && !fs::is_directory(file.parent_path(), ec)) {
        fs::create_directories(file.parent_path(), ec);
        if (ec) {
            Fail(*asset, "cannot create the folder of " + asset->LocalFile() + ": " + ec.message());
            co_return;
        }
    }
    // An existing file is never overwritten: it is whole (files reach their
    // final name only complete), so the download counts as complete and its
    // data is dropped. Only a regular file counts: a link at the name is
    // replaced, never written through. An empty body makes an empty file, so
    // that success always leaves the file behind.
    if (!fs::is_regular_file(fs::symlink_status(file, ec))) {
        std::string error;
        if (!WriteAtomically(file, _downloader->Data(), error)) {
            Fail(*asset, "cannot write " + asset->LocalFile() + ": " + error);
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
