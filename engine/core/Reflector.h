#pragma once
// Reflection of component fields. Each component type declares its fields
// once, in a static Reflect function:
//
//     static void Reflect(engine::Reflector<MainAppLoadingPage>& r) {
//         r.Field("_loading", &MainAppLoadingPage::_loading, engine::Access::Template);
//     }
//
// and is registered by name with the type registry:
//
//     engine::TypeRegistry::Register<MainAppLoadingPage>("MainAppLoadingPage");
//
// The registry can then add the component to a scene object by name and
// read or write its fields through type-erased accessors (FieldValue). The
// object-template loader sets Template fields from JSON; the Lua binding
// reads ScriptRead fields and writes ScriptWrite ones.
//
// Field types: bool, int32, int64, float, double, std::string, enums (as
// integers), Vector2/3/4, Color, Ref<SceneObject>, Ref<component type>, and
// std::vector of any of these.

#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeindex>
#include <typeinfo>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "engine/core/Behaviour.h"
#include "engine/core/Component.h"
#include "engine/core/Object.h"
#include "engine/core/Ref.h"
#include "engine/core/SceneObject.h"
#include "engine/math/Color.h"
#include "engine/math/Vector2.h"
#include "engine/math/Vector3.h"
#include "engine/math/Vector4.h"

namespace engine {

// Who may touch a field.
enum class Access : std::uint8_t {
    None = 0,
    Template = 1,     // set by object templates
    ScriptRead = 2,   // read by scripts
    ScriptWrite = 4,  // assigned by scripts
    Script = ScriptRead | ScriptWrite,
    All = Template | ScriptRead | ScriptWrite,
};

constexpr Access operator|(Access a, Access b) {
    return static_cast<Access>(static_cast<std::uint8_t>(a) | static_cast<std::uint8_t>(b));
}
constexpr Access operator&(Access a, Access b) {
    return static_cast<Access>(static_cast<std::uint8_t>(a) & static_cast<std::uint8_t>(b));
}
// Whether `flags` includes every flag of `wanted`.
constexpr bool HasAccess(Access flags, Access wanted) { return (flags & wanted) == wanted && wanted != Access::None; }

enum class FieldKind {
    Bool,
    Int32,
    Int64,
    Float,
    Double,
    String,
    Enum,
    Vector2,
    Vector3,
    Vector4,
    Color,
    ObjectRef,     // Ref<SceneObject>
    ComponentRef,  // Ref<some component type>
    List,          // std::vector<element>
};

class TypeInfo;

struct FieldType {
    FieldKind kind = FieldKind::Bool;
    // List: the element type.
    std::shared_ptr<const FieldType> element;
    // ComponentRef: the C++ component type the reference holds.
    std::type_index refType = typeid(void);
    // ComponentRef: whether a component of `type` can be held.
    bool (*acceptsComponent)(const TypeInfo& type) = nullptr;
    // Int32, Int64, Enum: the values that fit.
    std::int64_t intMin = 0;
    std::int64_t intMax = 0;

    FieldType() = default;
    explicit FieldType(FieldKind k) : kind(k) {}

    // "int32", "Ref<SceneObject>", "Ref<LuaFramework.LuaBehaviour>", "list<float>".
    std::string Describe() const;
};

// A field value outside its component. Integers and enums are int64,
// floating point values double, references the object (nullptr for none).
struct FieldValue {
    using List = std::vector<FieldValue>;
    using Storage = std::variant<std::monostate, bool, std::int64_t, double, std::string, Vector2, Vector3, Vector4,
                                 Color, Object*, List>;

    Storage value;

    FieldValue() = default;
    template <typename V, typename = std::enable_if_t<std::is_constructible_v<Storage, V&&> &&
                                                      !std::is_same_v<std::decay_t<V>, FieldValue>>>
    FieldValue(V&& v) : value(std::forward<V>(v)) {}

