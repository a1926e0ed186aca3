#pragma once
// Looking at a store's file from outside: a raw connection, and a child
// process for what only another process can do to the file.

#include <sqlite3.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace shelltest {

// A plain connection to a database file, for checks and for setting up
// rows the store itself cannot write.
class RawDb {
public:
    explicit RawDb(const std::filesystem::path& file, int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE) {
        if (sqlite3_open_v2(file.c_str(), &m_db, flags, nullptr) != SQLITE_OK) {
            sqlite3_close(m_db);
            m_db = nullptr;
        }
    }
    ~RawDb() { sqlite3_close(m_db); }
    RawDb(const RawDb&) = delete;
    RawDb& operator=(const RawDb&) = delete;

    bool IsOpen() const { return m_db != nullptr; }
    sqlite3* Handle() const { return m_db; }

    bool Exec(const std::string& sql) { return m_db && sqlite3_exec(m_db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK; }

    // Column 0 of every row (NULL as no value); no value at all when the
    // query fails.
    std::optional<std::vector<std::optional<std::string>>> Column(const std::string& sql) {
        if (!m_db) return std::nullopt;
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(m_db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) return std::nullopt;
        std::vector<std::optional<std::string>> rows;
        int rc;
        while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
            if (text)
                rows.emplace_back(std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(stmt, 0))));
            else
                rows.emplace_back(std::nullopt);
        }
        sqlite3_finalize(stmt);
        if (rc != SQLITE_DONE) return std::nullopt;
        return rows;
    }

    bool HasTable(const std::string& name) {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(m_db, "SELECT 1 FROM sqlite_master WHERE type='table' AND name=?", -1, &stmt, nullptr) !=
            SQLITE_OK)
            return false;
        sqlite3_bind_text(stmt, 1, name.data(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
        const bool found = sqlite3_step(stmt) == SQLITE_ROW;
        sqlite3_finalize(stmt);
        return found;
    }

private:
    sqlite3* m_db = nullptr;
};

// A child process that runs `body` and reports text lines back over a
// pipe. The parent gets them once the child has exited.
struct ChildResult {
    bool exitedNormally = false;
    int exitCode = -1;
    std::vector<std::string> lines;
};

inline ChildResult RunInChild(const std::function<std::vector<std::string>()>& body) {
    int fds[2];
    ChildResult result;
    if (pipe(fds) != 0) return result;
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        std::string out;
        for (const std::string& line : body()) out += line + "\n";
        std::size_t written = 0;
        while (written < out.size()) {
            const ssize_t n = write(fds[1], out.data() + written, out.size() - written);
            if (n <= 0) break;
            written += static_cast<std::size_t>(n);
        }
        close(fds[1]);
        _exit(0);
    }
    close(fds[1]);
    std::string in;
    char buffer[4096];
    ssize_t n;
    while ((n = read(fds[0], buffer, sizeof buffer)) > 0) in.append(buffer, static_cast<std::size_t>(n));
    close(fds[0]);
    int status = 0;
    if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status)) {
        result.exitedNormally = true;
        result.exitCode = WEXITSTATUS(status);
    }
    std::size_t start = 0;
    while (start < in.size()) {
        const std::size_t end = in.find('\n', start);
        result.lines.push_back(in.substr(start, end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return result;
}

}  // namespace shelltest
