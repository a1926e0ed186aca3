#pragma once
// A static HTTP server for a content tree (`crayonbox serve`), on its own
// thread: every file below the folder at its relative path, with range
// requests and exact content lengths.

#include <filesystem>
#include <memory>
#include <string>
#include <thread>

namespace httplib {
class Server;
}

namespace app {

class ContentServer {
public:
    ContentServer();
    ~ContentServer();
    ContentServer(const ContentServer&) = delete;
    ContentServer& operator=(const ContentServer&) = delete;

    // Binds `host`:`port` (0 picks a free port) and starts serving `folder`;
    // false with the reason in `error` when the folder or the address is unusable.
    bool Start(const std::filesystem::path& folder, const std::string& host, int port, std::string* error);
    int Port() const { return m_port; }
    void Stop();

private:
    std::unique_ptr<httplib::Server> m_server;
    std::thread m_thread;
    int m_port = 0;
};

}  // namespace app