    template <typename V>
    bool Is() const {
        return std::holds_alternative<V>(value);
    }
    template <typename V>
    const V* Get() const {
        return std::get_if<V>(&value);
    }
    // "bool", "integer", "number", "text", "Vector3", "object", "list"... for messages.
    const char* KindName() const;
};

// One reflected field. The accessors take a pointer to the reflected type.
struct FieldInfo {
    std::string name;
    FieldType type;
    Access access = Access::None;
    std::function<FieldValue(const void* object)> get;
    // False (with a reason) when the value does not fit the field.
    std::function<bool(void* object, const FieldValue& value, std::string& error)> set;
};

namespace reflect {

std::string TypeDisplayName(std::type_index type);
bool FitsInt(const FieldValue& value, std::int64_t min, std::int64_t max, std::int64_t& out);
bool AsDouble(const FieldValue& value, double& out);
std::string Mismatch(const FieldType& type, const FieldValue& value);

template <typename T>
struct IsVector : std::false_type {};
template <typename E, typename A>
struct IsVector<std::vector<E, A>> : std::true_type {};

template <typename T>
struct IsRef : std::false_type {};
template <typename U>
struct IsRef<Ref<U>> : std::true_type {};

// Conversion between a C++ field type and FieldValue.
template <typename M, typename = void>
struct FieldTraits {
    static_assert(sizeof(M) == 0, "this field type cannot be reflected");
};

template <>
struct FieldTraits<bool> {
    static FieldType Type() { return FieldType(FieldKind::Bool); }
    static FieldValue ToValue(bool v) { return v; }
    static bool FromValue(const FieldValue& value, bool& out, std::string& error) {
        if (const bool* b = value.Get<bool>()) {
            out = *b;
            return true;
        }
        error = Mismatch(Type(), value);
        return false;
    }
};

template <typename M>
FieldType IntegerType(FieldKind kind) {
    FieldType type(kind);
    type.intMin = static_cast<std::int64_t>(std::numeric_limits<M>::min());
    type.intMax = static_cast<std::int64_t>(std::numeric_limits<M>::max());
    return type;
}

template <typename M, FieldKind K>
struct IntegerTraits {
    static FieldType Type() { return IntegerType<M>(K); }
    static FieldValue ToValue(M v) { return static_cast<std::int64_t>(v); }
    static bool FromValue(const FieldValue& value, M& out, std::string& error) {
        std::int64_t v = 0;
        if (!FitsInt(value, std::numeric_limits<M>::min(), std::numeric_limits<M>::max(), v)) {
            error = Mismatch(Type(), value);
            return false;
        }
        out = static_cast<M>(v);
        return true;
    }
};
template <>
struct FieldTraits<std::int32_t> : IntegerTraits<std::int32_t, FieldKind::Int32> {};
template <>
struct FieldTraits<std::int64_t> : IntegerTraits<std::int64_t, FieldKind::Int64> {};

template <typename M>
struct FieldTraits<M, std::enable_if_t<std::is_enum_v<M>>> {
    using Under = std::underlying_type_t<M>;
    static_assert(sizeof(Under) < 8 || std::is_signed_v<Under>, "enum values must fit in int64");
    static FieldType Type() { return IntegerType<Under>(FieldKind::Enum); }
    static FieldValue ToValue(M v) { return static_cast<std::int64_t>(static_cast<Under>(v)); }
    static bool FromValue(const FieldValue& value, M& out, std::string& error) {
        std::int64_t v = 0;
        if (!FitsInt(value, std::numeric_limits<Under>::min(), std::numeric_limits<Under>::max(), v)) {
            error = Mismatch(Type(), value);
            return false;
        }
        out = static_cast<M>(static_cast<Under>(v));
        return true;
    }
};

template <typename M, FieldKind K>
struct FloatingTraits {
    static FieldType Type() { return FieldType(K); }
    static FieldValue ToValue(M v) { return static_cast<double>(v); }
    static bool FromValue(const FieldValue& value, M& out, std::string& error) {
        double v = 0;
        if (!AsDouble(value, v)) {
            error = Mismatch(Type(), value);
            return false;
        }
        out = static_cast<M>(v);
        return true;
    }
};
template <>
struct FieldTraits<float> : FloatingTraits<float, FieldKind::Float> {};
template <>
struct FieldTraits<double> : FloatingTraits<double, FieldKind::Double> {};

// Types stored in FieldValue as they are.
template <typename M, FieldKind K>
struct DirectTraits {
    static FieldType Type() { return FieldType(K); }
    static FieldValue ToValue(const M& v) { return v; }
    static bool FromValue(const FieldValue& value, M& out, std::string& error) {
        if (const M* v = value.Get<M>()) {
            out = *v;
            return true;
        }
        error = Mismatch(Type(), value);
        return false;
    }
};
template <>
struct FieldTraits<std::string> : DirectTraits<std::string, FieldKind::String> {};
template <>
struct FieldTraits<Vector2> : DirectTraits<Vector2, FieldKind::Vector2> {};
template <>
struct FieldTraits<Vector3> : DirectTraits<Vector3, FieldKind::Vector3> {};
template <>
struct FieldTraits<Vector4> : DirectTraits<Vector4, FieldKind::Vector4> {};
template <>
struct FieldTraits<Color> : DirectTraits<Color, FieldKind::Color> {};

template <>
struct FieldTraits<Ref<SceneObject>> {
    static FieldType Type() { return FieldType(FieldKind::ObjectRef); }
    static FieldValue ToValue(const Ref<SceneObject>& v) { return static_cast<Object*>(v.Get()); }
    static bool FromValue(const FieldValue& value, Ref<SceneObject>& out, std::string& error) {
        Object* const* object = value.Get<Object*>();
        SceneObject* target = object && *object ? dynamic_cast<SceneObject*>(*object) : nullptr;
        if (!object || (*object && !target)) {
            error = Mismatch(Type(), value);
            return false;
        }
        out = Ref<SceneObject>(target);
        return true;
    }
};

bool AcceptsThrown(const TypeInfo& type, bool (*catcher)(void (*thrower)()));

template <typename U>
struct FieldTraits<Ref<U>, std::enable_if_t<std::is_base_of_v<Component, U>>> {
    static FieldType Type() {
        FieldType type(FieldKind::ComponentRef);
        type.refType = typeid(U);
        // A registered type is a U when a thrown pointer to it is caught as U*:
        // the language's own derived-to-base rule, with no instance at hand.
        type.acceptsComponent = [](const TypeInfo& info) {
            return AcceptsThrown(info, [](void (*thrower)()) {
                try {
                    thrower();
                } catch (U*) {
                    return true;
                } catch (...) {
                }
                return false;
            });
        };
        return type;
    }
    static FieldValue ToValue(const Ref<U>& v) { return static_cast<Object*>(v.Get()); }
    static bool FromValue(const FieldValue& value, Ref<U>& out, std::string& error) {
        Object* const* object = value.Get<Object*>();
        U* target = object && *object ? dynamic_cast<U*>(*object) : nullptr;
        if (!object || (*object && !target)) {
            error = Mismatch(Type(), value);
            return false;
        }
        out = Ref<U>(target);
        return true;
    }
};

template <typename E, typename A>
struct FieldTraits<std::vector<E, A>> {
    static FieldType Type() {
        FieldType type(FieldKind::List);
        type.element = std::make_shared<FieldType>(FieldTraits<E>::Type());
        return type;
    }
    static FieldValue ToValue(const std::vector<E, A>& v) {
        FieldValue::List list;
        list.reserve(v.size());
        for (const auto& e : v) list.push_back(FieldTraits<E>::ToValue(e));
        return list;
    }
    static bool FromValue(const FieldValue& value, std::vector<E, A>& out, std::string& error) {
        const FieldValue::List* list = value.Get<FieldValue::List>();
        if (!list) {
            error = Mismatch(Type(), value);
            return false;
        }
        std::vector<E, A> result;
        result.reserve(list->size());
        for (std::size_t i = 0; i < list->size(); ++i) {
            E e{};
            if (!FieldTraits<E>::FromValue((*list)[i], e, error)) {
                error = "item " + std::to_string(i) + ": " + error;
                return false;
            }
            result.push_back(std::move(e));
        }
        out = std::move(result);
        return true;
    }
};

}  // namespace reflect

// Collects the field table of T (see the top of this file).
template <typename T>
class Reflector {
public:
    // `member` may belong to T or to one of its bases.
    template <typename M, typename C>
    Reflector& Field(std::string name, M C::*member, Access access) {
        static_assert(std::is_base_of_v<C, T>, "the member must belong to the reflected type or a base");
        using Traits = reflect::FieldTraits<std::remove_cv_t<M>>;
        FieldInfo info;
        info.name = std::move(name);
        info.type = Traits::Type();
        info.access = access;
        info.get = [member](const void* object) {
            const C& self = *static_cast<const T*>(object);
            return Traits::ToValue(self.*member);
        };
        info.set = [member](void* object, const FieldValue& value, std::string& error) {
            C& self = *static_cast<T*>(object);
            return Traits::FromValue(value, self.*member, error);
        };
        Add(std::move(info));
        return *this;
    }

