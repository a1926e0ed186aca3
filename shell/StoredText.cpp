/*
 * Converts numbers and booleans to text and back with std::to_chars and std::from_chars. The
 * floating-point writers check their output with the same Parse that the readers use, while
 * integers need no check because their decimal text is exact.
 */
#include "shell/StoredText.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

namespace SQLiteExtension::StoredText {

namespace {

template <typename T>
std::optional<T> Parse(std::string_view text) {
    T value{};
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    // from_chars stops at the first character that does not fit, so "12x" yields 12 with ptr short
    // of the end and is refused here. A number out of range, such as "2147483648" for an int32, is
    // reported through ec.
    if (ec != std::errc() || ptr != end || text.empty()) return std::nullopt;
    return value;
}

template <typename T>
bool SameValue(T a, T b) {
    // NaN compares unequal even to itself, so it needs its own test to count as read back.
    if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
    // Keeps the sign of zero apart: -0 must not come back as 0.
    return a == b && std::signbit(a) == std::signbit(b);
}

// General format at `basePrecision` digits when it reads back, else the
// first precision up to max_digits10 that does (that one always reads back).
template <typename T>
std::string General(T value, int basePrecision) {
    char buffer[64];
    // For a double, 0.1 is settled at 15 digits as "0.1", but 0.1 + 0.2 reads back as 0.3 at 15
    // and 16 digits and needs 17: "0.30000000000000004".
    for (int precision = basePrecision; precision <= std::numeric_limits<T>::max_digits10; ++precision) {
        const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, precision);
        std::string_view text(buffer, static_cast<std::size_t>(result.ptr - buffer));
        const auto back = Parse<T>(text);
        if (back && SameValue(*back, value)) return std::string(text);
    }
    // Without a precision, to_chars picks the shortest text that reads back exactly.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

template <typename T>
std::string Integer(T value) {
    // The longest text, "-9223372036854775808", takes 20 characters; no terminator is written, so
    // the length comes from result.ptr.
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

}  // namespace

std::string FromInt32(std::int32_t value) { return Integer(value); }
std::string FromInt64(std::int64_t value) { return Integer(value); }
std::string FromFloat(float value) { return General(value, 7); }
std::string FromDouble(double value) { return General(value, 15); }
std::string FromBool(bool value) { return value ? "1" : "0"; }

std::optional<std::int32_t> ToInt32(std::string_view text) { return Parse<std::int32_t>(text); }
std::optional<std::int64_t> ToInt64(std::string_view text) { return Parse<std::int64_t>(text); }
std::optional<float> ToFloat(std::string_view text) { return Parse<float>(text); }
std::optional<double> ToDouble(std::string_view text) { return Parse<double>(text); }
bool ToBool(std::string_view text) { return text == "1"; }

}  // namespace SQLiteExtension::StoredText
