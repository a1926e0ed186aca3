#pragma once
// Argument of a named message: nothing, a text, an int, a float or a bool.

#include <functional>
#include <string>
#include <string_view>
#include <variant>

namespace engine {

class MessageArg {
public:
    using Value = std::variant<std::monostate, std::string, int, float, bool>;

    MessageArg() = default;
    MessageArg(const char* text) : m_value(std::string(text ? text : "")) {}
    MessageArg(std::string text) : m_value(std::move(text)) {}
    MessageArg(std::string_view text) : m_value(std::string(text)) {}
    MessageArg(int v) : m_value(v) {}
    MessageArg(float v) : m_value(v) {}
    MessageArg(double v) : m_value(static_cast<float>(v)) {}
    MessageArg(bool v) : m_value(v) {}

    bool IsNone() const { return std::holds_alternative<std::monostate>(m_value); }
    bool IsString() const { return std::holds_alternative<std::string>(m_value); }
    bool IsInt() const { return std::holds_alternative<int>(m_value); }
    bool IsFloat() const { return std::holds_alternative<float>(m_value); }
    bool IsBool() const { return std::holds_alternative<bool>(m_value); }

    // Typed reads; a value of another kind reads as the type's empty value
    // (numbers convert between int and float).
    const std::string& AsString() const;
    int AsInt() const;
    float AsFloat() const;
    bool AsBool() const;
    // Any value as text ("" for none, "true"/"false" for bools).
    std::string ToString() const;

    const Value& Get() const { return m_value; }
    friend bool operator==(const MessageArg& a, const MessageArg& b) { return a.m_value == b.m_value; }

private:
    Value m_value;
};

using MessageHandler = std::function<void(const MessageArg&)>;

}  // namespace engine
