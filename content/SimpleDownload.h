#pragma once
// Downloads a small file into memory; read Data() once the wait ended
// without error.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "content/BaseDownloader.h"
#include "engine/net/WebRequest.h"

namespace CustomDownloader {

class SimpleDownload : public BaseDownloader {
public:
    // The progress listener is accepted for the callers' convenience and not used.
    SimpleDownload(const std::string& url, std::function<void(float)> OnProgress = nullptr);
    ~SimpleDownload() override;

    bool KeepWaiting() override;
    // The bytes received (empty once disposed).
    const std::vector<std::uint8_t>& Data() const;
    void Dispose() override;

    engine::WebRequest* Request() const { return _request.get(); }

private:
    bool _isLoading = false;
    std::unique_ptr<engine::WebRequest> _request;
};

}  // namespace CustomDownloader
