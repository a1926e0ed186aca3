#pragma once
// Shared pieces of the web client tests.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine/net/DownloadHandler.h"
#include "engine/net/WebRequest.h"
#include "tests/support/RealTime.h"
#include "tests/support/TempDir.h"

namespace nettest {

using engine::test::RandomBytes;
using engine::test::WaitReal;

// The transfer runs on real sockets on other threads, so waiting for it is
// real time; the short sleep keeps the loop from spinning a core.
inline bool WaitDone(const engine::WebRequest& request, double seconds = 20.0) {
    return WaitReal([&] { return request.IsDone(); }, seconds);
}

// Records every call a streaming receiver gets.
class RecordingHandler : public engine::DownloadHandlerScript {
public:
    explicit RecordingHandler(std::size_t buffer = 0, std::size_t stopAfter = SIZE_MAX)
        : engine::DownloadHandlerScript(buffer), m_stopAfter(stopAfter) {}

    bool ReceiveData(const std::uint8_t* bytes, int dataLength) override {
        std::lock_guard lock(m_mutex);
        ++calls;
        if (BufferSize() > 0 && (bytes != BufferData() || static_cast<std::size_t>(dataLength) > BufferSize())) {
            outsideBuffer = true;
        }
        m_data.append(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(dataLength));
        received.store(m_data.size());
        return m_data.size() < m_stopAfter;
    }
    void ReceiveContentLength(std::uint64_t contentLength) override {
        ++lengthCalls;
        announced = contentLength;
    }
    void CompleteContent() override { ++completes; }

    std::string Data() const {
        std::lock_guard lock(m_mutex);
        return m_data;
    }

    std::atomic<int> calls{0};
    std::atomic<int> lengthCalls{0};
    std::atomic<int> completes{0};
    std::atomic<std::uint64_t> announced{0};
    std::atomic<std::size_t> received{0};
    std::atomic<bool> outsideBuffer{false};

private:
    mutable std::mutex m_mutex;
    std::string m_data;
    std::size_t m_stopAfter;
};

}  // namespace nettest