    // A value reached through accessors (`SetEnabled(bool)` behind `Enabled()`).
    template <typename R, typename C, typename A>
    Reflector& Property(std::string name, R (C::*getter)() const, void (C::*setter)(A), Access access) {
        static_assert(std::is_same_v<std::remove_cvref_t<R>, std::remove_cvref_t<A>>,
                      "getter and setter must agree on the type");
        using M = std::remove_cvref_t<R>;
        using Traits = reflect::FieldTraits<M>;
        FieldInfo info = ReadOnly(std::move(name), getter, access);
        info.access = access;
        info.set = [setter](void* object, const FieldValue& value, std::string& error) {
            M converted{};
            if (!Traits::FromValue(value, converted, error)) return false;
            C& self = *static_cast<T*>(object);
            (self.*setter)(std::move(converted));
            return true;
        };
        Add(std::move(info));
        return *this;
    }

    // A read-only value: neither templates nor scripts can write it.
    template <typename R, typename C>
    Reflector& Property(std::string name, R (C::*getter)() const, Access access) {
        Add(ReadOnly(std::move(name), getter, access));
        return *this;
    }

    // Takes over the fields that a base class declares in its own Reflect.
    template <typename Base>
    Reflector& Inherit() {
        static_assert(std::is_base_of_v<Base, T>, "Inherit needs a base class");
        Reflector<Base> base;
        Base::Reflect(base);
        for (FieldInfo& field : base.TakeFields()) {
            FieldInfo adapted = field;
            adapted.get = [get = field.get](const void* object) {
                return get(static_cast<const Base*>(static_cast<const T*>(object)));
            };
            adapted.set = [set = field.set](void* object, const FieldValue& value, std::string& error) {
                return set(static_cast<Base*>(static_cast<T*>(object)), value, error);
            };
            Add(std::move(adapted));
        }
        return *this;
    }

