#include "content/Item.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <random>

#include "engine/log/Log.h"
#include "engine/platform/PathGuard.h"

namespace CustomDownloader {
namespace fs = std::filesystem;

namespace {

std::string RandomSuffix() {
    static thread_local std::mt19937_64 generator{std::random_device{}()};
    static constexpr char kDigits[] = "0123456789abcdef";
    std::uint64_t bits = generator();
    std::string suffix(16, '0');
    for (char& c : suffix) {
        c = kDigits[bits & 0xf];
        bits >>= 4;
    }
    return suffix;
}

std::string Reason(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

bool WriteAll(int fd, const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

// Writes the whole file under a fresh name beside the target, makes it
// durable, then renames it over the target; a failure removes it again. A
// file at its final name is therefore always whole, whatever stops the
// write (a kill, a full disk), which is what lets an existing file count as
// complete. The fresh name is random and opened O_EXCL|O_NOFOLLOW, so no
// planted file or link can be written through; rename replaces a link at the
// target itself instead of following it.
bool WriteAtomically(const fs::path& target, const std::vector<std::uint8_t>& data, std::string& error) {
    const fs::path folder = target.parent_path();
    // Short enough that the decorated name still fits the file system's limit.
    std::string base = ".";
    base.append(target.filename().string(), 0, 200);
    base += '.';
    fs::path temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 8 && fd < 0; ++attempt) {
        temporary = folder / (base + RandomSuffix() + ".tmp");
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) {
        error = Reason("cannot create a temporary file");
        return false;
    }
    bool ok = WriteAll(fd, data.data(), data.size());
    if (!ok) error = Reason("write failed");
    if (ok && ::fsync(fd) != 0) {
        error = Reason("fsync failed");
        ok = false;
    }
    if (::close(fd) != 0 && ok) {
        error = Reason("close failed");
        ok = false;
    }
    if (ok && ::rename(temporary.c_str(), target.c_str()) != 0) {
        error = Reason("rename failed");
        ok = false;
    }
    if (!ok) {
        ::unlink(temporary.c_str());
        return false;
    }
    // The rename itself survives a power cut only once the folder is synced.
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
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
