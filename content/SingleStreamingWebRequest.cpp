#include "content/SingleStreamingWebRequest.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>

#include "engine/log/Log.h"
#include "engine/platform/PathGuard.h"

namespace CustomDownloader {
namespace {

// Creates the file exclusively (fails if anything, a link included, is at
// the name) and opens it with a buffer of the receive size: the chunks
// libcurl hands over (16 KiB on a local network) gather there and reach the
// file in whole blocks, one write() each. The stream owns the buffer, so it
// lives until the close, which writes whatever is still in it.
std::shared_ptr<std::FILE> CreateExclusive(const std::string& path, std::size_t bufferSize) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return nullptr;
    std::FILE* file = ::fdopen(fd, "wb");
    if (!file) {
        ::close(fd);
        return nullptr;
    }
    // Left uninitialised: its pages are only touched as a download fills them.
    char* buffer = new char[bufferSize];
    std::setvbuf(file, buffer, _IOFBF, bufferSize);
    return std::shared_ptr<std::FILE>(file, [buffer](std::FILE* f) {
        std::fclose(f);
        delete[] buffer;
    });
}

// Detail lines carry this tag, so that the one status line keeps its text.
constexpr const char* kDetail = "[SingleStreamingWebRequest] ";

}  // namespace

SingleStreamingWebRequest::SingleStreamingWebRequest(const std::string& webUrl, const std::string& localFile,
                                                     std::int32_t totalSize, std::optional<std::int64_t> sizeLimit) {
    // Targets come from scripts: only the app's own writable folders are
    // written, however the path is spelt or wherever links on it lead.
    const std::optional<std::string> target = engine::PathGuard::Resolve(localFile, engine::PathGuard::WritableRoots());
    if (!target) {
        engine::Log::Error(std::string(kDetail) + "refused target outside the app's folders: " + localFile);
        _isError = true;
        return;
    }
    // Removes whatever file is at the name, a planted link itself rather than
    // what it points to. A folder stays, and the creation below fails on it.
    std::error_code ec;
    if (!std::filesystem::is_directory(std::filesystem::symlink_status(*target, ec))) {
        std::filesystem::remove(*target, ec);
    }
    _fs = CreateExclusive(*target, kReceiveBufferSize);
    if (!_fs) {
        // Nothing to write into: the download ends in error at the first poll.
        engine::Log::Error(std::string(kDetail) + "cannot create " + localFile + ": " + std::strerror(errno));
        _isError = true;
        return;
    }
    _request = engine::WebRequest::Get(webUrl);
    // No content encoding: the body's length then matches the expected size.
    _request->SetRequestHeader("Accept-Encoding", "");
    _request->SetDisposeDownloadHandlerOnDispose(true);
    _request->SetDownloadHandler(std::make_shared<SingleStreamingDownloader>(_fs, kReceiveBufferSize, totalSize, sizeLimit));
    _request->Send();
}

SingleStreamingWebRequest::~SingleStreamingWebRequest() {
    *_alive = false;
    Dispose();
}

SingleStreamingDownloader* SingleStreamingWebRequest::Downloader() const {
    return _request ? _request->GetDownloadHandler<SingleStreamingDownloader>() : nullptr;
}

float SingleStreamingWebRequest::Progress() const {
    SingleStreamingDownloader* downloader = Downloader();
    return downloader ? downloader->GetProgress() : 0.0f;
}

bool SingleStreamingWebRequest::KeepWaiting() {
    // Done is read before the progress, so that the progress reported last
    // is the finished transfer's, never one read just before it ended.
    const bool done = _request && _request->IsDone();
    if (OnProgress) {
        // The listener may destroy the owner, and this download with it.
        const std::shared_ptr<bool> alive = _alive;
        OnProgress(Progress());
        if (!*alive) return false;
    }
    if (!_request) {
        _isError = true;
        return false;
    }
    // Read after done, a later value is never older than an earlier one:
    // once done is seen the status is final, and once the error flag is seen
    // the code is known. The other way round a transfer ending between the
    // reads could pass a 404, seen as "code not yet known", as complete.
    const bool httpError = _request->IsHttpError();
    const long code = _request->ResponseCode();
    if (!httpError && (code <= 0 || code == 200)) {
        if (!done) return true;
        // A transfer that broke off (connection lost, time-out) or a body
        // that ended short of the expected size must not pass for a complete
        // file.
        SingleStreamingDownloader* downloader = Downloader();
        // Nor must a file whose last block could not be written.
        const bool shortBody = downloader && downloader->IsShort();
        const int writeError = downloader ? downloader->WriteError() : 0;
        if (_request->IsNetworkError() || shortBody || writeError != 0) {
            engine::Log::Error("SingleStreamingWebRequest:" + std::to_string(code));
            std::string detail = _request->Error();
            if (detail.empty() && writeError != 0) {
                detail = std::string("cannot write the file: ") + std::strerror(writeError);
            } else if (detail.empty() && downloader) {
                detail = "body ended after " + std::to_string(downloader->ReceivedLength()) + " of " +
                         std::to_string(downloader->Total()) + " bytes";
            }
            engine::Log::Error(std::string(kDetail) + _request->Url() + ": " + detail);
            _isError = true;
        }
        return false;
    }
    engine::Log::Error("SingleStreamingWebRequest:" + std::to_string(code));
    _isError = true;
    return false;
}

void SingleStreamingWebRequest::Dispose() {
    // The request goes first: once released, the worker thread no longer
    // writes through the handler, so closing the file cannot race a write.
    if (_request) {
        _request->Dispose();
        _request.reset();
    }
    // The handler's reference went with the request: this closes the file,
    // writing what an ended or aborted transfer left in the buffer.
    _fs.reset();
}

}  // namespace CustomDownloader
