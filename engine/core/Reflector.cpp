#include "engine/core/Reflector.h"

#include <cxxabi.h>

#include <cmath>
#include <cstdlib>

#include <nlohmann/json.hpp>

#include "engine/log/Log.h"

namespace engine {
namespace {

using nlohmann::json;

struct Registry {
    std::map<std::string, std::unique_ptr<TypeInfo>, std::less<>> byName;
    std::map<std::type_index, const TypeInfo*> byType;
};

Registry& GetRegistry() {
    static Registry registry;
    return registry;
}

const char* KindLabel(FieldKind kind) {
    switch (kind) {
        case FieldKind::Bool: return "bool";
        case FieldKind::Int32: return "int32";
        case FieldKind::Int64: return "int64";
        case FieldKind::Float: return "float";
        case FieldKind::Double: return "double";
        case FieldKind::String: return "text";
        case FieldKind::Enum: return "enum (integer)";
        case FieldKind::Vector2: return "Vector2";
        case FieldKind::Vector3: return "Vector3";
        case FieldKind::Vector4: return "Vector4";
        case FieldKind::Color: return "Color";
        case FieldKind::ObjectRef: return "Ref<SceneObject>";
        case FieldKind::ComponentRef: return "Ref<component>";
        case FieldKind::List: return "list";
    }
    return "?";
}

std::string DescribeJson(const json& j) {
    switch (j.type()) {
        case json::value_t::null: return "null";
        case json::value_t::boolean: return "bool";
        case json::value_t::number_integer:
        case json::value_t::number_unsigned: return "integer " + j.dump();
        case json::value_t::number_float: return "number " + j.dump();
        case json::value_t::string: {
            std::string text = j.get<std::string>();
            if (text.size() > 40) text = text.substr(0, 40) + "...";
            return "text \"" + text + "\"";
        }
        case json::value_t::array: return "an array of " + std::to_string(j.size());
        case json::value_t::object: return "an object";
        default: return "an unsupported value";
    }
}

bool Fail(std::string& error, const FieldType& type, const json& j) {
    error = "expected " + type.Describe() + ", got " + DescribeJson(j);
    return false;
}

// [x, y, ...] or {"x": ..., "y": ...}; `optionalLast` lets a colour omit "a".
bool ReadFloats(const json& j, const char* const* keys, std::size_t count, bool optionalLast, float* out) {
    if (j.is_array()) {
        if (j.size() != count && !(optionalLast && j.size() == count - 1)) return false;
        for (std::size_t i = 0; i < j.size(); ++i) {
            if (!j[i].is_number()) return false;
            out[i] = j[i].get<float>();
        }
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
            if (!it->is_number()) return false;
            out[i] = it->get<float>();
            ++found;
        }
        return found == j.size();  // no unknown keys
    }
    return false;
}

}  // namespace

std::string FieldType::Describe() const {
    switch (kind) {
        case FieldKind::ComponentRef: return "Ref<" + reflect::TypeDisplayName(refType) + ">";
        case FieldKind::List: return "list<" + (element ? element->Describe() : std::string("?")) + ">";
        default: return KindLabel(kind);
    }
}

const char* FieldValue::KindName() const {
    switch (value.index()) {
        case 0: return "nothing";
        case 1: return "bool";
        case 2: return "integer";
        case 3: return "number";
        case 4: return "text";
        case 5: return "Vector2";
        case 6: return "Vector3";
        case 7: return "Vector4";
        case 8: return "Color";
        case 9: return "object";
        case 10: return "list";
    }
    return "?";
}

namespace reflect {

std::string TypeDisplayName(std::type_index type) {
    if (const TypeInfo* info = TypeRegistry::Find(type)) return info->Name();
    int status = 0;
    char* demangled = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    std::string name = status == 0 && demangled ? demangled : type.name();
    std::free(demangled);
    if (name.rfind("engine::", 0) == 0) name = name.substr(8);
    return name;
}

bool FitsInt(const FieldValue& value, std::int64_t min, std::int64_t max, std::int64_t& out) {
    if (const auto* i = value.Get<std::int64_t>()) {
        if (*i < min || *i > max) return false;
        out = *i;
        return true;
    }
    // Scripts hand numbers over as doubles; whole ones are fine.
    if (const auto* d = value.Get<double>()) {
        if (!std::isfinite(*d) || std::trunc(*d) != *d) return false;
        if (*d < static_cast<double>(min) || *d > static_cast<double>(max)) return false;
        out = static_cast<std::int64_t>(*d);
        return out >= min && out <= max;
    }
    return false;
}

bool AsDouble(const FieldValue& value, double& out) {
    if (const auto* d = value.Get<double>()) {
        out = *d;
        return true;
    }
    if (const auto* i = value.Get<std::int64_t>()) {
        out = static_cast<double>(*i);
        return true;
    }
    return false;
}

std::string Mismatch(const FieldType& type, const FieldValue& value) {
    if (value.Is<std::int64_t>() && (type.kind == FieldKind::Int32 || type.kind == FieldKind::Enum)) {
        return "value " + std::to_string(*value.Get<std::int64_t>()) + " is out of range for " + type.Describe();
    }
    if (const auto* object = value.Get<Object*>(); object && *object) {
        return "expected " + type.Describe() + ", got " + TypeDisplayName(typeid(**object)) + " \"" +
               (*object)->Name() + "\"";
    }
    return std::string("expected ") + type.Describe() + ", got " + value.KindName();
}

bool AcceptsThrown(const TypeInfo& type, bool (*catcher)(void (*thrower)())) {
    return type.m_thrower && catcher(type.m_thrower);
}

void DuplicateField(const std::string& name) {
    Log::Error("[Reflector] field \"" + name + "\" is declared twice; the second declaration is ignored");
}

}  // namespace reflect

