#include "platform/PluginRecords.h"

#include <limits>

#include <nlohmann/json.hpp>

#include "engine/log/Log.h"

namespace {

using nlohmann::json;

// Parses `text` as one JSON object; anything else gives nullopt and `error`.
std::optional<json> ParseObject(std::string_view text, std::string_view record, std::string& error) {
    json parsed = json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
    if (parsed.is_discarded()) {
        error = std::string(record) + ": not valid JSON: \"" + std::string(text) + "\"";
        return std::nullopt;
    }
    if (!parsed.is_object()) {
        error = std::string(record) + ": not a JSON object: \"" + std::string(text) + "\"";
        return std::nullopt;
    }
    return parsed;
}

void WrongType(std::string_view record, const char* key, const json& value) {
    engine::Log::Warning(std::string(record) + ": \"" + key + "\" holds a " + value.type_name() +
                         ", the default is kept");
}

void Read(const json& object, std::string_view record, const char* key, std::string& field) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) return;
    if (it->is_string()) field = it->get<std::string>();
    else WrongType(record, key, *it);
}

void Read(const json& object, std::string_view record, const char* key, std::int32_t& field) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) return;
    if (it->is_number_integer()) {
        // Unsigned and signed 64-bit readings both checked against the int32 range.
        if (it->is_number_unsigned()) {
            const auto v = it->get<std::uint64_t>();
            if (v <= static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) {
                field = static_cast<std::int32_t>(v);
                return;
            }
        } else {
            const auto v = it->get<std::int64_t>();
            if (v >= std::numeric_limits<std::int32_t>::min() && v <= std::numeric_limits<std::int32_t>::max()) {
                field = static_cast<std::int32_t>(v);
                return;
            }
        }
    }
    WrongType(record, key, *it);
}

}  // namespace

std::optional<AdClass> AdClass::FromJson(std::string_view text, std::string& error) {
    constexpr std::string_view kName = "AdClass";
    const auto object = ParseObject(text, kName, error);
    if (!object) return std::nullopt;
    AdClass record;
    Read(*object, kName, "ad_type", record.ad_type);
    Read(*object, kName, "error_msg", record.error_msg);
    Read(*object, kName, "ad_id", record.ad_id);
    return record;
}

std::optional<RewardClass> RewardClass::FromJson(std::string_view text, std::string& error) {
    constexpr std::string_view kName = "RewardClass";
    const auto object = ParseObject(text, kName, error);
    if (!object) return std::nullopt;
    RewardClass record;
    Read(*object, kName, "item_name", record.item_name);
    Read(*object, kName, "amount", record.amount);
    Read(*object, kName, "isskipped", record.isskipped);
    return record;
}

std::optional<MicrophoneStatus> MicrophoneStatus::FromJson(std::string_view text, std::string& error) {
    constexpr std::string_view kName = "MicrophoneStatus";
    const auto object = ParseObject(text, kName, error);
    if (!object) return std::nullopt;
    MicrophoneStatus record;
    Read(*object, kName, "volume", record.volume);
    Read(*object, kName, "error", record.error);
    Read(*object, kName, "state", record.state);
    return record;
}

std::optional<PickImageFinished> PickImageFinished::FromJson(std::string_view text, std::string& error) {
    constexpr std::string_view kName = "PickImageFinished";
    const auto object = ParseObject(text, kName, error);
    if (!object) return std::nullopt;
    PickImageFinished record;
    Read(*object, kName, "path", record.path);
    return record;
}
