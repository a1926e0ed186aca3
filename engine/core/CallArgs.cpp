/*
 * Reads call arguments out of engine values. At() gives null past the end, so reading a missing
 * argument fails like reading one of the wrong kind, and `out` is written on success alone.
 */
#include "engine/core/CallArgs.h"

#include <cmath>

namespace engine {

ValueKind ValueCallArgs::KindAt(std::size_t index) const {
    const Value* v = At(index);
    return v ? v->Kind() : ValueKind::Nil;
}

bool ValueCallArgs::ReadBool(std::size_t index, bool& out) const {
    const Value* v = At(index);
    const bool* b = v ? v->Get<bool>() : nullptr;
    if (!b) return false;
    out = *b;
    return true;
}

bool ValueCallArgs::ReadInteger(std::size_t index, std::int64_t& out) const {
    const Value* v = At(index);
    if (!v) return false;
    if (const auto* i = v->Get<std::int64_t>()) {
        out = *i;
        return true;
    }
    // Scripts hand numbers over as doubles; whole ones within range are fine.
    if (const auto* d = v->Get<double>()) {
        // 3.0 reads as 3, while 3.5, NaN and the infinities are refused.
        if (!std::isfinite(*d) || std::trunc(*d) != *d) return false;
        // The bounds are -2^63, which fits, and 2^63, which does not, hence < and >=. Casting a
        // double outside them would be undefined.
        if (*d < -9223372036854775808.0 || *d >= 9223372036854775808.0) return false;
        out = static_cast<std::int64_t>(*d);
        return true;
    }
    return false;
}

bool ValueCallArgs::ReadNumber(std::size_t index, double& out) const {
    const Value* v = At(index);
    if (!v || !v->IsNumeric()) return false;
    out = v->AsNumber();
    return true;
}

bool ValueCallArgs::ReadText(std::size_t index, std::string_view& out) const {
    const Value* v = At(index);
    const std::string* text = v ? v->Get<std::string>() : nullptr;
    if (!text) return false;
    // The view points into the value's own string and is valid as long as that string is.
    out = *text;
    return true;
}

bool ValueCallArgs::ReadObject(std::size_t index, Object*& out) const {
    const Value* v = At(index);
    if (!v) return false;
    // A nil that was passed succeeds as a null object, whereas a missing argument has already
    // failed above.
    if (v->IsNil()) {
        out = nullptr;
        return true;
    }
    if (!v->Is(ValueKind::Object)) return false;
    out = v->AsObject();
    return true;
}

bool ValueCallArgs::ReadValue(std::size_t index, Value& out) const {
    const Value* v = At(index);
    if (!v) return false;
    out = *v;
    return true;
}

}  // namespace engine