const FieldInfo* TypeInfo::FindField(std::string_view name) const {
    for (const FieldInfo& field : m_fields) {
        if (field.name == name) return &field;
    }
    return nullptr;
}

const TypeInfo& TypeRegistry::Add(std::unique_ptr<TypeInfo> info) {
    auto& registry = GetRegistry();
    if (const auto it = registry.byName.find(info->Name()); it != registry.byName.end()) {
        if (it->second->Type() != info->Type()) {
            Log::Error("[TypeRegistry] \"" + info->Name() + "\" is already registered for another type");
        }
        return *it->second;
    }
    const TypeInfo& added = *info;
    registry.byType.emplace(added.Type(), &added);  // the first name of a type stays its name
    registry.byName.emplace(added.Name(), std::move(info));
    return added;
}

const TypeInfo* TypeRegistry::Find(std::string_view name) {
    auto& registry = GetRegistry();
    const auto it = registry.byName.find(name);
    return it == registry.byName.end() ? nullptr : it->second.get();
}

const TypeInfo* TypeRegistry::Find(std::type_index type) {
    auto& registry = GetRegistry();
    const auto it = registry.byType.find(type);
    return it == registry.byType.end() ? nullptr : it->second;
}

std::vector<const TypeInfo*> TypeRegistry::All() {
    std::vector<const TypeInfo*> all;
    for (const auto& [name, info] : GetRegistry().byName) all.push_back(info.get());
    return all;
}

bool FieldValueFromJson(const FieldType& type, const json& j, const JsonRefResolver& resolveRef, FieldValue& out,
                        std::string& error) {
    switch (type.kind) {
        case FieldKind::Bool:
            if (!j.is_boolean()) return Fail(error, type, j);
            out = j.get<bool>();
            return true;
        case FieldKind::Int32:
        case FieldKind::Int64:
        case FieldKind::Enum: {
            std::int64_t v = 0;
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
                v = static_cast<std::int64_t>(j.get<double>());
            } else {
                return Fail(error, type, j);
            }
            if (v < type.intMin || v > type.intMax) {
                error = "value " + j.dump() + " is out of range for " + type.Describe();
                return false;
            }
            out = v;
            return true;
        }
        case FieldKind::Float:
        case FieldKind::Double:
            if (!j.is_number()) return Fail(error, type, j);
            out = j.get<double>();
            return true;
        case FieldKind::String:
            if (!j.is_string()) return Fail(error, type, j);
            out = j.get<std::string>();
            return true;
        case FieldKind::Vector2: {
            static constexpr const char* keys[] = {"x", "y"};
            float f[2] = {};
            if (!ReadFloats(j, keys, 2, false, f)) return Fail(error, type, j);
            out = Vector2(f[0], f[1]);
            return true;
        }
        case FieldKind::Vector3: {
            static constexpr const char* keys[] = {"x", "y", "z"};
            float f[3] = {};
            if (!ReadFloats(j, keys, 3, false, f)) return Fail(error, type, j);
            out = Vector3(f[0], f[1], f[2]);
            return true;
        }
        case FieldKind::Vector4: {
            static constexpr const char* keys[] = {"x", "y", "z", "w"};
            float f[4] = {};
            if (!ReadFloats(j, keys, 4, false, f)) return Fail(error, type, j);
            out = Vector4(f[0], f[1], f[2], f[3]);
            return true;
        }
        case FieldKind::Color: {
            static constexpr const char* keys[] = {"r", "g", "b", "a"};
            float f[4] = {0, 0, 0, 1};
            if (!ReadFloats(j, keys, 4, true, f)) return Fail(error, type, j);
            out = Color(f[0], f[1], f[2], f[3]);
            return true;
        }
        case FieldKind::ObjectRef:
        case FieldKind::ComponentRef: {
            if (j.is_null()) {
                out = static_cast<Object*>(nullptr);
                return true;
            }
            if (!j.is_object() || !j.contains("ref")) {
                error = "expected " + type.Describe() + " as {\"ref\": \"Name\"} or null, got " + DescribeJson(j);
                return false;
            }
            if (!resolveRef) {
                error = "references cannot be used here";
                return false;
            }
            Object* object = nullptr;
            if (!resolveRef(j, type, object, error)) return false;
            out = object;
            return true;
        }
        case FieldKind::List: {
            if (!j.is_array() || !type.element) return Fail(error, type, j);
            FieldValue::List list;
            list.reserve(j.size());
            for (std::size_t i = 0; i < j.size(); ++i) {
                FieldValue item;
                if (!FieldValueFromJson(*type.element, j[i], resolveRef, item, error)) {
                    error = "item " + std::to_string(i) + ": " + error;
                    return false;
                }
                list.push_back(std::move(item));
            }
            out = std::move(list);
            return true;
        }
    }
    error = "unsupported field type";
    return false;
}

}  // namespace engine
