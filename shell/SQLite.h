#pragma once
// The application's persistent key-value store: the SQLite database
// "data.db" in the persistent data folder, any number of named tables, each
// a list of text keys with text values. Every operation creates its table
// first, so callers never do. Numbers and booleans are stored as text
// (shell/StoredText.h).
//
// Failures never throw: a database that cannot be opened, is corrupt,
// read-only or locked by another process logs an error per failed statement,
// writes have no effect and reads answer their defaults. The file is never
// removed or rewritten to "repair" it, so the user's data stays for a later,
// healthier run. Used from the main thread only.

#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "engine/core/Object.h"

struct sqlite3;

namespace SQLiteExtension {

// A plain engine object (no component), so that a script's handle to it
// reads as nil once ResetInstance has closed it.
class SQLite : public engine::Object {
public:
    // The single store, opened on first access in the persistent data folder.
    static SQLite& Instance();
    // Closes and forgets the single store; the next Instance() opens the
    // file of the persistent data folder as it is then (tests, restarts).
    static void ResetInstance();

    // Opens "data.db" in the persistent data folder / in `folder`.
    SQLite();
    explicit SQLite(std::string folder);
    ~SQLite();

    // Opens the file (construction does); true when a connection is open.
    bool Open();
    bool IsOpen() const { return _db != nullptr; }
    const std::string& Path() const { return m_path; }

    // The write operations answer whether every statement ran.
    bool CreateTable(std::string_view tableName);
    // Removes every row; the table stays.
    bool DeleteTable(std::string_view tableName);
    bool ContainKey(std::string_view tableName, std::string_view key);
    bool Delete(std::string_view tableName, std::string_view key);

    bool SetValue(std::string_view tableName, std::string_view key, std::string_view value);
    bool SetValue(std::string_view tableName, std::string_view key, const char* value);
    bool SetValue(std::string_view tableName, std::string_view key, std::int32_t value);
    bool SetValue(std::string_view tableName, std::string_view key, bool value);
    bool SetValue(std::string_view tableName, std::string_view key, float value);
    bool SetValue(std::string_view tableName, std::string_view key, double value);
    bool SetValue(std::string_view tableName, std::string_view key, std::int64_t value);

    // `defaultValue` when the key is missing (or the database cannot be
    // read); no value when its row holds NULL.
    std::optional<std::string> GetValue(std::string_view tableName, std::string_view key, std::string_view defaultValue);
    std::optional<std::string> GetValue(std::string_view tableName, std::string_view key, const char* defaultValue);
    // The typed readers go through the text reader with the default written
    // as text, so a missing key gives the default exactly. A stored text that
    // is not a number of the type (or NULL) is logged and gives no value.
    std::optional<std::int32_t> GetValue(std::string_view tableName, std::string_view key, std::int32_t defaultValue);
    std::optional<std::int64_t> GetValue(std::string_view tableName, std::string_view key, std::int64_t defaultValue);
    std::optional<float> GetValue(std::string_view tableName, std::string_view key, float defaultValue);
    std::optional<double> GetValue(std::string_view tableName, std::string_view key, double defaultValue);
    // True only when the stored text is exactly "1".
    bool GetValue(std::string_view tableName, std::string_view key, bool defaultValue);

    void CloseDB();

    // The table name as it goes into statement text: a plain identifier as
    // it is, anything else (and SQL keywords) quoted with embedded quotes
    // doubled, so no name can change a statement.
    static std::string TableIdentifier(std::string_view tableName);

    // The statements an operation runs on a table, as they are prepared.
    enum class Statement { Create, Clear, Count, Update, Insert, Remove, Select };
    static std::string StatementText(Statement statement, std::string_view tableName);

private:
    struct Prepared;
    struct Table;

    Table* GetTable(std::string_view tableName);
    bool Ensure(Table& table);
    std::optional<bool> Contains(Table& table, std::string_view key);
    // Binds the texts in order, steps once, hands a row to `onRow`, then
    // resets the statement for its next use.
    template <typename OnRow>
    bool Run(Prepared& statement, std::initializer_list<std::string_view> params, OnRow onRow);
    bool Run(Prepared& statement, std::initializer_list<std::string_view> params);
    void Fail(const char* what, const std::string& sql) const;

    static inline std::unique_ptr<SQLite> _instance;

    std::string m_folder;
    std::string m_path;
    sqlite3* _db = nullptr;
    // Statements prepared once per table and reused, for the tables used last.
    std::map<std::string, std::unique_ptr<Table>, std::less<>> m_tables;
    std::uint64_t m_uses = 0;
};

}  // namespace SQLiteExtension
