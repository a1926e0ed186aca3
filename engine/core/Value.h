#pragma once
// The one dynamic value of the engine. Object templates, named messages, the
// Messenger and scripts all pass values of this type, so a value crosses from
// one to another without conversion code in between.
//
// A value is nil, a bool, an integer (int64), a number (double), a text, a
// Vector2/3/4, a Color, an object reference, a list of values, a record (text
// keys to values, in insertion order) or a byte array.
//
// Object references never dangle: they are weak (Ref<Object>) and read as
// nullptr once the object is destroyed. A value that refers to an asset held
// by shared_ptr also holds it strongly, as any user of an asset does; it still
// reads nullptr after Destroy(asset), whose data is gone by then.

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "engine/core/Asset.h"
#include "engine/core/Object.h"
#include "engine/core/Ref.h"
#include "engine/math/Color.h"
#include "engine/math/Vector2.h"
#include "engine/math/Vector3.h"
#include "engine/math/Vector4.h"

namespace engine {

enum class ValueKind : std::uint8_t {
    Nil,
    Bool,
    Integer,
    Number,
    Text,
    Vector2,
    Vector3,
    Vector4,
    Color,
    Object,
    List,
    Record,
    Bytes,
};

// "nil", "bool", "integer", "number", "text", "Vector3", "object", "list"...
const char* KindName(ValueKind kind);

class Value;
using ValueList = std::vector<Value>;
using ByteArray = std::vector<std::uint8_t>;

// Text keys to values, kept in the order they were first set.
class ValueRecord {
public:
    using Entry = std::pair<std::string, Value>;

    ValueRecord() = default;
    ValueRecord(std::initializer_list<Entry> entries);

    // Replaces the value of an existing key.
    void Set(std::string key, Value value);
    // nullptr when the key is missing.
    const Value* Find(std::string_view key) const;
    Value* Find(std::string_view key);
    bool Contains(std::string_view key) const { return Find(key) != nullptr; }
    // The value of `key`, or nil.
    const Value& operator[](std::string_view key) const;
    bool Erase(std::string_view key);

    std::size_t Size() const;
    bool Empty() const;
    std::vector<Entry>::const_iterator begin() const;
    std::vector<Entry>::const_iterator end() const;

    friend bool operator==(const ValueRecord& a, const ValueRecord& b);

private:
    std::vector<Entry> m_entries;
};

class Value {
public:
    using List = ValueList;
    using Record = ValueRecord;
    using Bytes = ByteArray;

    Value() = default;
    Value(std::nullptr_t) {}
    Value(bool v) : m_value(v) {}
    template <typename I, std::enable_if_t<std::is_integral_v<I> && !std::is_same_v<I, bool> &&
                                               !std::is_same_v<I, char>, int> = 0>
    Value(I v) : m_value(static_cast<std::int64_t>(v)) {}
    Value(float v) : m_value(static_cast<double>(v)) {}
    Value(double v) : m_value(v) {}
    Value(const char* text) : m_value(std::string(text ? text : "")) {}
    Value(std::string text) : m_value(std::move(text)) {}
    Value(std::string_view text) : m_value(std::string(text)) {}
    Value(Vector2 v) : m_value(v) {}
    Value(Vector3 v) : m_value(v) {}
    Value(Vector4 v) : m_value(v) {}
    Value(Color v) : m_value(v) {}
    // nullptr gives a reference to nothing (kind Object), not nil.
    Value(Object* object);
    Value(const Object* object) : Value(const_cast<Object*>(object)) {}
    Value(Object& object) : Value(&object) {}
    template <typename T, std::enable_if_t<std::is_base_of_v<Object, T>, int> = 0>
    Value(const Ref<T>& ref) : Value(static_cast<Object*>(ref.Get())) {}
    template <typename T, std::enable_if_t<std::is_base_of_v<Asset, T>, int> = 0>
    Value(std::shared_ptr<T> asset) : Value(static_cast<Object*>(asset.get())) {}
    Value(List list) : m_value(std::move(list)) {}
    Value(Record record) : m_value(std::move(record)) {}
    Value(Bytes bytes) : m_value(std::move(bytes)) {}

    ValueKind Kind() const { return static_cast<ValueKind>(m_value.index()); }
    const char* KindName() const { return engine::KindName(Kind()); }
    bool IsNil() const { return Kind() == ValueKind::Nil; }
    bool Is(ValueKind kind) const { return Kind() == kind; }
    // Integer or number.
    bool IsNumeric() const { return Kind() == ValueKind::Integer || Kind() == ValueKind::Number; }

    // The stored value when it is exactly of that type (bool, std::int64_t,
    // double, std::string, Vector2/3/4, Color, List, Record, Bytes); nullptr
    // otherwise.
    template <typename V>
    const V* Get() const {
        return std::get_if<V>(&m_value);
    }
    template <typename V>
    V* Get() {
        return std::get_if<V>(&m_value);
    }

    // Lenient reads for handlers: a value of another kind reads as the
    // fallback. Integers and numbers convert into each other (numbers are
    // truncated toward zero and clamped).
    bool AsBool(bool fallback = false) const;
    std::int64_t AsInteger(std::int64_t fallback = 0) const;
    double AsNumber(double fallback = 0) const;
    float AsFloat(float fallback = 0) const;  // beyond float range: infinity
    const std::string& AsText() const;  // "" when not a text
    // The referenced object when it is alive and a T; nullptr otherwise.
    template <typename T = Object>
    T* AsObject() const {
        return dynamic_cast<T*>(ObjectOrNull());
    }
    const List& AsList() const;      // empty when not a list
    const Record& AsRecord() const;  // empty when not a record
    const Bytes& AsBytes() const;    // empty when not bytes

    // Readable text for logs and messages: "" for nil, "true", "42", "2.5",
    // the text itself, "(1, 2, 3)", the object's name, "[1, 2]", "{a: 1}".
    std::string ToString() const;

    friend bool operator==(const Value& a, const Value& b);

private:
    struct ObjectSlot {
        Ref<Object> ref;
        std::shared_ptr<Asset> hold;  // only for assets held by shared_ptr
        friend bool operator==(const ObjectSlot& a, const ObjectSlot& b) { return a.ref.Get() == b.ref.Get(); }
    };
    Object* ObjectOrNull() const;

    // Order matches ValueKind.
    std::variant<std::monostate, bool, std::int64_t, double, std::string, Vector2, Vector3, Vector4, Color, ObjectSlot,
                 List, Record, Bytes>
        m_value;
};

// Defined here, where Value is complete.
inline std::size_t ValueRecord::Size() const { return m_entries.size(); }
inline bool ValueRecord::Empty() const { return m_entries.empty(); }
inline std::vector<ValueRecord::Entry>::const_iterator ValueRecord::begin() const { return m_entries.begin(); }
inline std::vector<ValueRecord::Entry>::const_iterator ValueRecord::end() const { return m_entries.end(); }

// The arguments of a dynamic call, a Messenger broadcast or an event raised
// towards a script.
using ValueArgs = std::span<const Value>;
// A callable reached through values (a script function behind a Slot, an
// Event or a callback argument). Its result is nil for void callables.
using DynamicFunction = std::function<Value(ValueArgs args)>;

}  // namespace engine
