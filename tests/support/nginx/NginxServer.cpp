/*
 * Runs a real nginx as a child process for tests and talks to it over loopback. Start() checks the
 * binary and the folder to serve, then tries ports through StartOnce(), which writes a fresh
 * configuration, forks, executes nginx and polls until a connection succeeds or the child exits.
 * The member m_pid is the shared state: positive while a child is owned, -1 otherwise, with m_port
 * set and cleared alongside it. Stop() ends and reaps that child, and runs before each new start
 * and on destruction.
 */
#include "tests/support/nginx/NginxServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

namespace engine::test {
namespace fs = std::filesystem;
namespace {

using Clock = std::chrono::steady_clock;

// A port that was free a moment ago; nginx binding it may still lose a race,
// which Start() answers with another port.
int PickFreePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return 0;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel choose an unused port, which getsockname then reads back. A result of
    // 0 from this function therefore means failure.
    address.sin_port = 0;
    socklen_t length = sizeof address;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(fd);
    return port;
}

bool Accepts(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return ok;
}

std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    // A file that can't be opened yields an empty string, so a log that nginx never created reads
    // as empty.
    text << in.rdbuf();
    return text.str();
}

// nginx's configuration syntax takes paths in double quotes.
std::string Quoted(const fs::path& path) { return "\"" + path.string() + "\""; }

}  // namespace

std::string NginxServer::DefaultBinary() {
#ifdef CRAYON_NGINX
    return CRAYON_NGINX;
#else
    // An empty name makes Start() fail with "no binary configured".
    return {};
#endif
}

// Paths are made absolute because nginx resolves relative ones against its -p prefix, here the
// work folder, and not the current directory.
NginxServer::NginxServer(fs::path root, fs::path workFolder, std::string binary)
    : m_root(fs::absolute(std::move(root))), m_work(fs::absolute(std::move(workFolder))), m_binary(std::move(binary)) {}

NginxServer::~NginxServer() { Stop(); }

// The slash is added here, so pass "a.txt" rather than "/a.txt". While nothing runs the port in
// the result is 0.
std::string NginxServer::Url(std::string_view path) const {
    return "http://127.0.0.1:" + std::to_string(m_port) + "/" + std::string(path);
}

std::string NginxServer::ErrorLog() const { return ReadText(m_work / "error.log"); }

void NginxServer::WriteConfig(int port) const {
    // nginx creates the last folder of each temp path itself but not its parents, so "temp" has to
    // exist first.
    fs::create_directories(m_work / "temp");
    std::ofstream conf(m_work / "nginx.conf", std::ios::trunc);
    conf << "daemon off;\n"
            "master_process on;\n"
            "worker_processes 2;\n"
         << "pid " << Quoted(m_work / "nginx.pid") << ";\n"
         << "error_log " << Quoted(m_work / "error.log") << " warn;\n";
    // Only a master started by root switches its workers to another user
    // (nobody by default, who could not read a private folder): keep ours.
    if (::geteuid() == 0) {
        const passwd* user = ::getpwuid(::geteuid());
        const group* grp = ::getgrgid(::getegid());
        if (user && grp) conf << "user " << user->pw_name << " " << grp->gr_name << ";\n";
    }
    // All five temp paths are set, even for modules no test uses, because nginx prepares them at
    // startup and would otherwise use its compiled-in locations.
    conf << "events { worker_connections 256; }\n"
            "http {\n"
         << "  access_log " << Quoted(m_work / "access.log") << ";\n"
         << "  client_body_temp_path " << Quoted(m_work / "temp/body") << ";\n"
         << "  proxy_temp_path " << Quoted(m_work / "temp/proxy") << ";\n"
         << "  fastcgi_temp_path " << Quoted(m_work / "temp/fastcgi") << ";\n"
         << "  uwsgi_temp_path " << Quoted(m_work / "temp/uwsgi") << ";\n"
         << "  scgi_temp_path " << Quoted(m_work / "temp/scgi") << ";\n"
         << "  types { text/plain txt; application/zip zip; }\n"
            "  default_type application/octet-stream;\n"
            "  sendfile on;\n"
            "  server {\n"
         << "    listen 127.0.0.1:" << port << ";\n"
         << "    root " << Quoted(m_root) << ";\n"
         << "    location / { try_files $uri =404; }\n"
            "  }\n"
            "}\n";
}

