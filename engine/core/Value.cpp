/*
 * Implements construction from objects, lenient reads, text output and equality for the dynamic
 * value, along with the key lookup of its record type. Reads test the stored kind first and give a
 * fallback or a shared empty constant when it differs, so none of them throws for a wrong kind.
 * Records are flat vectors searched from the front, and lookup, replacement and equality all go
 * through the same search. Text output and equality recurse through nested lists and records.
 */
#include "engine/core/Value.h"

#include <cmath>
#include <cstdio>
#include <limits>

namespace engine {
namespace {

std::string FormatNumber(double v) {
    // The longest finite result, such as "-1.23456789e-308", takes 16 characters plus the
    // terminator. Nine significant digits tell any two floats apart, but doubles that differ only
    // further down print alike; 1e9 prints as "1e+09".
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.9g", v);
    return buffer;
}

template <typename V>
std::string FormatFloats(const V& v, int count) {
    std::string text = "(";
    for (int i = 0; i < count; ++i) {
        if (i) text += ", ";
        text += FormatNumber(static_cast<double>(v[i]));
    }
    return text + ")";
}

}  // namespace

const char* KindName(ValueKind kind) {
    switch (kind) {
        case ValueKind::Nil: return "nil";
        case ValueKind::Bool: return "bool";
        case ValueKind::Integer: return "integer";
        case ValueKind::Number: return "number";
        case ValueKind::Text: return "text";
        case ValueKind::Vector2: return "Vector2";
        case ValueKind::Vector3: return "Vector3";
        case ValueKind::Vector4: return "Vector4";
        case ValueKind::Color: return "Color";
        case ValueKind::Object: return "object";
        case ValueKind::List: return "list";
        case ValueKind::Record: return "record";
        case ValueKind::Bytes: return "bytes";
    }
    return "?";
}

// Going through Set keeps keys unique: for {a: 1, b: 2, a: 3} the result is {a: 3, b: 2}, the
// first position with the last value.
ValueRecord::ValueRecord(std::initializer_list<Entry> entries) {
    for (const Entry& entry : entries) Set(entry.first, entry.second);
}

void ValueRecord::Set(std::string key, Value value) {
    if (Value* existing = Find(key)) {
        *existing = std::move(value);
        return;
    }
    // A new key may reallocate the vector, so pointers from Find and references from operator[]
    // must not be kept across this.
    m_entries.emplace_back(std::move(key), std::move(value));
}

const Value* ValueRecord::Find(std::string_view key) const {
    for (const Entry& entry : m_entries)
        if (entry.first == key) return &entry.second;
    return nullptr;
}

Value* ValueRecord::Find(std::string_view key) {
    for (Entry& entry : m_entries)
        if (entry.first == key) return &entry.second;
    return nullptr;
}

const Value& ValueRecord::operator[](std::string_view key) const {
    // Static, so the returned reference outlives the call. A missing key and a key holding nil
    // look the same here; Find tells them apart.
    static const Value nil;
    const Value* found = Find(key);
    return found ? *found : nil;
}

bool ValueRecord::Erase(std::string_view key) {
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
        if (it->first == key) {
            m_entries.erase(it);
            return true;
        }
    }
    return false;
}

bool operator==(const ValueRecord& a, const ValueRecord& b) {
    // Keys are unique, so with equal sizes it is enough to find each key of one record in the
    // other.
    if (a.Size() != b.Size()) return false;
    // Key order does not matter for equality.
    for (const auto& [key, value] : a) {
        const Value* other = b.Find(key);
        if (!other || !(*other == value)) return false;
    }
    return true;
}

Value::Value(Object* object) {
    ObjectSlot slot;
    slot.ref = Ref<Object>(object);
    // Null and objects that are not assets fail the cast and leave `hold` empty, so only the weak
    // reference remains.
    if (auto* asset = dynamic_cast<Asset*>(object)) slot.hold = asset->Shared();
    m_value = std::move(slot);
}

