/*
 * Reads the argument's variant by trying one alternative after another with get_if, so a kind that
 * does not match falls through to an empty value instead of throwing.
 */
#include "engine/core/MessageArg.h"

#include <cstdio>

namespace engine {

const std::string& MessageArg::AsString() const {
    // Static because the function returns a reference, which must outlive the call.
    static const std::string empty;
    if (const auto* s = std::get_if<std::string>(&m_value)) return *s;
    return empty;
}

int MessageArg::AsInt() const {
    if (const auto* i = std::get_if<int>(&m_value)) return *i;
    // The cast drops the fraction: 2.9f reads as 2.
    if (const auto* f = std::get_if<float>(&m_value)) return static_cast<int>(*f);
    return 0;
}

float MessageArg::AsFloat() const {
    if (const auto* f = std::get_if<float>(&m_value)) return *f;
    if (const auto* i = std::get_if<int>(&m_value)) return static_cast<float>(*i);
    return 0.0f;
}

bool MessageArg::AsBool() const {
    if (const auto* b = std::get_if<bool>(&m_value)) return *b;
    return false;
}

std::string MessageArg::ToString() const {
    if (const auto* s = std::get_if<std::string>(&m_value)) return *s;
    if (const auto* i = std::get_if<int>(&m_value)) return std::to_string(*i);
    if (const auto* f = std::get_if<float>(&m_value)) {
        char buffer[32];
        // %g keeps six significant digits, so 0.5f gives "0.5" and 1234567.0f gives "1.23457e+06".
        std::snprintf(buffer, sizeof buffer, "%g", static_cast<double>(*f));
        return buffer;
    }
    if (const auto* b = std::get_if<bool>(&m_value)) return *b ? "true" : "false";
    return {};
}

}  // namespace engine
