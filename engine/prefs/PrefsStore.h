#pragma once
// A preference store kept in one JSON file: integer, float and text values by
// key. Changes stay in memory until Save().
//
// Save() locks the file against other stores and processes, reads it again,
// applies the keys this store set or deleted since it loaded (a DeleteAll
// drops everything on disk first) over what the file holds now, and replaces
// the file atomically. Two processes saving one file thus keep each other's
// keys; on a key both changed, the later save wins. After a save the store
// holds the merged values.
//
// A damaged file is moved aside to "<file>.corrupt" with a warning and the
// store starts empty. A file the store cannot read or must not rewrite (too
// large, not a regular file, a newer format) is left as it is: the store
// starts empty, says why in a warning, and refuses to save.
//
// A key holds one value of one type; setting another type replaces it, and
// reading it as a different type gives the default.

#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <variant>

#include "engine/prefs/PrefsFile.h"

namespace engine {

class PrefsStore {
public:
    // The format this build writes; a file of a later one is not rewritten.
    static constexpr int kFormatVersion = 1;

    // Loads `filePath` at once (an absent file is an empty store), and
    // removes temporary files that crashed saves left beside it.
    explicit PrefsStore(std::string filePath);

    const std::string& FilePath() const { return m_file.Path(); }

    std::int32_t GetInt(std::string_view key, std::int32_t defaultValue = 0) const;
    float GetFloat(std::string_view key, float defaultValue = 0.0f) const;
    std::string GetString(std::string_view key, std::string_view defaultValue = {}) const;

    void SetInt(std::string_view key, std::int32_t value);
    void SetFloat(std::string_view key, float value);
    void SetString(std::string_view key, std::string_view value);

    bool HasKey(std::string_view key) const;
    void DeleteKey(std::string_view key);
    void DeleteAll();

    // Writes the file; false (and an error line) when it could not be written
    // or the store is read-only.
    bool Save();
    // Drops unsaved changes and reads the file again.
    void Reload();

    // True when the file on disk is one this store must not replace.
    bool IsReadOnly() const;

private:
    using Value = std::variant<std::int32_t, float, std::string>;
    using Values = std::map<std::string, Value, std::less<>>;

    struct DiskState {
        Values values;
        std::string refusal;  // why the file must not be replaced; empty when it may
        std::string damage;   // what was wrong with a file that may be replaced
    };

    void LoadLocked();
    // Reads and decodes the file, logging nothing; a damaged one is moved
    // aside when `locked`.
    DiskState ReadDisk(bool locked) const;
    void Changed(std::string_view key);

    PrefsFile m_file;
    mutable std::mutex m_mutex;
    Values m_values;
    // What Save() applies over the file: keys set or deleted since the load.
    std::set<std::string, std::less<>> m_changed;
    bool m_clearedAll = false;
    std::string m_readOnlyReason;
};

}  // namespace engine