    const std::vector<FieldInfo>& Fields() const { return m_fields; }
    std::vector<FieldInfo> TakeFields() { return std::move(m_fields); }

private:
    template <typename R, typename C>
    static FieldInfo ReadOnly(std::string name, R (C::*getter)() const, Access access) {
        static_assert(std::is_base_of_v<C, T>, "the accessors must belong to the reflected type or a base");
        using Traits = reflect::FieldTraits<std::remove_cvref_t<R>>;
        FieldInfo info;
        info.name = std::move(name);
        info.type = Traits::Type();
        info.access = access & Access::ScriptRead;
        info.get = [getter](const void* object) {
            const C& self = *static_cast<const T*>(object);
            return Traits::ToValue((self.*getter)());
        };
        info.set = [](void*, const FieldValue&, std::string& error) {
            error = "read-only";
            return false;
        };
        return info;
    }

    void Add(FieldInfo info);
    std::vector<FieldInfo> m_fields;
};

namespace reflect {
void DuplicateField(const std::string& name);
}

template <typename T>
void Reflector<T>::Add(FieldInfo info) {
    for (const FieldInfo& existing : m_fields) {
        if (existing.name == info.name) {
            reflect::DuplicateField(info.name);
            return;
        }
    }
    m_fields.push_back(std::move(info));
}

// A registered component type: its name, fields and how to create it.
class TypeInfo {
public:
    const std::string& Name() const { return m_name; }
    std::type_index Type() const { return m_type; }
    const std::vector<FieldInfo>& Fields() const { return m_fields; }
    const FieldInfo* FindField(std::string_view name) const;
    // Whether it has an enabled flag (a Behaviour).
    bool IsBehaviour() const { return m_isBehaviour; }
    // Whether it replaces the object's Transform when added.
    bool IsTransform() const { return m_isTransform; }

