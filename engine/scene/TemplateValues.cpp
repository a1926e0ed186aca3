/*
 * Turns parsed JSON into engine Values as a TypeDesc directs, refusing what does not fit with a
 * message saying where and why. ValueFromJson enters Convert, which switches on the type's kind
 * and recurses through lists, maps and records, leaving the other kinds to small readers. Object
 * references take two passes: conversion stores an integer index supplied by a TemplateRefs
 * callback, and ResolveObjects later swaps it for a pointer, walking the same type. HoldsObjects
 * tells whether a type can contain such indices. Output is assigned only on success, so a failed
 * conversion leaves the caller's value as it was.
 */
#include "engine/scene/TemplateValues.h"

#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

#include "engine/core/Reflector.h"

namespace engine {

using nlohmann::json;

namespace {

// The document is depth-limited while parsing; values built by other callers
// of the loader are held to the same bound here.
constexpr int kMaxDepth = 64;

std::string DescribeJson(const json& j) {
    switch (j.type()) {
        case json::value_t::null: return "null";
        case json::value_t::boolean: return "bool";
        case json::value_t::number_integer:
        case json::value_t::number_unsigned: return "integer " + j.dump();
        case json::value_t::number_float: return "number " + j.dump();
        case json::value_t::string: {
            std::string text = j.get<std::string>();
            // Cut after 40 bytes so that a long string cannot swamp the error message.
            if (text.size() > 40) text = text.substr(0, 40) + "...";
            return "text \"" + text + "\"";
        }
        case json::value_t::array: return "an array of " + std::to_string(j.size());
        case json::value_t::object: return "an object";
        default: return "an unsupported value";
    }
}

// Returns false so that a caller can report the mismatch and leave in one statement.
bool Fail(std::string& error, const TypeDesc& type, const json& j) {
    error = "expected " + type.Describe() + ", got " + DescribeJson(j);
    return false;
}

// Catches finite doubles that would overflow when narrowed: 1e39 is refused because the largest
// float is about 3.4e38. Infinities and NaN are let through.
bool FloatFits(const json& j, std::string& error) {
    const double d = j.get<double>();
    if (std::isfinite(d) && std::fabs(d) > static_cast<double>(std::numeric_limits<float>::max())) {
        error = "value " + j.dump() + " is out of range for float";
        return false;
    }
    return true;
}

// [x, y, ...] or {"x": ..., "y": ...}; `optionalLast` lets a colour omit "a".
bool ReadFloats(const json& j, const char* const* keys, std::size_t count, bool optionalLast, float* out,
                std::string& rangeError) {
    // A false result with rangeError empty means the shape or an item's type was wrong; with it
    // filled, a number was too large. ReadVector picks its message by that difference.
    auto take = [&](const json& item, float& f) {
        if (!item.is_number()) return false;
        if (!FloatFits(item, rangeError)) return false;
        f = item.get<float>();
        return true;
    };
    if (j.is_array()) {
        // With optionalLast, three items pass for a count of four, and out[3] keeps what the
        // caller put there.
        if (j.size() != count && !(optionalLast && j.size() == count - 1)) return false;
        for (std::size_t i = 0; i < j.size(); ++i)
            if (!take(j[i], out[i])) return false;
        return true;
    }
    if (j.is_object()) {
        std::size_t found = 0;
        for (std::size_t i = 0; i < count; ++i) {
            const auto it = j.find(keys[i]);
            if (it == j.end()) {
                if (optionalLast && i == count - 1) continue;
                return false;
            }
            if (!take(*it, out[i])) return false;
            ++found;
        }
        // The required keys were all found by now, so a larger size means extra keys: r, g, b and
        // x give found 3 against size 4. An omitted "a" is not counted, so r, g and b alone match
        // at 3.
        return found == j.size();  // no unknown keys
    }
    return false;
}

// The value passed in supplies the defaults: its components are copied to f first, so a colour
// given as [1, 0, 0] keeps the alpha of 1 that Convert starts from.
template <typename V, std::size_t N>
bool ReadVector(const TypeDesc& type, const json& j, const char* const (&keys)[N], bool optionalLast, V value,
                Value& out, std::string& error) {
    float f[N];
    for (std::size_t i = 0; i < N; ++i) f[i] = value[static_cast<int>(i)];
    std::string rangeError;
    if (!ReadFloats(j, keys, N, optionalLast, f, rangeError)) {
        if (!rangeError.empty()) {
            error = rangeError;
            return false;
        }
        return Fail(error, type, j);
    }
    for (std::size_t i = 0; i < N; ++i) value[static_cast<int>(i)] = f[i];
    out = value;
    return true;
}

bool ReadInteger(const TypeDesc& type, const json& j, Value& out, std::string& error) {
    std::int64_t v = 0;
    // Unsigned has to be tested first, because nlohmann's is_number_integer is true for unsigned
    // numbers too. Comparing with intMax before the cast keeps a number above INT64_MAX from
    // wrapping to a negative one.
    if (j.is_number_unsigned()) {
        if (j.get<std::uint64_t>() > static_cast<std::uint64_t>(type.intMax)) {
            error = "value " + j.dump() + " is out of range for " + type.Describe();
            return false;
        }
        v = static_cast<std::int64_t>(j.get<std::uint64_t>());
    } else if (j.is_number_integer()) {
        v = j.get<std::int64_t>();
    } else if (j.is_number_float() && std::trunc(j.get<double>()) == j.get<double>() &&
               std::fabs(j.get<double>()) < 9.0e15) {
        // Whole floats count as integers: 3.0 gives 3, while 3.5 falls through to the mismatch
        // error. The limit of 9.0e15 lies below 2^53, where doubles still hold every whole number
        // exactly, and it also keeps infinity away from the cast.
        v = static_cast<std::int64_t>(j.get<double>());
    } else if (type.kind == TypeKind::Enum && j.is_string()) {
        const TypeInfo* info = type.Info();
        // An enum without type information refuses every name but still accepts a number.
        const EnumValue* named = info ? info->FindEnumValue(j.get_ref<const std::string&>()) : nullptr;
        if (!named) {
            error = DescribeJson(j) + " is not a value of " + type.Describe();
            return false;
        }
        v = named->value;
    } else {
        return Fail(error, type, j);
    }
    // Signed, float and named input gets its range check here. An enum given as a number is held
    // to this range only, not matched against the named values.
    if (v < type.intMin || v > type.intMax) {
        error = "value " + j.dump() + " is out of range for " + type.Describe();
        return false;
    }
    out = v;
    return true;
}

// Any JSON, as the nearest value.
bool AnyValue(const json& j, Value& out, std::string& error, int depth) {
    // Counting starts at 0, so depth 64 is still converted and depth 65 is refused.
    if (depth > kMaxDepth) {
        error = "values are nested more than " + std::to_string(kMaxDepth) + " levels deep";
        return false;
    }
    switch (j.type()) {
        case json::value_t::null: out = Value(); return true;
        case json::value_t::boolean: out = j.get<bool>(); return true;
        case json::value_t::number_integer: out = j.get<std::int64_t>(); return true;
        case json::value_t::number_unsigned:
            // Integers are stored as signed 64-bit, so anything larger becomes a double and may
            // lose its low digits: 18446744073709551615 is stored as 18446744073709551616.
            if (j.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) {
                out = j.get<double>();
            } else {
                out = static_cast<std::int64_t>(j.get<std::uint64_t>());
            }
            return true;
        case json::value_t::number_float: out = j.get<double>(); return true;
        case json::value_t::string: out = j.get<std::string>(); return true;
        case json::value_t::array: {
            Value::List list;
            list.reserve(j.size());
            for (std::size_t i = 0; i < j.size(); ++i) {
                Value item;
                if (!AnyValue(j[i], item, error, depth + 1)) {
                    // Each level puts its own position in front as the recursion unwinds, so the
                    // final message reads from the outside in, such as: key "a": item 2: and then
                    // the reason.
                    error = "item " + std::to_string(i) + ": " + error;
                    return false;
                }
                list.push_back(std::move(item));
            }
            out = std::move(list);
            return true;
        }
        case json::value_t::object: {
            Value::Record record;
            for (const auto& [key, item] : j.items()) {
                Value value;
                if (!AnyValue(item, value, error, depth + 1)) {
                    error = "key \"" + key + "\": " + error;
                    return false;
                }
                record.Set(key, std::move(value));
            }
            out = std::move(record);
            return true;
        }
        default: error = "unsupported JSON value"; return false;
    }
}

// Declared ahead because ReadRecord and Convert call each other.
bool Convert(const TypeDesc& type, const json& j, const TemplateRefs& refs, Value& out, std::string& error,
             int depth);

// The record receives only the fields present in the JSON; absent ones are neither filled in nor
// reported. An unknown key fails the whole record, so a misspelt field name is not silently
// dropped.
bool ReadRecord(const TypeDesc& type, const json& j, const TemplateRefs& refs, Value& out, std::string& error,
                int depth) {
    const TypeInfo* info = type.Info();
    if (!info) {
        error = type.Describe() + " is not a registered record";
        return false;
    }
    if (!j.is_object()) return Fail(error, type, j);
    Value::Record record;
    for (const auto& [key, item] : j.items()) {
        const FieldInfo* field = info->FindField(key);
        if (!field || field->isStatic) {
            error = "unknown field \"" + key + "\" in " + info->Name();
            return false;
        }
        // A field has to be both writable and open to template access; either one alone is not
        // enough.
        if (!field->CanWrite() || !HasAccess(field->access, Access::Template)) {
            error = "field \"" + key + "\" of " + info->Name() + " cannot be set by a template";
            return false;
        }
        Value value;
        if (!Convert(field->type, item, refs, value, error, depth + 1)) {
            error = "field \"" + key + "\": " + error;
            return false;
        }
        record.Set(key, std::move(value));
    }
    out = std::move(record);
    return true;
}

bool ReadReference(const TypeDesc& type, const json& j, const TemplateRefs& refs, Value& out, std::string& error) {
    if (j.is_null()) {
        out = Value();
        return true;
    }
    const TypeInfo* wanted = type.Info();
    // The kind alone does not decide: an Object type whose registered class is an asset takes the
    // asset form as well.
    const bool assetType = type.kind == TypeKind::Asset || (wanted && wanted->IsAsset());
    if (assetType) {
        const auto nameIt = j.is_object() ? j.find("asset") : j.end();
        // The asset form must hold exactly one key. The "ref" form further down only needs that
        // key to be present and hands the whole object to the callback, which can read further
        // keys.
        if (!j.is_object() || nameIt == j.end() || j.size() != 1 || !nameIt->is_string()) {
            error = "expected " + type.Describe() + " as {\"asset\": \"name\"} or null, got " + DescribeJson(j);
            return false;
        }
        if (!refs.asset) {
            error = "assets cannot be named here";
            return false;
        }
        const std::string& name = nameIt->get_ref<const std::string&>();
        std::shared_ptr<Asset> asset = refs.asset(name, error);
        if (!asset) {
            // A reason given by the callback is kept; this text only fills in when it gave none.
            if (error.empty()) error = "no asset \"" + name + "\"";
            return false;
        }
        // The callback looks up by name alone, so the type is checked here before the asset is
        // accepted.
        if (wanted && !wanted->Cast(*asset)) {
            error = "the asset \"" + name + "\" is not a " + wanted->Name();
            return false;
        }
        out = std::move(asset);
        return true;
    }
    if (!j.is_object() || !j.contains("ref")) {
        error = "expected " + type.Describe() + " as {\"ref\": \"Name\"} or null, got " + DescribeJson(j);
        return false;
    }
    if (!refs.object) {
        error = "references cannot be used here";
        return false;
    }
    // What is stored is the callback's index, not a pointer. It looks like any other integer in
    // the Value, so ResolveObjects needs the type to find it again.
    std::int64_t target = 0;
    if (!refs.object(j, type, target, error)) return false;
    out = target;
    return true;
}

bool Convert(const TypeDesc& type, const json& j, const TemplateRefs& refs, Value& out, std::string& error,
             int depth) {
    if (depth > kMaxDepth) {
        error = "values are nested more than " + std::to_string(kMaxDepth) + " levels deep";
        return false;
    }
    switch (type.kind) {
        case TypeKind::Bool:
            if (!j.is_boolean()) return Fail(error, type, j);
            out = j.get<bool>();
            return true;
        case TypeKind::Int32:
        case TypeKind::Int64:
        case TypeKind::Enum: return ReadInteger(type, j, out, error);
        case TypeKind::Float:
        case TypeKind::Double:
            if (!j.is_number()) return Fail(error, type, j);
            // Only Float is checked for range, though both kinds are stored as a double.
            if (type.kind == TypeKind::Float && !FloatFits(j, error)) return false;
            out = j.get<double>();
            return true;
        case TypeKind::Text:
            if (!j.is_string()) return Fail(error, type, j);
            out = j.get<std::string>();
            return true;
        case TypeKind::Vector2: {
            static constexpr const char* keys[] = {"x", "y"};
            return ReadVector(type, j, keys, false, Vector2(), out, error);
        }
        case TypeKind::Vector3: {
            static constexpr const char* keys[] = {"x", "y", "z"};
            return ReadVector(type, j, keys, false, Vector3(), out, error);
        }
        case TypeKind::Vector4: {
            static constexpr const char* keys[] = {"x", "y", "z", "w"};
            return ReadVector(type, j, keys, false, Vector4(), out, error);
        }
        case TypeKind::Color: {
            static constexpr const char* keys[] = {"r", "g", "b", "a"};
            return ReadVector(type, j, keys, true, Color(0, 0, 0, 1), out, error);
        }
        case TypeKind::Object:
        case TypeKind::Asset: return ReadReference(type, j, refs, out, error);
        case TypeKind::Record: return ReadRecord(type, j, refs, out, error, depth);
        case TypeKind::List: {
            // A list type without an element type cannot be converted, so it is reported as a
            // mismatch too.
            if (!j.is_array() || type.args.empty()) return Fail(error, type, j);
            Value::List list;
            list.reserve(j.size());
            for (std::size_t i = 0; i < j.size(); ++i) {
                Value item;
                if (!Convert(type.args[0], j[i], refs, item, error, depth + 1)) {
                    error = "item " + std::to_string(i) + ": " + error;
                    return false;
                }
                list.push_back(std::move(item));
            }
            out = std::move(list);
            return true;
        }
        case TypeKind::Map: {
            // JSON keys are text and are kept as they are; args[0] describes the map's values.
            if (!j.is_object() || type.args.empty()) return Fail(error, type, j);
            Value::Record record;
            for (const auto& [key, item] : j.items()) {
                Value value;
                if (!Convert(type.args[0], item, refs, value, error, depth + 1)) {
                    error = "key \"" + key + "\": " + error;
                    return false;
                }
                record.Set(key, std::move(value));
            }
            out = std::move(record);
            return true;
        }
        case TypeKind::Bytes: {
            if (!j.is_array()) return Fail(error, type, j);
            Value::Bytes bytes;
            bytes.reserve(j.size());
            for (std::size_t i = 0; i < j.size(); ++i) {
                // nlohmann parses non-negative integers as unsigned, so -1 and 1.0 fail on the
                // type test, and 256 on the limit.
                if (!j[i].is_number_unsigned() || j[i].get<std::uint64_t>() > 255) {
                    error = "item " + std::to_string(i) + ": expected a byte (0 to 255), got " + DescribeJson(j[i]);
                    return false;
                }
                bytes.push_back(static_cast<std::uint8_t>(j[i].get<std::uint64_t>()));
            }
            out = std::move(bytes);
            return true;
        }
        // No level has been entered yet, so depth is passed on unchanged, and typed and untyped
        // nesting share one bound.
        case TypeKind::Value: return AnyValue(j, out, error, depth);
        case TypeKind::Void:
        case TypeKind::Slot:
        case TypeKind::Event:
        case TypeKind::Function: break;
    }
    // Reached by the kinds that break out of the switch, which have no JSON form.
    error = "a " + type.Describe() + " cannot be set by a template";
    return false;
}

}  // namespace

bool ValueFromJson(const TypeDesc& type, const json& j, const TemplateRefs& refs, Value& out, std::string& error) {
    return Convert(type, j, refs, out, error, 0);
}

// Asset references answer false because conversion already stores the asset itself, leaving
// nothing to resolve. Lists and maps answer for their element type, and a record answers true as
// soon as one non-static field, its own or a base's, does.
bool HoldsObjects(const TypeDesc& type) {
    switch (type.kind) {
        case TypeKind::Object: return !(type.Info() && type.Info()->IsAsset());
        case TypeKind::List:
        case TypeKind::Map: return !type.args.empty() && HoldsObjects(type.args[0]);
        case TypeKind::Record: {
            const TypeInfo* info = type.Info();
            for (const TypeInfo* t = info; t; t = t->Base())
                for (const FieldInfo& field : t->Fields())
                    if (!field.isStatic && HoldsObjects(field.type)) return true;
            return false;
        }
        default: return false;
    }
}

// Expects a value converted with this same type, since the type is what tells an object index from
// an ordinary number: in a record with an Int32 field 3 and an Object field 3, only the second is
// replaced. Changes are made in place.
void ResolveObjects(const TypeDesc& type, Value& value, const std::function<Object*(std::int64_t)>& object) {
    switch (type.kind) {
        case TypeKind::Object:
            // A null reference was stored as an empty Value, holds no index and stays empty. The
            // same test passes over assets.
            if (const auto* index = value.Get<std::int64_t>()) value = Value(object(*index));
            return;
        case TypeKind::List:
            if (auto* list = value.Get<Value::List>())
                for (Value& item : *list) ResolveObjects(type.args[0], item, object);
            return;
        case TypeKind::Map:
            // Entries are iterated as const, so each value is fetched again by key through Find to
            // be changed; no key is added or removed during the loop.
            if (auto* record = value.Get<Value::Record>())
                for (const auto& entry : *record) ResolveObjects(type.args[0], *record->Find(entry.first), object);
            return;
        case TypeKind::Record: {
            const TypeInfo* info = type.Info();
            auto* record = value.Get<Value::Record>();
            if (!info || !record) return;
            // Walks the entries that were set rather than the type's fields, so fields missing
            // from the template cost nothing here.
            for (const auto& entry : *record) {
                const FieldInfo* field = info->FindField(entry.first);
                if (field) ResolveObjects(field->type, *record->Find(entry.first), object);
            }
            return;
        }
        default: return;
    }
}

}  // namespace engine
