/*
 * Turns the JSON text of a callback into an engine value record, or returns nothing and puts the
 * reason in error. The text passes three tests in order: it is not blank, it parses within the
 * nesting limit, and its top value is an object. ToValue then copies the tree recursively, so its
 * recursion runs on a tree whose depth is already bounded.
 */
#include "engine/platform/sdk/SdkPayload.h"

#include <nlohmann/json.hpp>

namespace engine {
namespace {

using json = nlohmann::json;

// Payloads come from outside: nesting is bounded so a hostile one cannot
// exhaust the stack while it is converted.
constexpr int kMaxDepth = 64;

Value ToValue(const json& j, int depth) {
    if (depth > kMaxDepth) return {};
    switch (j.type()) {
        case json::value_t::boolean: return Value(j.get<bool>());
        case json::value_t::number_integer: return Value(j.get<std::int64_t>());
        case json::value_t::number_unsigned: {
            const auto u = j.get<std::uint64_t>();
            // The parser gives whole numbers without a minus sign as unsigned, so 5 arrives here
            // and -5 in the case above. Past INT64_MAX a cast to signed would turn negative, so
            // 9223372036854775808 becomes a double instead.
            if (u > static_cast<std::uint64_t>(INT64_MAX)) return Value(static_cast<double>(u));
            return Value(static_cast<std::int64_t>(u));
        }
        case json::value_t::number_float: return Value(j.get<double>());
        case json::value_t::string: return Value(j.get<std::string>());
        case json::value_t::array: {
            Value::List list;
            for (const json& item : j) list.push_back(ToValue(item, depth + 1));
            return Value(std::move(list));
        }
        case json::value_t::object: {
            Value::Record record;
            for (const auto& [key, item] : j.items()) record.Set(key, ToValue(item, depth + 1));
            return Value(std::move(record));
        }
        default: return {};
    }
}

}  // namespace

std::optional<Value::Record> ParseSdkPayload(std::string_view text, std::string& error) {
    if (text.find_first_not_of(" \t\r\n") == std::string_view::npos) {
        error = "empty payload";
        return std::nullopt;
    }
    bool tooDeep = false;
    // Refuse over-deep nesting while parsing, before a tree is built.
    const json::parser_callback_t limit = [&](int d, json::parse_event_t event, json&) {
        // The parser calls the outermost container depth 0, so depths 0 to 63 pass and a 65th
        // level is refused.
        if ((event == json::parse_event_t::object_start || event == json::parse_event_t::array_start) &&
            d >= kMaxDepth) {
            tooDeep = true;
            return false;
        }
        return !tooDeep;
    };
    json document = json::parse(text.begin(), text.end(), limit, /*allow_exceptions=*/false);
    // Tested before is_discarded, because a refusal by the callback discards the document too and
    // would then be reported as not JSON.
    if (tooDeep) {
        error = "payload nested deeper than " + std::to_string(kMaxDepth) + " levels";
        return std::nullopt;
    }
    if (document.is_discarded()) {
        error = "payload is not JSON: " + std::string(text.substr(0, 80));
        return std::nullopt;
    }
    if (!document.is_object()) {
        error = "payload is not a JSON object: " + std::string(text.substr(0, 80));
        return std::nullopt;
    }
    return ToValue(document, 0).AsRecord();
}

}  // namespace engine
