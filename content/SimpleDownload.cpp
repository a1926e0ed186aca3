/*
 * Fetches a url into a memory buffer. The constructor sends the request at once, and polling
 * KeepWaiting is what notices the end and sets _isError, so the error flag means something only
 * after it has returned false.
 */
#include "content/SimpleDownload.h"

#include "engine/net/DownloadHandler.h"

namespace CustomDownloader {

SimpleDownload::SimpleDownload(const std::string& url, std::function<void(float)> /*OnProgress*/) {
    _isLoading = true;
    _request = engine::WebRequest::Get(url);
    _request->SetDownloadHandler(std::make_shared<engine::DownloadHandlerBuffer>());
    _request->SetDisposeDownloadHandlerOnDispose(true);
    // Asks for an unencoded body, so that the byte count can be compared with the announced length
    // in KeepWaiting.
    _request->SetRequestHeader("Accept-Encoding", "");
    _request->Send();
}

SimpleDownload::~SimpleDownload() { Dispose(); }

bool SimpleDownload::KeepWaiting() {
    if (!_request) return false;
    if (!_request->IsDone() && !_request->IsHttpError()) return _isLoading;
    if (_request->IsHttpError()) _isError = true;
    // A broken-off transfer is an error too: its partial body must never be
    // written as if it were the file.
    if (_request->IsNetworkError()) _isError = true;
    // A negative length skips the check; 60 bytes received of 100 announced is an error.
    const std::int64_t announced = _request->ContentLength();
    if (announced >= 0 && _request->DownloadedBytes() < static_cast<std::uint64_t>(announced)) _isError = true;
    _isLoading = false;
    return false;
}

const std::vector<std::uint8_t>& SimpleDownload::Data() const {
    static const std::vector<std::uint8_t> kEmpty;
    if (!_request || !_request->IsDone()) return kEmpty;
    auto* buffer = _request->GetDownloadHandler<engine::DownloadHandlerBuffer>();
    return buffer ? buffer->Data() : kEmpty;
}

void SimpleDownload::Dispose() {
    // Makes a second call harmless, as when the destructor follows an explicit Dispose.
    if (!_request) return;
    _request->Dispose();
    _request.reset();
}

}  // namespace CustomDownloader
