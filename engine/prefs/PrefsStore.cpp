/*
 * Holds the preferences in a map and merges them with the JSON file on each save. Loading and
 * saving both go through ReadDisk, which sorts the file's state into values, damage that may be
 * written over, and a refusal that blocks saving. Setters and deletions alter m_values and note
 * what changed in m_changed or m_clearedAll; Save lays just that over a fresh read, so a new
 * mutator must update both sides. Public methods that use this state take m_mutex, while the
 * private helpers expect it to be held already. The file lock is taken after the mutex.
 */
#include "engine/prefs/PrefsStore.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <utility>

#include <nlohmann/json.hpp>

#include "engine/log/Log.h"
#include "engine/log/ModuleLog.h"

namespace engine {
namespace {

using nlohmann::json;

// JSON has no NaN or infinity; those floats are written as text.
json FloatToJson(float value) {
    // As a number, NaN would be dumped as null, which FloatFromJson refuses, and the key would be
    // lost on the next load.
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
    return value;
}

bool FloatFromJson(const json& j, float& out) {
    // Whole numbers count too, so {"float": 3} reads as 3.0.
    if (j.is_number()) {
        out = j.get<float>();
        return true;
    }
    if (j.is_string()) {
        const auto& text = j.get_ref<const std::string&>();
        if (text == "nan") out = std::numeric_limits<float>::quiet_NaN();
        else if (text == "inf") out = std::numeric_limits<float>::infinity();
        else if (text == "-inf") out = -std::numeric_limits<float>::infinity();
        else return false;
        return true;
    }
    return false;
}

// Unsigned numbers are checked as such: above INT64_MAX, reading them as
// int64 would wrap them into range (18446744073709551615 -> -1).
bool Int32FromJson(const json& j, std::int32_t& out) {
    // The parser stores 5 as unsigned and -5 as signed, so both kinds are range-checked:
    // 2147483648 fails here, -2147483649 in the branch below.
    if (j.is_number_unsigned()) {
        if (j.get<std::uint64_t>() > static_cast<std::uint64_t>(INT32_MAX)) return false;
    } else if (!j.is_number_integer() || j.get<std::int64_t>() < INT32_MIN || j.get<std::int64_t>() > INT32_MAX) {
        return false;
    }
    out = static_cast<std::int32_t>(j.get<std::int64_t>());
    return true;
}

// The three call for different handling: Values can be used, perhaps with entries skipped, Damaged
// lets the file be moved aside, and Newer means it must stay untouched.
enum class Decoded { Values, Damaged, Newer };

// The format version as written, or nullopt when it is not a whole number.
std::optional<std::int64_t> VersionOf(const json& root) {
    const auto it = root.find("version");
    if (it == root.end()) return std::nullopt;
    if (it->is_number_unsigned()) {
        // Capped so that a huge version still counts as newer. Wrapped to a negative number it
        // would pass for damage, and the file would be moved aside.
        return static_cast<std::int64_t>(std::min<std::uint64_t>(it->get<std::uint64_t>(), INT64_MAX));
    }
    if (it->is_number_integer()) return it->get<std::int64_t>();
    return std::nullopt;
}

// The map type is private to PrefsStore, so Decode and Encode deduce it from their argument.
template <typename Values>
Decoded Decode(const std::string& text, Values& out, std::size_t& skipped) {
    const json root = json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (root.is_discarded() || !root.is_object()) return Decoded::Damaged;
    const auto version = VersionOf(root);
    // Tested before the equality check, which would call a newer file damaged: version 2 gives
    // Newer, while 0 or a missing version falls through to Damaged.
    if (version && *version > PrefsStore::kFormatVersion) return Decoded::Newer;
    if (version != PrefsStore::kFormatVersion) return Decoded::Damaged;
    const auto values = root.find("values");
    if (values == root.end() || !values->is_object()) return Decoded::Damaged;
    for (const auto& [key, entry] : values->items()) {
        // An entry is an object with one member named after its type, such as {"int": 5}. The size
        // check also makes begin() below valid.
        if (!entry.is_object() || entry.size() != 1) {
            ++skipped;
            continue;
        }
        const auto first = entry.begin();
        const std::string& type = first.key();
        const json& value = first.value();
        // A type name with an unfit value falls to the last branch: {"int": 3000000000} is counted
        // as skipped and the other entries still load.
        if (std::int32_t i = 0; type == "int" && Int32FromJson(value, i)) {
            out[key] = i;
        } else if (float f = 0; type == "float" && FloatFromJson(value, f)) {
            out[key] = f;
        } else if (type == "text" && value.is_string()) {
            out[key] = value.get<std::string>();
        } else {
            ++skipped;
        }
    }
    return Decoded::Values;
}

template <typename Values>
std::string Encode(const Values& values) {
    json entries = json::object();
    for (const auto& [key, value] : values) {
        // The inner braces form a name and value pair, which the library turns into an object. The
        // type name is needed because a float 3 could not otherwise be told from an integer.
        if (const auto* i = std::get_if<std::int32_t>(&value)) entries[key] = {{"int", *i}};
        else if (const auto* f = std::get_if<float>(&value)) entries[key] = {{"float", FloatToJson(*f)}};
        else entries[key] = {{"text", std::get<std::string>(value)}};
    }
    const json root = {{"version", PrefsStore::kFormatVersion}, {"values", std::move(entries)}};
    // Invalid UTF-8 in a text value is replaced rather than failing the save.
    return root.dump(1, '\t', false, json::error_handler_t::replace) + "\n";
}

}  // namespace

PrefsStore::PrefsStore(std::string filePath) : m_file(std::move(filePath)) {
    // No other thread can know the store yet; the lock keeps to LoadLocked's rule that the mutex
    // is held.
    std::lock_guard lock(m_mutex);
    LoadLocked();
}

// Replaces the whole state with the file's. The mutex is not recursive, so taking it again in here
// would deadlock.
void PrefsStore::LoadLocked() {
    m_changed.clear();
    m_clearedAll = false;
    std::string error;
    // Locked so that no save in progress elsewhere has its temporary file
    // taken for a stale one, nor its fresh file moved aside as damaged.
    const PrefsFile::Lock fileLock = m_file.Acquire(/*createFolder=*/false, error);
    // The load goes on without the lock, for instance where the lock file cannot be created. Only
    // the clean-up and the moving aside depend on it.
    if (fileLock.IsHeld()) m_file.RemoveStaleTemporaries();
    DiskState disk = ReadDisk(fileLock.IsHeld());
    if (!disk.damage.empty()) ModuleLog::Warning(disk.damage);
    if (!disk.refusal.empty()) {
        ModuleLog::Warning(disk.refusal + "; starting with empty preferences and leaving the file as it is");
    }
    m_values = std::move(disk.values);
    // Assigned on each load, so a Reload makes the store writable again once the cause is gone.
    m_readOnlyReason = std::move(disk.refusal);
}

// An absent file leaves all fields empty. A refusal comes with no values, whereas damage may come
// with the entries that could still be read. Though const, this can rename the file.
PrefsStore::DiskState PrefsStore::ReadDisk(bool locked) const {
    DiskState disk;
    PrefsFile::ReadResult read = m_file.Read();
    const std::string& path = m_file.Path();
    switch (read.status) {
        case PrefsFile::ReadStatus::Absent: return disk;
        case PrefsFile::ReadStatus::TooLarge:
        case PrefsFile::ReadStatus::Unreadable: disk.refusal = read.error; return disk;
        case PrefsFile::ReadStatus::Read: break;
    }
    std::size_t skipped = 0;
    switch (Decode(read.data, disk.values, skipped)) {
        case Decoded::Values:
            // The file stays in place here, but the next successful save writes it without the
            // skipped entries.
            if (skipped > 0) disk.damage = "skipped " + std::to_string(skipped) + " damaged entries in " + path;
            return disk;
        case Decoded::Newer:
            disk.values.clear();
            disk.refusal = path + " has a newer format than version " + std::to_string(kFormatVersion);
            return disk;
        case Decoded::Damaged: break;
    }
    disk.values.clear();
    // What is left of a damaged file is kept for a person to look at; the
    // next save would otherwise destroy it.
    std::string error;
    // Unlocked, the rename could hit a good file that another process has just saved, so the store
    // turns read-only instead.
    if (!locked) disk.refusal = path + " is damaged and could not be locked to move it aside";
    else if (!m_file.MoveAside(error)) disk.refusal = path + " is damaged and " + error;
    else disk.damage = path + " is damaged; moved it to " + m_file.CorruptPath();
    return disk;
}

// Notes the name only; Save looks up the value, and a noted key missing from m_values means it was
// deleted.
void PrefsStore::Changed(std::string_view key) {
    if (m_changed.find(key) == m_changed.end()) m_changed.emplace(key);
}

std::int32_t PrefsStore::GetInt(std::string_view key, std::int32_t defaultValue) const {
    std::lock_guard lock(m_mutex);
    const auto it = m_values.find(key);
    if (it == m_values.end()) return defaultValue;
    const auto* value = std::get_if<std::int32_t>(&it->second);
    return value ? *value : defaultValue;
}

float PrefsStore::GetFloat(std::string_view key, float defaultValue) const {
    std::lock_guard lock(m_mutex);
    const auto it = m_values.find(key);
    if (it == m_values.end()) return defaultValue;
    const auto* value = std::get_if<float>(&it->second);
    return value ? *value : defaultValue;
}

std::string PrefsStore::GetString(std::string_view key, std::string_view defaultValue) const {
    std::lock_guard lock(m_mutex);
    const auto it = m_values.find(key);
    if (it == m_values.end()) return std::string(defaultValue);
    const auto* value = std::get_if<std::string>(&it->second);
    return value ? *value : std::string(defaultValue);
}

void PrefsStore::SetInt(std::string_view key, std::int32_t value) {
    std::lock_guard lock(m_mutex);
    m_values.insert_or_assign(std::string(key), value);
    // Noted even when the value is the same as before, so the next save writes it over what
    // another process stored.
    Changed(key);
}

void PrefsStore::SetFloat(std::string_view key, float value) {
    std::lock_guard lock(m_mutex);
    m_values.insert_or_assign(std::string(key), value);
    Changed(key);
}

void PrefsStore::SetString(std::string_view key, std::string_view value) {
    std::lock_guard lock(m_mutex);
    m_values.insert_or_assign(std::string(key), std::string(value));
    Changed(key);
}

bool PrefsStore::HasKey(std::string_view key) const {
    std::lock_guard lock(m_mutex);
    return m_values.find(key) != m_values.end();
}

void PrefsStore::DeleteKey(std::string_view key) {
    std::lock_guard lock(m_mutex);
    const auto it = m_values.find(key);
    if (it != m_values.end()) m_values.erase(it);
    // Recorded even when absent here: another process may have set it.
    Changed(key);
}

void PrefsStore::DeleteAll() {
    std::lock_guard lock(m_mutex);
    m_values.clear();
    // Earlier changes have no meaning once everything goes, while later ones are noted afresh: set
    // a, DeleteAll, set b leaves only b after the save.
    m_changed.clear();
    m_clearedAll = true;
}

bool PrefsStore::Save() {
    std::lock_guard lock(m_mutex);
    const auto fail = [&](const std::string& error) {
        ModuleLog::Error("save failed: " + error);
        return false;
    };
    // Stays in force until a Reload finds a file that may be replaced.
    if (!m_readOnlyReason.empty()) return fail(m_readOnlyReason);

    std::string error;
    // Held until the return, so no other store that takes the lock can save between the read and
    // the replacement.
    const PrefsFile::Lock fileLock = m_file.Acquire(/*createFolder=*/true, error);
    if (!fileLock.IsHeld()) return fail(error);
    // Another process may have saved since this store loaded.
    DiskState disk = ReadDisk(/*locked=*/true);
    if (!disk.damage.empty()) ModuleLog::Warning(disk.damage);
    if (!disk.refusal.empty()) {
        // The file may have become unusable since the load. The values and noted changes stay in
        // memory.
        m_readOnlyReason = std::move(disk.refusal);
        return fail(m_readOnlyReason);
    }
    // Starts from the file, so untouched keys follow it. With a=1, b=2, c=4 on disk and here b set
    // to 3 and a deleted, the result is b=3, c=4.
    Values merged = m_clearedAll ? Values{} : std::move(disk.values);
    for (const std::string& key : m_changed) {
        const auto it = m_values.find(key);
        if (it != m_values.end()) merged.insert_or_assign(key, it->second);
        else merged.erase(key);
    }
    const std::string data = Encode(merged);
    // A file that large would be refused by the next load.
    if (data.size() > PrefsFile::kMaxSize) {
        return fail("the preferences take " + std::to_string(data.size() >> 20) + " MiB, more than " +
                    std::to_string(PrefsFile::kMaxSize >> 20) + " MiB");
    }
    if (!m_file.Replace(data, error)) return fail(error);
    // Reached only after the file is replaced. On a failure above, the noted changes remain and a
    // later Save applies them again.
    m_values = std::move(merged);
    m_changed.clear();
    m_clearedAll = false;
    return true;
}

// The mutex is held while waiting for the file lock and reading, so other threads' calls on this
// store wait as well.
void PrefsStore::Reload() {
    std::lock_guard lock(m_mutex);
    LoadLocked();
}

bool PrefsStore::IsReadOnly() const {
    std::lock_guard lock(m_mutex);
    // Tells what the last load or save found; the disk is not looked at again.
    return !m_readOnlyReason.empty();
}

}  // namespace engine
