#pragma once
// A real nginx for end-to-end tests: serves a folder on 127.0.0.1 at a free
// port, as the current user, with a configuration, pid file, logs and
// temporary folders of its own inside a work folder (nothing of the system's
// nginx setup is read or written). The server runs in the foreground
// (`daemon off`) as a child of the test process and is stopped when the
// NginxServer goes - and, should the test process die first, by the kernel's
// parent-death signal.

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>

namespace engine::test {

class NginxServer {
public:
    // The nginx binary found when the build was configured (may be empty).
    static std::string DefaultBinary();

    NginxServer(std::filesystem::path root, std::filesystem::path workFolder, std::string binary = DefaultBinary());
    NginxServer(const NginxServer&) = delete;
    NginxServer& operator=(const NginxServer&) = delete;
    ~NginxServer();

    // Starts the server and waits (at most a few seconds) until it accepts
    // connections. False with the reason - the binary missing, nginx's own
    // error log - in `error`.
    bool Start(std::string* error);
    void Stop();

    bool Running() const { return m_pid > 0; }
    int Port() const { return m_port; }
    // "http://127.0.0.1:<port>/<path>"
    std::string Url(std::string_view path = {}) const;
    const std::filesystem::path& WorkFolder() const { return m_work; }
    // nginx's error log so far (for failure messages).
    std::string ErrorLog() const;

private:
    bool StartOnce(int port, std::string* error, bool* portTaken);
    void WriteConfig(int port) const;

    std::filesystem::path m_root;
    std::filesystem::path m_work;
    std::string m_binary;
    pid_t m_pid = -1;
    int m_port = 0;
};

}  // namespace engine::test
