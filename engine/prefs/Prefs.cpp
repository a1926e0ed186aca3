/*
 * Forwards each preference call to one process-wide PrefsStore, created by the first call that
 * needs it and shared through g_store. Every call works out the file path anew, which is how the
 * store follows a change of the persistent data folder. g_mutex covers only the choice of the
 * store; the call itself then runs under the store's own mutex.
 */
#include "engine/prefs/Prefs.h"

#include <filesystem>
#include <memory>
#include <mutex>

#include "engine/log/ProcessState.h"
#include "engine/platform/Application.h"
#include "engine/prefs/PrefsStore.h"

namespace engine {
namespace {

std::mutex g_mutex;
std::shared_ptr<PrefsStore> g_store;

// The store of the current persistent data folder, read on first use.
std::shared_ptr<PrefsStore> Current() {
    const std::string path =
        (std::filesystem::path(Application::PersistentDataPath()) / Prefs::kFileName).string();
    std::lock_guard lock(g_mutex);
    // Replacing the pointer does not cut off a call still running on another thread: that call
    // holds its own shared_ptr to the old store.
    if (!g_store || g_store->FilePath() != path) g_store = std::make_shared<PrefsStore>(path);
    return g_store;
}

// Unsaved changes go with the process state; the file stays.
[[maybe_unused]] const bool kResetRegistered = ProcessState::Register(ResetStage::Services, [] {
    std::lock_guard lock(g_mutex);
    g_store.reset();
});

}  // namespace

std::int32_t Prefs::GetInt(std::string_view key, std::int32_t defaultValue) {
    return Current()->GetInt(key, defaultValue);
}
float Prefs::GetFloat(std::string_view key, float defaultValue) { return Current()->GetFloat(key, defaultValue); }
std::string Prefs::GetString(std::string_view key, std::string_view defaultValue) {
    return Current()->GetString(key, defaultValue);
}

void Prefs::SetInt(std::string_view key, std::int32_t value) { Current()->SetInt(key, value); }
void Prefs::SetFloat(std::string_view key, float value) { Current()->SetFloat(key, value); }
void Prefs::SetString(std::string_view key, std::string_view value) { Current()->SetString(key, value); }

bool Prefs::HasKey(std::string_view key) { return Current()->HasKey(key); }
void Prefs::DeleteKey(std::string_view key) { Current()->DeleteKey(key); }
void Prefs::DeleteAll() { Current()->DeleteAll(); }

bool Prefs::Save() { return Current()->Save(); }
void Prefs::Reload() { Current()->Reload(); }

// Goes through Current() as well, so asking for the path may create the store and load its file.
std::string Prefs::FilePath() { return Current()->FilePath(); }

}  // namespace engine
