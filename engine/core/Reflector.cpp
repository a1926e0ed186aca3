/*
 * Keeps the process-wide table of reflected types and answers lookups by name, by C++ type and by
 * live object. A registration first asks Existing whether the name is taken, fills a TypeInfo with
 * the help of TypeBuilder, hands it to Add and then ties nested types to it with Link. Lookups go
 * through CoreRegistry, which brings in the core types on first use. The detail helpers turn
 * dynamic values into whole numbers, enum values and records, and word the errors when a value
 * does not fit.
 */
#include "engine/core/Reflector.h"

#include <cmath>
#include <limits>
#include <map>
#include <stdexcept>

#include "engine/log/Log.h"
#include "engine/log/ModuleLog.h"

namespace engine {

namespace detail {
// Registers Object, SceneObject, Component, Behaviour, Transform and Asset
// (CoreReflection.cpp); every registry lookup makes sure they are there.
void RegisterCoreTypes();
}  // namespace detail

namespace {

// byName owns the entries; the other two maps only point to them. No entry is erased here, so a
// TypeInfo pointer stays good for as long as the registry exists.
struct Registry {
    std::map<std::string, std::unique_ptr<TypeInfo>, std::less<>> byName;
    std::map<std::type_index, const TypeInfo*> byType;
    // Dynamic classes that are not registered themselves, by their nearest
    // registered class; emptied whenever a type is added.
    std::map<std::type_index, const TypeInfo*> nearest;
};

Registry& GetRegistry() {
    static Registry registry;
    return registry;
}

Registry& CoreRegistry() {
    static bool registering = false;
    static bool done = false;
    // Registering a type calls Existing, which comes back here. The registering flag lets those
    // nested calls through to the half-filled registry instead of starting the core registration
    // again.
    if (!done && !registering) {
        registering = true;
        detail::RegisterCoreTypes();
        done = true;
    }
    return GetRegistry();
}

}  // namespace

namespace detail {

std::string DescribeObject(const Object& object) {
    // Looks up the exact dynamic class, unlike TypeRegistry::Of, so an unregistered subclass is
    // described as "object".
    const TypeInfo* info = TypeRegistry::Find(typeid(object));
    const std::string type = info ? info->Name() : std::string("object");
    // Components are known by the object they are on.
    if (const auto* component = dynamic_cast<const Component*>(&object)) {
        return type + " on \"" + component->GetSceneObject().Name() + "\"";
    }
    return type + " \"" + object.Name() + "\"";
}

std::string Mismatch(const TypeDesc& type, const Value& value) {
    if (const Object* object = value.AsObject()) return "expected " + type.Describe() + ", got " + DescribeObject(*object);
    if (value.Is(ValueKind::Object)) return "expected " + type.Describe() + ", got a destroyed object";
    return std::string("expected ") + type.Describe() + ", got " + value.KindName();
}

std::string Mismatch(const TypeDesc& type, const CallArgs& args, std::size_t index) {
    // Tested first, so that KindAt is asked only about arguments that were passed.
    if (index >= args.Count()) return "expected " + type.Describe() + ", got nothing";
    Object* object = nullptr;
    if (args.KindAt(index) == ValueKind::Object && args.ReadObject(index, object) && object) {
        return "expected " + type.Describe() + ", got " + DescribeObject(*object);
    }
    return std::string("expected ") + type.Describe() + ", got " + KindName(args.KindAt(index));
}

// The descriptor comes as a function, so it is built only once an argument has been refused.
void Refuse(TypeDesc (*desc)(), const CallArgs& args, std::size_t index, std::string& error) {
    error = Mismatch(desc(), args, index);
}

std::string OutOfRange(const TypeDesc& type, const std::string& valueText) {
    return "value " + valueText + " is out of range for " + type.Describe();
}

std::string DescribeException(std::exception_ptr exception) {
    if (!exception) return "threw a foreign exception";
    try {
        // Rethrowing is the standard way to look inside an exception_ptr; both handlers below turn
        // the result into text, so nothing escapes.
        std::rethrow_exception(exception);
    } catch (const std::exception& e) {
        return std::string("threw: ") + e.what();
    } catch (...) {
        return "threw an exception";
    }
}

const TypeInfo* FindType(std::type_index type) { return TypeRegistry::Find(type); }

void ReportCallbackResult(const std::string& error) {
    ModuleLog::Error("a dynamic listener returned a value that does not fit: " + error);
}

bool WholeNumber(const Value& v, std::int64_t& out) {
    if (const auto* i = v.Get<std::int64_t>()) {
        out = *i;
        return true;
    }
    // Scripts hand numbers over as doubles; whole ones are fine.
    if (const auto* d = v.Get<double>()) {
        // Infinity equals its own trunc, so isfinite has to rule it out. After that 3.0 passes and
        // 3.5 is refused.
        if (!std::isfinite(*d) || std::trunc(*d) != *d) return false;
        // The bounds are -2^63 and 2^63, both exact as doubles. The upper one is excluded because
        // int64_t ends at 2^63 - 1, and casting a double outside the range is undefined.
        if (*d < -9223372036854775808.0 || *d >= 9223372036854775808.0) return false;
        out = static_cast<std::int64_t>(*d);
        return true;
    }
    return false;
}

bool EnumFromName(const TypeDesc& desc, std::string_view name, std::int64_t& out, std::string& error) {
    const TypeInfo* info = desc.Info();
    const EnumValue* value = info ? info->FindEnumValue(name) : nullptr;
    if (!value) {
        error = "\"" + std::string(name) + "\" is not a value of " + desc.Describe();
        return false;
    }
    out = value->value;
    return true;
}

// `out` must point to an object of the class that `type` names, since the untyped pointer carries
// nothing to check it against.
bool RecordFromValue(std::type_index type, const Value& v, void* out, std::string& error) {
    const TypeInfo* info = TypeRegistry::Find(type);
    TypeDesc desc(TypeKind::Record);
    desc.type = type;
    if (!info) {
        error = desc.Describe() + " is not a registered record";
        return false;
    }
    const Value::Record* record = v.Get<Value::Record>();
    if (!record) {
        error = Mismatch(desc, v);
        return false;
    }
    return info->FromRecord(out, *record, error);
}

Value RecordToValue(std::type_index type, const void* self) {
    const TypeInfo* info = TypeRegistry::Find(type);
    return info ? Value(info->ToRecord(self)) : Value();
}

void TypeBuilder::AddField(TypeInfo& info, FieldInfo field) {
    // Only this type's own fields are compared, so a field may share its name with one in a base.
    for (const FieldInfo& existing : info.m_fields) {
        if (existing.name == field.name) {
            ModuleLog::Error(info.Name() + ": \"" + field.name +
                       "\" is declared twice; the second declaration is ignored");
            return;
        }
    }
    info.m_fields.push_back(std::move(field));
}

MethodInfo& TypeBuilder::MethodNamed(TypeInfo& info, std::string name, bool isStatic) {
    auto& methods = info.m_methods;
    for (MethodInfo& method : methods) {
        if (method.name == name) {
            // The entry keeps the isStatic of its first declaration; a mismatched overload is
            // logged and still joins it.
            if (method.isStatic != isStatic) {
                ModuleLog::Error(info.Name() + ": \"" + name + "\" mixes static and member overloads");
            }
            return method;
        }
    }
    MethodInfo& method = methods.emplace_back();
    method.name = std::move(name);
    method.isStatic = isStatic;
    method.owner = &info;
    return method;
}

}  // namespace detail

const TypeInfo* TypeRegistry::Existing(const std::string& name, std::type_index type) {
    // Going through CoreRegistry means the core types claim their names before the first outside
    // registration does.
    auto& registry = CoreRegistry();
    const auto it = registry.byName.find(name);
    if (it == registry.byName.end()) return nullptr;
    if (it->second->Type() != type) {
        ModuleLog::Error("type name \"" + name + "\" is already registered for another type");
    }
    return it->second.get();
}

const TypeInfo& TypeRegistry::Add(std::unique_ptr<TypeInfo> info) {
    auto& registry = GetRegistry();
    // Taken before the move below; the TypeInfo stays at the same heap address, so this reference
    // and the owner pointers in its members remain good.
    TypeInfo& added = *info;
    const bool first = registry.byType.emplace(added.Type(), &added).second;  // the first name of a type stays its name
    registry.byName.emplace(added.Name(), std::move(info));
    // Base links resolved once, so that walking a chain costs no lookups.
    if (added.m_baseType != typeid(void)) {
        if (const auto it = registry.byType.find(added.m_baseType); it != registry.byType.end()) added.m_base = it->second;
    }
    if (first) {
        // A base may be registered after its subclasses. If Derived came first, its m_base is
        // still null, and adding Base fills it in here.
        for (auto& [name, other] : registry.byName) {
            if (!other->m_base && other->m_baseType == added.Type()) other->m_base = &added;
        }
    }
    // The new type may be a closer match for a class whose answer is already cached.
    registry.nearest.clear();
    return added;
}

void TypeRegistry::Link(const TypeInfo& outer, const TypeInfo* inner) {
    // The first outer type wins, so an entry is listed under one declaring type even if it is
    // linked again.
    if (!inner || inner->m_declaringType) return;
    // The registry owns both entries.
    const_cast<TypeInfo*>(inner)->m_declaringType = &outer;
    const_cast<TypeInfo&>(outer).m_nested.push_back(inner);
}

const TypeInfo* TypeRegistry::Find(std::string_view name) {
    auto& registry = CoreRegistry();
    const auto it = registry.byName.find(name);
    return it == registry.byName.end() ? nullptr : it->second.get();
}

const TypeInfo* TypeRegistry::Find(std::type_index type) {
    auto& registry = CoreRegistry();
    const auto it = registry.byType.find(type);
    return it == registry.byType.end() ? nullptr : it->second;
}

const TypeInfo* TypeRegistry::Of(const Object& object) {
    auto& registry = CoreRegistry();
    const std::type_index type = typeid(object);
    if (const auto it = registry.byType.find(type); it != registry.byType.end()) return it->second;
    if (const auto it = registry.nearest.find(type); it != registry.nearest.end()) return it->second;
    const TypeInfo* best = nullptr;
    // Finds the most derived match whatever the name order. For an unregistered subclass of Camera
    // that meets Behaviour, Camera and Component in turn, best goes from Behaviour to Camera, then
    // stays, because Component is not a Camera.
    for (const auto& [name, info] : registry.byName) {
        if (!info->IsObject() || !info->Cast(const_cast<Object&>(object))) continue;
        if (!best || info->IsA(*best)) best = info.get();
    }
    // A null answer is kept too, so the walk is not repeated for this class until Add clears the
    // map.
    registry.nearest.emplace(type, best);
    return best;
}

std::vector<const TypeInfo*> TypeRegistry::All() {
    std::vector<const TypeInfo*> all;
    // Entries come out sorted by name, and a type registered under two names appears twice.
    for (const auto& [name, info] : CoreRegistry().byName) all.push_back(info.get());
    return all;
}

}  // namespace engine
