#pragma once
// Streams a GET response body straight into a local file through a 256 KiB
// receive buffer, written to the file each time it fills, so files of any
// size never sit in memory and cost one write() per 256 KiB.

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "content/BaseCustomWebRequest.h"
#include "content/SingleStreamingDownloader.h"
#include "engine/net/WebRequest.h"

namespace CustomDownloader {

class SingleStreamingWebRequest : public BaseCustomWebRequest {
public:
    static constexpr std::size_t kReceiveBufferSize = 262144;

    // Replaces `localFile` (a leftover is deleted first, so the target exists,
    // empty, from the start) and starts the download. A target outside the
    // persistent data folder and the temporary cache is refused: the download
    // then ends in error at the first poll. Callers delete a failed target.
    // `sizeLimit`: see SingleStreamingDownloader.
    SingleStreamingWebRequest(const std::string& webUrl, const std::string& localFile, std::int32_t totalSize,
                              std::optional<std::int64_t> sizeLimit = std::nullopt);
    ~SingleStreamingWebRequest() override;

    bool KeepWaiting() override;
    float Progress() const override;
    void Dispose() override;

    // The handler, or nullptr once disposed (or when the file could not be created).
    SingleStreamingDownloader* Downloader() const;
    engine::WebRequest* Request() const { return _request.get(); }

private:
    std::shared_ptr<std::FILE> _fs;
    std::unique_ptr<engine::WebRequest> _request;
    // Cleared by the destructor: tells a running poll that a listener deleted us.
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

}  // namespace CustomDownloader