bool NginxServer::Start(std::string* error) {
    Stop();
    // The binary must be a path: neither access nor execl searches PATH.
    if (m_binary.empty() || ::access(m_binary.c_str(), X_OK) != 0) {
        if (error)
            *error = "nginx not found (" + (m_binary.empty() ? std::string("no binary configured") : m_binary) +
                     "): install the Debian package nginx (scripts/install-deps.sh) and configure again";
        return false;
    }
    std::error_code ec;
    if (!fs::is_directory(m_root, ec)) {
        if (error) *error = "nothing to serve: " + m_root.string() + " is no folder";
        return false;
    }
    for (int attempt = 0; attempt < 5; ++attempt) {
        const int port = PickFreePort();
        if (port == 0) {
            if (error) *error = "no free loopback port";
            return false;
        }
        bool portTaken = false;
        if (StartOnce(port, error, &portTaken)) return true;
        // Only a lost port race is worth another attempt; any other failure would recur on a
        // different port. After five lost races `error` keeps the last attempt's message.
        if (!portTaken) return false;
    }
    return false;
}

bool NginxServer::StartOnce(int port, std::string* error, bool* portTaken) {
    fs::create_directories(m_work);
    // nginx appends to its error log. A leftover "Address already in use" from an earlier attempt
    // would make an unrelated failure look like a port race.
    fs::remove(m_work / "error.log");
    WriteConfig(port);
    // The strings are built before fork so that the child need not allocate memory, which could
    // deadlock if another thread held the allocator's lock.
    const std::string prefix = m_work.string() + "/";
    const std::string conf = (m_work / "nginx.conf").string();
    const std::string errorLog = (m_work / "error.log").string();
    const std::string output = (m_work / "output.log").string();
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0) {
        if (error) *error = "fork failed";
        return false;
    }
    if (pid == 0) {
        // Dies with the test process, whatever ends it.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        // If the parent died before prctl took effect, no death signal will come; a changed parent
        // pid reveals that.
        if (::getppid() != parent) ::_exit(127);
        const int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out >= 0) {
            ::dup2(out, STDOUT_FILENO);
            ::dup2(out, STDERR_FILENO);
            ::close(out);
        }
        // -e: the error log before the configuration is read (else the
        // compiled-in system path is tried).
        ::execl(m_binary.c_str(), m_binary.c_str(), "-p", prefix.c_str(), "-c", conf.c_str(), "-e", errorLog.c_str(),
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // Recorded before polling so that Stop() can end the child on timeout.
    m_pid = pid;
    m_port = port;
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (Clock::now() < deadline) {
        int status = 0;
        // waitpid has now reaped the child, so the pid may be reused; clearing m_pid keeps Stop()
        // from signalling a stranger.
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            m_pid = -1;
            m_port = 0;
            const std::string log = ErrorLog() + ReadText(output);
            *portTaken = log.find("Address already in use") != std::string::npos;
            // Status 127 usually means that execl failed; -1 stands for death by a signal.
            if (error)
                *error = "nginx exited at once (status " + std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1) +
                         "); its log:\n" + log;
            return false;
        }
        if (Accepts(port)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Read before Stop() so that the message holds no shutdown entries.
    const std::string log = ErrorLog();
    Stop();
    if (error) *error = "nginx did not accept connections on port " + std::to_string(port) + "; its log:\n" + log;
    return false;
}

void NginxServer::Stop() {
    if (m_pid <= 0) return;
    // TERM is nginx's fast shutdown: the master stops its workers and exits.
    ::kill(m_pid, SIGTERM);
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    int status = 0;
    // Zero means the child is still running. Its pid or an error ends the loop, and after five
    // seconds SIGKILL and a blocking wait do.
    while (::waitpid(m_pid, &status, WNOHANG) == 0) {
        if (Clock::now() >= deadline) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    m_pid = -1;
    m_port = 0;
}

}  // namespace engine::test
