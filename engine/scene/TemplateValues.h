#pragma once
// Reading the JSON of an object template into values for reflected members.
//
// Booleans, integers (a float with a fraction is refused), numbers (a float
// member refuses a number it cannot hold, such as 1e39), texts, enumeration
// values (integers or value names), vectors and colours as arrays ([x, y, z])
// or objects ({"x": ...}; a colour's "a" defaults to 1), lists as arrays,
// byte arrays as arrays of 0..255, records and maps as objects, object
// references as {"ref": ...} (or null for none), assets as {"asset": ...}.
// Any other JSON is refused with a reason.
//
// Object references cannot be resolved while parsing (the objects do not
// exist yet): at an object position the value holds the index of its target
// in the template's own table, and ResolveObjects swaps the objects in when
// they are created.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "engine/core/TypeInfo.h"
#include "engine/core/Value.h"

namespace engine {

// Finds the asset a template names ({"asset": "name"}); nullptr with a
// reason when there is none.
using AssetResolver = std::function<std::shared_ptr<Asset>(std::string_view name, std::string& error)>;

struct TemplateRefs {
    // {"ref": ...} at an object position: the target's index, or a reason.
    std::function<bool(const nlohmann::json& ref, const TypeDesc& type, std::int64_t& target, std::string& error)> object;
    AssetResolver asset;
};

// Converts `json` for a member of `type`; false with a reason.
bool ValueFromJson(const TypeDesc& type, const nlohmann::json& json, const TemplateRefs& refs, Value& out,
                   std::string& error);

// Whether values of `type` can hold object references (and so need
// ResolveObjects).
bool HoldsObjects(const TypeDesc& type);

// Replaces each target index at an object position by `object(index)`.
void ResolveObjects(const TypeDesc& type, Value& value, const std::function<Object*(std::int64_t)>& object);

}  // namespace engine