    // Whether AddTo can create it (not for abstract or argument-taking types).
    bool CanAdd() const { return static_cast<bool>(m_add); }
    // Adds the component to `object` (its lifecycle runs as for AddComponent).
    Component& AddTo(SceneObject& object) const { return m_add(object); }
    // Whether `component` is of this type (or derived from it).
    bool Matches(const Component& component) const { return m_matches(component); }

    FieldValue GetField(const Component& component, const FieldInfo& field) const {
        return field.get(m_cast(const_cast<Component*>(&component)));
    }
    bool SetField(Component& component, const FieldInfo& field, const FieldValue& value, std::string& error) const {
        return field.set(m_cast(&component), value, error);
    }

private:
    friend class TypeRegistry;
    friend bool reflect::AcceptsThrown(const TypeInfo&, bool (*)(void (*)()));

    std::string m_name;
    std::type_index m_type = typeid(void);
    std::vector<FieldInfo> m_fields;
    bool m_isBehaviour = false;
    bool m_isTransform = false;
    std::function<Component&(SceneObject&)> m_add;
    bool (*m_matches)(const Component&) = nullptr;
    void* (*m_cast)(Component*) = nullptr;
    void (*m_thrower)() = nullptr;  // throws a null T*
};

class TypeRegistry {
public:
    // Registers T under `name` (calls T::Reflect when T has one). Registering
    // the same type and name again does nothing; a name already taken by
    // another type is refused with an error and returns the existing entry.
    template <typename T>
    static const TypeInfo& Register(std::string name) {
        static_assert(std::is_base_of_v<Component, T>, "only component types are registered");
        auto info = std::make_unique<TypeInfo>();
        info->m_name = std::move(name);
        info->m_type = typeid(T);
        if constexpr (requires(Reflector<T>& r) { T::Reflect(r); }) {
            Reflector<T> reflector;
            T::Reflect(reflector);
            info->m_fields = reflector.TakeFields();
        }
        info->m_isBehaviour = std::is_base_of_v<Behaviour, T>;
        info->m_isTransform = std::is_base_of_v<Transform, T>;
        if constexpr (std::is_default_constructible_v<T> && !std::is_abstract_v<T>) {
            info->m_add = [](SceneObject& object) -> Component& { return object.AddComponent<T>(); };
        }
        info->m_matches = [](const Component& c) { return dynamic_cast<const T*>(&c) != nullptr; };
        info->m_cast = [](Component* c) -> void* { return static_cast<T*>(c); };
        info->m_thrower = [] { throw static_cast<T*>(nullptr); };
        return Add(std::move(info));
    }

    static const TypeInfo* Find(std::string_view name);
    static const TypeInfo* Find(std::type_index type);
    template <typename T>
    static const TypeInfo* Find() {
        return Find(typeid(T));
    }
    static std::vector<const TypeInfo*> All();

private:
    static const TypeInfo& Add(std::unique_ptr<TypeInfo> info);
};

// Resolves a reference written in JSON ({"ref": ...}) for a field of `type`
// (ObjectRef or ComponentRef). Sets `out` and returns true, or explains.
using JsonRefResolver =
    std::function<bool(const nlohmann::json& ref, const FieldType& type, Object*& out, std::string& error)>;

// Converts JSON to a value for a field of `type`: booleans, integers (a
// float with a fraction is refused), numbers, texts, vectors and colours
// as arrays ([x, y, z]) or objects ({"x": ...}; a colour's "a" defaults to
// 1), references as objects with "ref" (or null for none), lists as arrays.
// Returns false with a reason when the JSON does not fit.
bool FieldValueFromJson(const FieldType& type, const nlohmann::json& json, const JsonRefResolver& resolveRef,
                        FieldValue& out, std::string& error);

}  // namespace engine
