#pragma once
// The text argument of an SDK callback, when it carries a JSON object
// ({"adType":2724,"adId":"x"}): read into a value record (objects as records,
// arrays as lists, whole numbers as integers). An empty text, a text that is
// not JSON, or JSON that is not an object is refused with the reason, so the
// receiver can log it and ignore the callback.

#include <optional>
#include <string>
#include <string_view>

#include "engine/core/Value.h"

namespace engine {

std::optional<Value::Record> ParseSdkPayload(std::string_view text, std::string& error);

}  // namespace engine
