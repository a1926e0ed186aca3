/*
 * Keeps text under table and key in a SQLite file, with numbers and booleans converted to text on
 * the way in and parsed on the way out. An operation gets its Table from GetTable, runs the create
 * statement through Ensure, then its own statements through Run. Failures are logged and travel
 * back as false or an empty optional, which stops the remaining steps. The Table cache belongs to
 * the open connection and has to be emptied before that closes.
 */
#include "shell/SQLite.h"

#include <sqlite3.h>

#include <algorithm>

#include "engine/log/Log.h"
#include "engine/platform/Application.h"
#include "shell/StoredText.h"

namespace SQLiteExtension {

namespace {

// Another process holding the file blocks the main thread this long at most
// per statement before the statement fails.
constexpr int kBusyTimeoutMs = 100;

// Statements are kept for this many tables, the ones used last; a table
// that comes back after that is prepared again. Scripts that use a table
// per picture or per sub-app would otherwise keep a set of statements for
// every name they ever used, several kilobytes each, for the whole run.
constexpr std::size_t kKeptTables = 16;

// True when the name can stand unquoted: ASCII letters, digits and underscores, no leading digit,
// no SQL keyword. Compares ranges directly, so the locale has no say and a non-ASCII byte means
// quoting.
bool IsPlainIdentifier(std::string_view name) {
    if (name.empty()) return false;
    const auto alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };
    if (!alpha(name[0])) return false;
    for (char c : name)
        if (!alpha(c) && !(c >= '0' && c <= '9')) return false;
    return sqlite3_keyword_check(name.data(), static_cast<int>(name.size())) == 0;
}

}  // namespace

// Owns one compiled statement along with its text. Copying is off because two owners would
// finalize the same statement.
struct SQLite::Prepared {
    std::string sql;
    sqlite3_stmt* stmt = nullptr;

    Prepared() = default;
    Prepared(const Prepared&) = delete;
    Prepared& operator=(const Prepared&) = delete;
    ~Prepared() { sqlite3_finalize(stmt); }
};

// Building a Table only writes the seven texts; each is compiled when Run first needs it, since
// all but the create statement fail to compile while the table does not exist.
struct SQLite::Table {
    std::string name;
    Prepared create, clear, count, update, insert, remove, select;
    std::uint64_t lastUse = 0;

    explicit Table(std::string_view tableName) : name(tableName) {
        create.sql = StatementText(Statement::Create, tableName);
        clear.sql = StatementText(Statement::Clear, tableName);
        count.sql = StatementText(Statement::Count, tableName);
        update.sql = StatementText(Statement::Update, tableName);
        insert.sql = StatementText(Statement::Insert, tableName);
        remove.sql = StatementText(Statement::Remove, tableName);
        select.sql = StatementText(Statement::Select, tableName);
    }
};

SQLite& SQLite::Instance() {
    if (!_instance) _instance = std::make_unique<SQLite>();
    return *_instance;
}

void SQLite::ResetInstance() { _instance.reset(); }

SQLite::SQLite() : SQLite(engine::Application::PersistentDataPath()) {}

// m_folder is declared before m_path, so it already holds the moved folder when the path is built
// from it.
SQLite::SQLite(std::string folder) : engine::Object("SQLite"), m_folder(std::move(folder)), m_path(m_folder + "/data.db") { Open(); }

SQLite::~SQLite() { CloseDB(); }

