/*
 * Serves a folder over HTTP from a background thread. Start binds the port on the caller's thread,
 * so an unusable address is reported by its return value, and then hands the listening to the new
 * thread.
 */
#include "app/ContentServer.h"

#include <httplib.h>

namespace app {

ContentServer::ContentServer() = default;

ContentServer::~ContentServer() { Stop(); }

bool ContentServer::Start(const std::filesystem::path& folder, const std::string& host, int port, std::string* error) {
    // Assigning to a thread that is still joinable would end the program, so an earlier run is
    // stopped first.
    Stop();
    std::error_code ec;
    if (!std::filesystem::is_directory(folder, ec)) {
        if (error) *error = "not a folder: " + folder.string();
        return false;
    }
    m_server = std::make_unique<httplib::Server>();
    if (!m_server->set_mount_point("/", folder.string())) {
        if (error) *error = "cannot serve " + folder.string();
        m_server.reset();
        return false;
    }
    // Archive descriptions and lists are plain text; archives are bytes.
    m_server->set_file_extension_and_mimetype_mapping("txt", "text/plain");
    m_server->set_file_extension_and_mimetype_mapping("zip", "application/zip");
    m_port = port == 0 ? m_server->bind_to_any_port(host) : (m_server->bind_to_port(host, port) ? port : -1);
    if (m_port <= 0) {
        if (error) *error = "cannot listen on " + host + ":" + std::to_string(port);
        m_server.reset();
        m_port = 0;
        return false;
    }
    m_thread = std::thread([server = m_server.get()] { server->listen_after_bind(); });
    return true;
}

void ContentServer::Stop() {
    if (m_server) m_server->stop();
    // The thread uses the server through a plain pointer, so it must finish before the server is
    // destroyed.
    if (m_thread.joinable()) m_thread.join();
    m_server.reset();
    m_port = 0;
}

}  // namespace app