Object* Value::ObjectOrNull() const {
    const ObjectSlot* slot = std::get_if<ObjectSlot>(&m_value);
    // Null covers both a value of another kind and a reference whose object is gone.
    return slot ? slot->ref.Get() : nullptr;
}

bool Value::AsBool(bool fallback) const {
    // There is no truthiness: integer 1 or text "true" gives the fallback.
    const bool* b = Get<bool>();
    return b ? *b : fallback;
}

std::int64_t Value::AsInteger(std::int64_t fallback) const {
    if (const auto* i = Get<std::int64_t>()) return *i;
    if (const auto* d = Get<double>()) {
        // NaN fails both range tests below and would reach the cast, which is undefined for it.
        if (std::isnan(*d)) return fallback;
        // 2^63 is exactly representable; anything at or above it clamps.
        if (*d >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
        if (*d <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
        // In range by now, so the cast is defined: -2.7 gives -2.
        return static_cast<std::int64_t>(*d);
    }
    return fallback;
}

double Value::AsNumber(double fallback) const {
    if (const auto* d = Get<double>()) return *d;
    // Integers beyond 2^53 in magnitude may round to the nearest double.
    if (const auto* i = Get<std::int64_t>()) return static_cast<double>(*i);
    return fallback;
}

float Value::AsFloat(float fallback) const {
    const double d = AsNumber(fallback);
    // Converting a double outside the float range is undefined in C++, hence the explicit
    // infinities. NaN fails both tests and stays NaN.
    if (d > std::numeric_limits<float>::max()) return std::numeric_limits<float>::infinity();
    if (d < -std::numeric_limits<float>::max()) return -std::numeric_limits<float>::infinity();
    return static_cast<float>(d);
}

const std::string& Value::AsText() const {
    static const std::string empty;
    const auto* text = Get<std::string>();
    return text ? *text : empty;
}

const Value::List& Value::AsList() const {
    static const List empty;
    const auto* list = Get<List>();
    return list ? *list : empty;
}

const Value::Record& Value::AsRecord() const {
    static const Record empty;
    const auto* record = Get<Record>();
    return record ? *record : empty;
}

const Value::Bytes& Value::AsBytes() const {
    static const Bytes empty;
    const auto* bytes = Get<Bytes>();
    return bytes ? *bytes : empty;
}

std::string Value::ToString() const {
    switch (Kind()) {
        case ValueKind::Nil: return {};
        case ValueKind::Bool: return *Get<bool>() ? "true" : "false";
        case ValueKind::Integer: return std::to_string(*Get<std::int64_t>());
        case ValueKind::Number: return FormatNumber(*Get<double>());
        case ValueKind::Text: return *Get<std::string>();
        case ValueKind::Vector2: return FormatFloats(*Get<Vector2>(), 2);
        case ValueKind::Vector3: return FormatFloats(*Get<Vector3>(), 3);
        case ValueKind::Vector4: return FormatFloats(*Get<Vector4>(), 4);
        case ValueKind::Color: return FormatFloats(*Get<Color>(), 4);
        case ValueKind::Object: {
            const Object* object = ObjectOrNull();
            // A dead or null reference prints "null", unlike nil, which prints nothing.
            return object ? object->Name() : "null";
        }
        case ValueKind::List: {
            std::string text = "[";
            for (const Value& item : *Get<List>()) {
                if (text.size() > 1) text += ", ";
                text += item.ToString();
            }
            return text + "]";
        }
        case ValueKind::Record: {
            std::string text = "{";
            for (const auto& [key, value] : *Get<Record>()) {
                if (text.size() > 1) text += ", ";
                text += key + ": " + value.ToString();
            }
            return text + "}";
        }
        case ValueKind::Bytes: return std::to_string(Get<Bytes>()->size()) + " bytes";
    }
    return {};
}

// Variant equality needs the same kind first, so integer 1 differs from number 1.0. Object
// references compare by live pointer, which makes two dead ones equal.
bool operator==(const Value& a, const Value& b) { return a.m_value == b.m_value; }

}  // namespace engine
