// The key-value store against the raw sqlite3 C interface running the same
// statements, on the same kind of file (write-ahead log, NORMAL syncing),
// in the same run: 10,000 SetValue + GetValue pairs on a fresh data.db, best
// of several alternating rounds. The pairs cycle through 100 keys, a table
// of the size scripts keep (the table has no index on its keys, so each
// statement reads the whole table; with thousands of keys that scan would
// be all the benchmark measured).
//
//   ratio store_vs_raw <raw time / store time; above 1 means the store is faster>

#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "shell/SQLite.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kPairs = 10000;
constexpr int kKeys = 100;
constexpr int kRounds = 5;
const char* const kTable = "mainapp";

// One text per pair: the value written (and expected back) by pair i.
std::vector<std::string> MakeValues(const char* prefix) {
    std::vector<std::string> texts;
    texts.reserve(kPairs);
    for (int i = 0; i < kPairs; ++i) texts.push_back(prefix + std::to_string(i % kKeys) + "/" + std::to_string(i));
    return texts;
}

void Fresh(const fs::path& folder) {
    fs::remove_all(folder);
    fs::create_directories(folder);
}

double RunStore(const fs::path& folder, const std::vector<std::string>& keys, const std::vector<std::string>& values,
                int& failures) {
    Fresh(folder);
    SQLiteExtension::SQLite store(folder.string());
    const auto start = Clock::now();
    for (int i = 0; i < kPairs; ++i) {
        if (!store.SetValue(kTable, keys[i], values[i])) ++failures;
        if (store.GetValue(kTable, keys[i], "") != values[i]) ++failures;
    }
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The same work written directly against sqlite3, each statement prepared
// once and reused: the fastest way to run those statements.
double RunRaw(const fs::path& folder, const std::vector<std::string>& keys, const std::vector<std::string>& values,
              int& failures) {
    Fresh(folder);
    sqlite3* db = nullptr;
    if (sqlite3_open_v2((folder / "data.db").c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
        SQLITE_OK) {
        ++failures;
        sqlite3_close(db);
        return 0;
    }
    sqlite3_busy_timeout(db, 100);
    sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;", nullptr, nullptr, nullptr);
    const std::string t = kTable;
    const std::string sql[] = {
        "CREATE TABLE IF NOT EXISTS " + t + " (id INTEGER PRIMARY KEY, key TEXT, value TEXT);",
        "SELECT COUNT(id) as c FROM " + t + " WHERE key = ?",
        "Update " + t + " SET value = ? where key = ?",
        "INSERT INTO " + t + " (key, value) VALUES (?,?);",
        "SELECT value FROM " + t + " WHERE key = ?",
    };
    sqlite3_stmt* stmt[5] = {};
    const auto start = Clock::now();
    // The other statements can be prepared only once the table exists.
    for (int i = 0; i < 5; ++i) {
        if (sqlite3_prepare_v2(db, sql[i].c_str(), -1, &stmt[i], nullptr) != SQLITE_OK) {
            ++failures;
            for (sqlite3_stmt* s : stmt) sqlite3_finalize(s);
            sqlite3_close(db);
            return 0;
        }
        if (i == 0) {
            sqlite3_step(stmt[0]);
            sqlite3_reset(stmt[0]);
        }
    }
    sqlite3_stmt *create = stmt[0], *count = stmt[1], *update = stmt[2], *insert = stmt[3], *select = stmt[4];
    const auto once = [&](sqlite3_stmt* s) {
        const int rc = sqlite3_step(s);
        if (rc != SQLITE_ROW && rc != SQLITE_DONE) ++failures;
        return rc;
    };
    const auto done = [](sqlite3_stmt* s) {
        sqlite3_reset(s);
        sqlite3_clear_bindings(s);
    };
    const auto contains = [&](const std::string& key) {
        sqlite3_bind_text(count, 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
        const bool found = once(count) == SQLITE_ROW && sqlite3_column_int64(count, 0) > 0;
        done(count);
        return found;
    };
    for (int i = 0; i < kPairs; ++i) {
        const std::string& key = keys[i];
        const std::string& value = values[i];
        once(create);
        done(create);
        if (contains(key)) {
            sqlite3_bind_text(update, 1, value.data(), static_cast<int>(value.size()), SQLITE_STATIC);
            sqlite3_bind_text(update, 2, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
            once(update);
            done(update);
        } else {
            sqlite3_bind_text(insert, 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
            sqlite3_bind_text(insert, 2, value.data(), static_cast<int>(value.size()), SQLITE_STATIC);
            once(insert);
            done(insert);
        }

        once(create);
        done(create);
        std::string read;
        if (contains(key)) {
            sqlite3_bind_text(select, 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
            if (once(select) == SQLITE_ROW) {
                const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(select, 0));
                if (text) read.assign(text, static_cast<std::size_t>(sqlite3_column_bytes(select, 0)));
            }
            done(select);
        }
        if (read != value) ++failures;
    }
    for (sqlite3_stmt* s : stmt) sqlite3_finalize(s);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    sqlite3_close(db);
    return seconds;
}

}  // namespace

int main() {
    const fs::path dir = fs::temp_directory_path() / ("crayon-bench-store-" + std::to_string(::getpid()));
    std::vector<std::string> keys;
    for (int i = 0; i < kPairs; ++i) keys.push_back("key_" + std::to_string(i % kKeys));
    const auto values = MakeValues("value of a colouring page #");
    int failures = 0;
    double bestStore = 1e9, bestRaw = 1e9;
    for (int round = 0; round < kRounds; ++round) {
        const double raw = RunRaw(dir / "raw", keys, values, failures);
        const double store = RunStore(dir / "store", keys, values, failures);
        std::printf("round %d: store %.3f s, raw %.3f s\n", round, store, raw);
        bestStore = std::min(bestStore, store);
        bestRaw = std::min(bestRaw, raw);
    }
    std::error_code ec;
    fs::remove_all(dir, ec);
    std::printf("pairs %d\n", kPairs);
    std::printf("failures %d\n", failures);
    std::printf("store_seconds %.4f\n", bestStore);
    std::printf("raw_seconds %.4f\n", bestRaw);
    std::printf("ratio store_vs_raw %.3f\n", bestRaw / bestStore);
    return failures == 0 ? 0 : 1;
}
