#include "content/SingleStreamingWebRequest.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "engine/log/Log.h"

namespace CustomDownloader {
namespace {

// Creates the file exclusively (fails if it exists) and opens it unbuffered,
// so every received chunk is in the file as soon as ReceiveData returns.
std::shared_ptr<std::FILE> CreateExclusive(const std::string& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return nullptr;
    std::FILE* file = ::fdopen(fd, "wb");
    if (!file) {
        ::close(fd);
        return nullptr;
    }
    std::setvbuf(file, nullptr, _IONBF, 0);
    return std::shared_ptr<std::FILE>(file, [](std::FILE* f) { std::fclose(f); });
}

}  // namespace

SingleStreamingWebRequest::SingleStreamingWebRequest(const std::string& webUrl, const std::string& localFile,
                                                     std::int32_t totalSize) {
    std::error_code ec;
    if (std::filesystem::exists(localFile, ec)) std::filesystem::remove(localFile, ec);
    _fs = CreateExclusive(localFile);
    if (!_fs) {
        // Nothing to write into: the download ends in error at the first poll.
        engine::Log::Error("SingleStreamingWebRequest: cannot create " + localFile + ": " + std::strerror(errno));
        _isError = true;
        return;
    }
    _request = engine::WebRequest::Get(webUrl);
    // No content encoding: the body's length then matches the expected size.
    _request->SetRequestHeader("Accept-Encoding", "");
    _request->SetDisposeDownloadHandlerOnDispose(true);
    _request->SetDownloadHandler(std::make_shared<SingleStreamingDownloader>(_fs, kReceiveBufferSize, totalSize));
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
    // Read in this order, a later value is never older than an earlier one:
    // once done is seen the status is final, and once the error flag is seen
    // the code is known. The other way round a transfer ending between the
    // reads could pass a 404, seen as "code not yet known", as complete.
    const bool done = _request->IsDone();
    const bool httpError = _request->IsHttpError();
    const long code = _request->ResponseCode();
    if (!httpError && (code <= 0 || code == 200)) {
        if (!done) return true;
        // A transfer that broke off (connection lost, time-out, body shorter
        // than announced) must not pass for a complete file.
        const std::int64_t announced = _request->ContentLength();
        const bool shortBody =
            announced >= 0 && _request->DownloadedBytes() < static_cast<std::uint64_t>(announced);
        if (_request->IsNetworkError() || shortBody) {
            engine::Log::Error("SingleStreamingWebRequest:" + std::to_string(code) + " " + _request->Error());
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
    _fs.reset();  // the handler's reference went with the request: this closes the file
}

}  // namespace CustomDownloader
