#pragma once
// The app's preference store: a PrefsStore whose file is "prefs.json" in the
// persistent data folder. When that folder changes (tests switch it), the
// store is read again from the new folder; unsaved changes are not carried over.

#include <cstdint>
#include <string>
#include <string_view>

namespace engine {

class PrefsStore;

class Prefs {
public:
    static constexpr const char* kFileName = "prefs.json";

    static std::int32_t GetInt(std::string_view key, std::int32_t defaultValue = 0);
    static float GetFloat(std::string_view key, float defaultValue = 0.0f);
    static std::string GetString(std::string_view key, std::string_view defaultValue = {});

    static void SetInt(std::string_view key, std::int32_t value);
    static void SetFloat(std::string_view key, float value);
    static void SetString(std::string_view key, std::string_view value);

    static bool HasKey(std::string_view key);
    static void DeleteKey(std::string_view key);
    static void DeleteAll();

    static bool Save();
    // Drops unsaved changes and reads the file again.
    static void Reload();

    // Path of the file in use.
    static std::string FilePath();
};

}  // namespace engine
