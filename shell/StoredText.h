#pragma once
// How the key-value store writes numbers and booleans as text and reads them
// back. Numbers never follow the process locale ("." is the decimal point).
// A float is written in the general format with 7 significant digits (15 for
// a double) when that text reads back to the same value, and otherwise with
// the fewest more digits that do, so every stored value survives a round trip.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace SQLiteExtension::StoredText {

std::string FromInt32(std::int32_t value);
std::string FromInt64(std::int64_t value);
std::string FromFloat(float value);
std::string FromDouble(double value);
// "1" for true, "0" for false.
std::string FromBool(bool value);

// The whole text must be a number of the type (no spaces, no "+"); otherwise
// no value. Floats also read "inf", "-inf" and "nan".
std::optional<std::int32_t> ToInt32(std::string_view text);
std::optional<std::int64_t> ToInt64(std::string_view text);
std::optional<float> ToFloat(std::string_view text);
std::optional<double> ToDouble(std::string_view text);
// True only for exactly "1".
bool ToBool(std::string_view text);

}  // namespace SQLiteExtension::StoredText
