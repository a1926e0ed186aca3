#include "engine/prefs/PrefsStore.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <utility>

#include <nlohmann/json.hpp>

#include "engine/log/Log.h"

namespace engine {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr int kFormatVersion = 1;

std::string ErrnoText() { return std::strerror(errno); }

// JSON has no NaN or infinity; those floats are written as text.
json FloatToJson(float value) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
    return value;
}

bool FloatFromJson(const json& j, float& out) {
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
    if (j.is_number_unsigned()) {
        if (j.get<std::uint64_t>() > static_cast<std::uint64_t>(INT32_MAX)) return false;
    } else if (!j.is_number_integer() || j.get<std::int64_t>() < INT32_MIN || j.get<std::int64_t>() > INT32_MAX) {
        return false;
    }
    out = static_cast<std::int32_t>(j.get<std::int64_t>());
    return true;
}

bool WriteAll(int fd, const std::string& data) {
    const char* p = data.data();
    std::size_t left = data.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    return true;
}

// Replaces `path` with `data` so that readers see either the old or the new
// file, never a mix, even after a crash or power loss.
bool WriteFileAtomically(const std::string& path, const std::string& data, std::string& error) {
    const fs::path target(path);
    std::error_code ec;
    if (target.has_parent_path()) fs::create_directories(target.parent_path(), ec);
    const std::string temp = path + ".tmp." + std::to_string(::getpid());
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        error = "cannot create " + temp + ": " + ErrnoText();
        return false;
    }
    if (!WriteAll(fd, data) || ::fsync(fd) != 0) {
        error = "cannot write " + temp + ": " + ErrnoText();
        ::close(fd);
        ::unlink(temp.c_str());
        return false;
    }
    if (::close(fd) != 0) {
        error = "cannot close " + temp + ": " + ErrnoText();
        ::unlink(temp.c_str());
        return false;
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        error = "cannot replace " + path + ": " + ErrnoText();
        ::unlink(temp.c_str());
        return false;
    }
    // The rename itself is durable only once the folder is synced.
    const std::string folder = target.has_parent_path() ? target.parent_path().string() : ".";
    const int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return true;
}

}  // namespace

PrefsStore::PrefsStore(std::string filePath) : m_filePath(std::move(filePath)) {
    std::lock_guard lock(m_mutex);
    LoadLocked();
}

void PrefsStore::LoadLocked() {
    m_values.clear();
    std::error_code ec;
    if (!fs::exists(m_filePath, ec)) return;

    std::ifstream in(m_filePath, std::ios::binary);
    if (!in) {
        Log::Warning("[Prefs] cannot read " + m_filePath + "; starting with empty preferences");
        return;
    }
    std::stringstream buffer;
    buffer << in.rdbuf();
    const json root = json::parse(buffer.str(), nullptr, /*allow_exceptions=*/false);
    if (root.is_discarded() || !root.is_object() || !root.contains("values") || !root["values"].is_object()) {
        Log::Warning("[Prefs] " + m_filePath + " is damaged; starting with empty preferences");
        return;
    }
    std::size_t skipped = 0;
    for (const auto& [key, entry] : root["values"].items()) {
        if (!entry.is_object() || entry.size() != 1) {
            ++skipped;
            continue;
        }
        const auto first = entry.begin();
        const std::string& type = first.key();
        const json& value = first.value();
        if (std::int32_t i = 0; type == "int" && Int32FromJson(value, i)) {
            m_values[key] = i;
        } else if (float f = 0; type == "float" && FloatFromJson(value, f)) {
            m_values[key] = f;
        } else if (type == "text" && value.is_string()) {
            m_values[key] = value.get<std::string>();
        } else {
            ++skipped;
        }
    }
    if (skipped > 0) {
        Log::Warning("[Prefs] skipped " + std::to_string(skipped) + " damaged entries in " + m_filePath);
    }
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
}

void PrefsStore::SetFloat(std::string_view key, float value) {
    std::lock_guard lock(m_mutex);
    m_values.insert_or_assign(std::string(key), value);
}

void PrefsStore::SetString(std::string_view key, std::string_view value) {
    std::lock_guard lock(m_mutex);
    m_values.insert_or_assign(std::string(key), std::string(value));
}

bool PrefsStore::HasKey(std::string_view key) const {
    std::lock_guard lock(m_mutex);
    return m_values.find(key) != m_values.end();
}

void PrefsStore::DeleteKey(std::string_view key) {
    std::lock_guard lock(m_mutex);
    const auto it = m_values.find(key);
    if (it != m_values.end()) m_values.erase(it);
}

void PrefsStore::DeleteAll() {
    std::lock_guard lock(m_mutex);
    m_values.clear();
}

bool PrefsStore::Save() {
    std::lock_guard lock(m_mutex);
    json values = json::object();
    for (const auto& [key, value] : m_values) {
        if (const auto* i = std::get_if<std::int32_t>(&value)) values[key] = {{"int", *i}};
        else if (const auto* f = std::get_if<float>(&value)) values[key] = {{"float", FloatToJson(*f)}};
        else values[key] = {{"text", std::get<std::string>(value)}};
    }
    const json root = {{"version", kFormatVersion}, {"values", std::move(values)}};
    // Invalid UTF-8 in a text value is replaced rather than failing the save.
    const std::string data = root.dump(1, '\t', false, json::error_handler_t::replace) + "\n";
    std::string error;
    if (!WriteFileAtomically(m_filePath, data, error)) {
        Log::Error("[Prefs] save failed: " + error);
        return false;
    }
    return true;
}

void PrefsStore::Reload() {
    std::lock_guard lock(m_mutex);
    LoadLocked();
}

}  // namespace engine
