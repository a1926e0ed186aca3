#pragma once
// A preference store kept in one JSON file: integer, float and text values by
// key. Changes stay in memory until Save(), which replaces the file
// atomically (temporary file, fsync, rename), so a crash mid-save leaves the
// previous file intact. A file that cannot be read or parsed gives an empty
// store and a warning; it is replaced by the next Save().
//
// A key holds one value of one type; setting another type replaces it, and
// reading it as a different type gives the default.

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <variant>

namespace engine {

class PrefsStore {
public:
    // Loads `filePath` at once (an absent file is an empty store).
    explicit PrefsStore(std::string filePath);

    const std::string& FilePath() const { return m_filePath; }

    std::int32_t GetInt(std::string_view key, std::int32_t defaultValue = 0) const;
    float GetFloat(std::string_view key, float defaultValue = 0.0f) const;
    std::string GetString(std::string_view key, std::string_view defaultValue = {}) const;

    void SetInt(std::string_view key, std::int32_t value);
    void SetFloat(std::string_view key, float value);
    void SetString(std::string_view key, std::string_view value);

    bool HasKey(std::string_view key) const;
    void DeleteKey(std::string_view key);
    void DeleteAll();

    // Writes the file; false (and an error line) when it could not be written.
    bool Save();
    // Drops unsaved changes and reads the file again.
    void Reload();

private:
    using Value = std::variant<std::int32_t, float, std::string>;

    void LoadLocked();

    std::string m_filePath;
    mutable std::mutex m_mutex;
    std::map<std::string, Value, std::less<>> m_values;
};

}  // namespace engine
