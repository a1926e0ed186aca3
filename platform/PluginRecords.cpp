/*
 * Turns callback payloads into typed records, each FromJson taking the same path: parse the text
 * into an object, start from a record holding its defaults, then let Read overwrite the fields
 * whose key holds a fitting value. The field's type picks the Read overload, text or 32-bit
 * integer. A payload that fails to parse ends the whole record, while an unfitting value costs
 * only its own field and a warning.
 */
#include "platform/PluginRecords.h"

#include <limits>

#include "engine/core/Value.h"
#include "engine/log/Log.h"
#include "engine/platform/sdk/SdkPayload.h"

namespace {

using engine::Value;
using engine::ValueKind;

// The payload as a record, or nullopt with `error` naming the record.
std::optional<Value::Record> ParseObject(std::string_view text, std::string_view record, std::string& error) {
    auto parsed = engine::ParseSdkPayload(text, error);
    // The parser's own reason is already in error here; the prefix turns it into "AdClass:
    // <reason>", so the caller can tell which record failed.
    if (!parsed) error = std::string(record) + ": " + error;
    return parsed;
}

void WrongType(std::string_view record, const char* key, const Value& value) {
    engine::Log::Warning(std::string(record) + ": \"" + key + "\" holds " + value.ToString() +
                         ", the default is kept");
}

void Read(const Value::Record& object, std::string_view record, const char* key, std::string& field) {
    const Value* value = object.Find(key);
    // A missing key and a nil value are treated alike: the default stays and nothing is logged.
    if (!value || value->IsNil()) return;
    if (value->Is(ValueKind::Text)) field = value->AsText();
    else WrongType(record, key, *value);
}

void Read(const Value::Record& object, std::string_view record, const char* key, std::int32_t& field) {
    const Value* value = object.Find(key);
    if (!value || value->IsNil()) return;
    if (value->Is(ValueKind::Integer)) {
        const std::int64_t v = value->AsInteger();
        // The range is tested on the 64-bit value before narrowing: 2147483648 is one above the
        // int32 maximum, so it falls through to the warning instead of turning into another
        // number.
        if (v >= std::numeric_limits<std::int32_t>::min() && v <= std::numeric_limits<std::int32_t>::max()) {
            field = static_cast<std::int32_t>(v);
            return;
        }
    }
    // Reached for a value of another kind and for an integer out of range; the field has not been
    // touched in either case.
    WrongType(record, key, *value);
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
    // The path stays empty when the payload is a valid object without a usable "path", so a
    // returned record does not by itself mean that a path was sent.
    PickImageFinished record;
    Read(*object, kName, "path", record.path);
    return record;
}