bool SQLite::Open() {
    if (_db) return true;
    engine::Log::Info("SQLite>>> open db" + m_path);
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(m_path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (rc != SQLITE_OK) {
        engine::Log::Error("SQLite>>> cannot open " + m_path + ": " + (db ? sqlite3_errmsg(db) : sqlite3_errstr(rc)));
        // SQLite can hand back a connection even when opening fails, to carry the error message,
        // and it has to be closed too; closing null does nothing.
        sqlite3_close(db);
        return false;
    }
    _db = db;
    sqlite3_busy_timeout(_db, kBusyTimeoutMs);
    // A write-ahead log keeps every committed write through a crash or a
    // kill in the middle of the next one, and NORMAL syncing is enough for
    // that. On a file that is corrupt, read-only or locked these fail; the
    // operations then log their own errors.
    char* error = nullptr;
    // A failure here leaves the connection open and the answer true. The error text is allocated
    // by SQLite and goes back through sqlite3_free.
    if (sqlite3_exec(_db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;", nullptr, nullptr, &error) != SQLITE_OK) {
        engine::Log::Error("SQLite>>> cannot set up " + m_path + ": " + (error ? error : "unknown error"));
        sqlite3_free(error);
    }
    return true;
}

void SQLite::CloseDB() {
    // Finalizes the cached statements first: sqlite3_close refuses with SQLITE_BUSY while one is
    // left. Table pointers from GetTable are dead afterwards.
    m_tables.clear();
    if (!_db) return;
    if (sqlite3_close(_db) != SQLITE_OK) engine::Log::Error(std::string("SQLite>>> close failed: ") + sqlite3_errmsg(_db));
    _db = nullptr;
}

// The name my-table becomes "my-table", and a"b becomes "a""b".
std::string SQLite::TableIdentifier(std::string_view tableName) {
    if (IsPlainIdentifier(tableName)) return std::string(tableName);
    std::string quoted = "\"";
    for (char c : tableName) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    quoted += '"';
    return quoted;
}

// The order of the question marks sets the order of Run's texts: value then key for Update, key
// then value for Insert. The key column has no unique constraint, so one row per key rests on
// SetValue's check.
std::string SQLite::StatementText(Statement statement, std::string_view tableName) {
    const std::string table = TableIdentifier(tableName);
    switch (statement) {
        case Statement::Create: return "CREATE TABLE IF NOT EXISTS " + table + " (id INTEGER PRIMARY KEY, key TEXT, value TEXT);";
        case Statement::Clear: return "DELETE FROM " + table;
        case Statement::Count: return "SELECT COUNT(id) as c FROM " + table + " WHERE key = ?";
        case Statement::Update: return "Update " + table + " SET value = ? where key = ?";
        case Statement::Insert: return "INSERT INTO " + table + " (key, value) VALUES (?,?);";
        case Statement::Remove: return "DELETE FROM " + table + " WHERE key=?";
        case Statement::Select: return "SELECT value FROM " + table + " WHERE key = ?";
    }
    return {};
}

void SQLite::Fail(const char* what, const std::string& sql) const {
    engine::Log::Error(std::string("SQLite>>> ") + what + " failed: " + (_db ? sqlite3_errmsg(_db) : "db is not open") +
                       " [" + sql + "]");
}

// The result stays valid until a later GetTable call evicts it or CloseDB runs, so operations
// fetch it once and do not keep it.
SQLite::Table* SQLite::GetTable(std::string_view tableName) {
    if (!_db) {
        engine::Log::Error("SQLite>>> db is not open: " + m_path);
        return nullptr;
    }
    // SQLite would cut the statement text at the NUL.
    if (tableName.find('\0') != std::string_view::npos) {
        engine::Log::Error("SQLite>>> a table name cannot hold a NUL character");
        return nullptr;
    }
    auto it = m_tables.find(tableName);
    if (it == m_tables.end()) {
        // Evicts before inserting, so the new entry, whose lastUse is still 0, cannot be the one
        // picked. With 16 tables cached, a 17th name pushes out the one with the lowest lastUse;
        // its rows in the file are untouched.
        if (m_tables.size() >= kKeptTables) {
            const auto oldest = std::min_element(m_tables.begin(), m_tables.end(), [](const auto& a, const auto& b) {
                return a.second->lastUse < b.second->lastUse;
            });
            m_tables.erase(oldest);
        }
        it = m_tables.emplace(std::string(tableName), std::make_unique<Table>(tableName)).first;
    }
    it->second->lastUse = ++m_uses;
    return it->second.get();
}

template <typename OnRow>
bool SQLite::Run(Prepared& statement, std::initializer_list<std::string_view> params, OnRow onRow) {
    if (!statement.stmt &&
        sqlite3_prepare_v2(_db, statement.sql.c_str(), static_cast<int>(statement.sql.size() + 1), &statement.stmt,
                           nullptr) != SQLITE_OK) {
        Fail("prepare", statement.sql);
        sqlite3_finalize(statement.stmt);
        statement.stmt = nullptr;
        return false;
    }
    sqlite3_stmt* stmt = statement.stmt;
    int index = 1;
    for (std::string_view param : params) {
        // A null pointer would bind NULL instead of an empty text.
        const char* data = param.data() ? param.data() : "";
        // SQLITE_STATIC means SQLite keeps the pointer and copies nothing, so the caller's text
        // must live until the bindings are cleared below.
        if (sqlite3_bind_text64(stmt, index++, data, param.size(), SQLITE_STATIC, SQLITE_UTF8) != SQLITE_OK) {
            Fail("bind", statement.sql);
            sqlite3_clear_bindings(stmt);
            return false;
        }
    }
    const int rc = sqlite3_step(stmt);
    const bool ok = rc == SQLITE_ROW || rc == SQLITE_DONE;
    // The row must be read inside onRow; text pointers from it go stale at the reset.
    if (rc == SQLITE_ROW) onRow(stmt);
    if (!ok) Fail("step", statement.sql);
    // The step's error is reported above; reset repeats it.
    sqlite3_reset(stmt);
    // Reset keeps the bindings, which would otherwise go on pointing at text the caller may free.
    sqlite3_clear_bindings(stmt);
    return ok;
}

bool SQLite::Run(Prepared& statement, std::initializer_list<std::string_view> params) {
    return Run(statement, params, [](sqlite3_stmt*) {});
}

// Runs with each operation instead of once per Table, so a table dropped from the file meanwhile
// is created again.
bool SQLite::Ensure(Table& table) { return Run(table.create, {}); }

// Empty when the count could not run, which SetValue needs to tell apart from an absent key. A row
// whose value is NULL still counts, because COUNT looks at id.
std::optional<bool> SQLite::Contains(Table& table, std::string_view key) {
    sqlite3_int64 count = 0;
    if (!Run(table.count, {key}, [&](sqlite3_stmt* stmt) { count = sqlite3_column_int64(stmt, 0); })) return std::nullopt;
    return count > 0;
}

bool SQLite::CreateTable(std::string_view tableName) {
    Table* table = GetTable(tableName);
    return table && Ensure(*table);
}

bool SQLite::DeleteTable(std::string_view tableName) {
    Table* table = GetTable(tableName);
    return table && Ensure(*table) && Run(table->clear, {});
}

bool SQLite::ContainKey(std::string_view tableName, std::string_view key) {
    Table* table = GetTable(tableName);
    return table && Ensure(*table) && Contains(*table, key).value_or(false);
}

bool SQLite::Delete(std::string_view tableName, std::string_view key) {
    Table* table = GetTable(tableName);
    return table && Ensure(*table) && Run(table->remove, {key});
}

// On a new table, setting k to 5 runs create, count (0) and insert; setting k to 6 then runs
// create, count (1) and update.
bool SQLite::SetValue(std::string_view tableName, std::string_view key, std::string_view value) {
    Table* table = GetTable(tableName);
    if (!table || !Ensure(*table)) return false;
    const auto exists = Contains(*table, key);
    // Guessing here could insert a second row for an existing key.
    if (!exists) return false;
    if (*exists) return Run(table->update, {value, key});
    return Run(table->insert, {key, value});
}

// Without this overload a string literal would go to the bool one, because pointer to bool is a
// built-in conversion and string_view is not.
bool SQLite::SetValue(std::string_view tableName, std::string_view key, const char* value) {
    return SetValue(tableName, key, std::string_view(value ? value : ""));
}
bool SQLite::SetValue(std::string_view tableName, std::string_view key, std::int32_t value) {
    // The converted text lives until the inner call returns, which covers the time SQLite holds
    // its pointer.
    return SetValue(tableName, key, std::string_view(StoredText::FromInt32(value)));
}
bool SQLite::SetValue(std::string_view tableName, std::string_view key, bool value) {
    return SetValue(tableName, key, std::string_view(StoredText::FromBool(value)));
}
bool SQLite::SetValue(std::string_view tableName, std::string_view key, float value) {
    return SetValue(tableName, key, std::string_view(StoredText::FromFloat(value)));
}
bool SQLite::SetValue(std::string_view tableName, std::string_view key, double value) {
    return SetValue(tableName, key, std::string_view(StoredText::FromDouble(value)));
}
bool SQLite::SetValue(std::string_view tableName, std::string_view key, std::int64_t value) {
    return SetValue(tableName, key, std::string_view(StoredText::FromInt64(value)));
}

// Counts before selecting, so that a missing key gives the default while a NULL row gives no
// value.
std::optional<std::string> SQLite::GetValue(std::string_view tableName, std::string_view key,
                                            std::string_view defaultValue) {
    Table* table = GetTable(tableName);
    if (!table || !Ensure(*table) || !Contains(*table, key).value_or(false)) return std::string(defaultValue);
    bool isNull = false;
    std::optional<std::string> value;
    const bool ok = Run(table->select, {key}, [&](sqlite3_stmt* stmt) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
        if (!text) {
            isNull = true;
            return;
        }
        // The length is asked for after the text, so it matches the UTF-8 form, and passing it
        // keeps an embedded NUL.
        value.emplace(text, static_cast<std::size_t>(sqlite3_column_bytes(stmt, 0)));
    });
    if (!ok) return std::string(defaultValue);
    if (isNull) {
        engine::Log::Error("SQLITE>>" + table->name + "   Key:" + std::string(key) + "   是Null数据");
        return std::nullopt;
    }
    return value;
}

std::optional<std::string> SQLite::GetValue(std::string_view tableName, std::string_view key, const char* defaultValue) {
    return GetValue(tableName, key, std::string_view(defaultValue ? defaultValue : ""));
}

namespace {

// A refused text gives no value rather than the default: "abc" read as an integer is logged and
// comes back empty. A NULL row is logged twice, by the text reader and again here.
template <typename T, typename Parse>
std::optional<T> ParseStored(const std::optional<std::string>& text, std::string_view tableName, std::string_view key,
                             const char* wanted, Parse parse) {
    std::optional<T> value;
    if (text) value = parse(*text);
    if (!value)
        engine::Log::Error("SQLite>>> " + std::string(tableName) + "   Key:" + std::string(key) + "   is not " + wanted +
                           (text ? ": \"" + *text + "\"" : std::string(": no value")));
    return value;
}

}  // namespace

std::optional<std::int32_t> SQLite::GetValue(std::string_view tableName, std::string_view key, std::int32_t defaultValue) {
    return ParseStored<std::int32_t>(GetValue(tableName, key, std::string_view(StoredText::FromInt32(defaultValue))),
                                     tableName, key, "a 32-bit integer", StoredText::ToInt32);
}

std::optional<std::int64_t> SQLite::GetValue(std::string_view tableName, std::string_view key, std::int64_t defaultValue) {
    return ParseStored<std::int64_t>(GetValue(tableName, key, std::string_view(StoredText::FromInt64(defaultValue))),
                                     tableName, key, "a 64-bit integer", StoredText::ToInt64);
}

std::optional<float> SQLite::GetValue(std::string_view tableName, std::string_view key, float defaultValue) {
    return ParseStored<float>(GetValue(tableName, key, std::string_view(StoredText::FromFloat(defaultValue))), tableName,
                              key, "a float", StoredText::ToFloat);
}

std::optional<double> SQLite::GetValue(std::string_view tableName, std::string_view key, double defaultValue) {
    return ParseStored<double>(GetValue(tableName, key, std::string_view(StoredText::FromDouble(defaultValue))),
                               tableName, key, "a double", StoredText::ToDouble);
}

// A NULL row reads as false even when the default is true, because the text reader then gives no
// value to compare.
bool SQLite::GetValue(std::string_view tableName, std::string_view key, bool defaultValue) {
    const auto text = GetValue(tableName, key, std::string_view(StoredText::FromBool(defaultValue)));
    return text && StoredText::ToBool(*text);
}

}  // namespace SQLiteExtension
