#pragma once
// Reflection: every class that templates or scripts reach (components,
// assets, plain records) declares itself once, in a static Reflect function
// or in a function given at registration:
//
//     static void Reflect(engine::Reflector<Camera>& r) {
//         r.Base<Behaviour>()
//             .Field("depth", &Camera::depth, Access::All)
//             .Property("orthographicSize", &Camera::OrthographicSize, &Camera::SetOrthographicSize, Access::All)
//             .Property("pixelWidth", &Camera::PixelWidth, Access::ScriptRead)   // getter only: read-only
//             .Method("Render", &Camera::Render)
//             .Method("Draw", engine::Overload<void(int)>(&Camera::Draw))     // one overload...
//             .Method("Draw", engine::Overload<void(int, int)>(&Camera::Draw))  // ...and another
//             .Method("ScreenToWorld", [](const Camera& c, Vector2 p) { return c.ScreenToWorldPoint({p.x, p.y, 0}); })
//             .StaticMethod("Main", &Camera::Main)
//             .Enum<CameraClearFlags>("ClearFlags", {{"Skybox", CameraClearFlags::Skybox}, ...});
//     }
//     engine::TypeRegistry::Register<Camera>("Camera");
//
// Each declaration records the member pointer in a compiled thunk (see
// TypeInfo.h): the template loader sets fields through it from values, and
// a script binding calls it over its own stack, one compiled call per
// member, with nothing boxed per call.
//
// Member types: bool, integers, float, double, std::string, enums (as
// integers, or their value names when registered), Vector2/3/4, Color,
// Ref<T> of any object type, std::shared_ptr<T> of an asset type, plain
// registered records, std::vector of any of these (std::vector<uint8_t> is a
// byte array), std::map / std::unordered_map from std::string, Value, and as
// fields also Slot<R(A...)> and Event<A...>. Parameters may also be T& / T*
// of object types, std::string_view and std::function<R(A...)>.
//
// A type that declares no Base<B>() gets the one whose Reflect it inherits,
// else the nearest engine class it derives from (Transform, Behaviour,
// Component, Asset, Object).

#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeindex>
#include <utility>
#include <vector>

#include "engine/core/Asset.h"
#include "engine/core/Behaviour.h"
#include "engine/core/Component.h"
#include "engine/core/Object.h"
#include "engine/core/SceneObject.h"
#include "engine/core/Transform.h"
#include "engine/core/TypeInfo.h"
#include "engine/core/detail/ReflectThunks.h"

namespace engine {

// Picks one function of an overload set: Overload<void(int)>(&T::Draw),
// Overload<float() const>(&T::Size), Overload<int(int)>(&Free).
template <typename Sig, typename C>
constexpr auto Overload(Sig C::*member) {
    return member;
}
template <typename Sig>
constexpr auto Overload(Sig* function) {
    return function;
}

class TypeRegistry;

template <typename T>
class Reflector {
public:
    // The registered base class, reached through the chain (its members are
    // not copied).
    template <typename B>
    Reflector& Base() {
        static_assert(std::is_base_of_v<B, T> && !std::is_same_v<B, T>, "Base<B> needs a base class of the type");
        m_info.m_baseType = typeid(B);
        m_info.m_toBase = [](void* p) -> void* { return static_cast<B*>(static_cast<T*>(p)); };
        return *this;
    }

    // A data member of T or of a base; const members are read-only.
    template <typename M, typename C>
    Reflector& Field(std::string name, M C::*member, Access access) {
        static_assert(!std::is_function_v<M>, "member functions are declared with Method or Property");
        static_assert(std::is_base_of_v<C, T>, "the member must belong to the type or a base");
        using Bare = std::remove_cv_t<M>;
        FieldInfo info;
        info.name = std::move(name);
        info.access = access;
        if constexpr (detail::IsSlot<Bare>::value || detail::IsEvent<Bare>::value) {
            info.type = detail::SignalDesc<Bare>();
            info.accessor = std::make_unique<detail::SignalAccessor<T, C, Bare>>(member);
            info.access = access & ~Access::Template;
        } else {
            info.type = detail::Traits<Bare>::Desc();
            info.accessor = std::make_unique<detail::DataAccessor<T, C, M>>(member);
            if constexpr (std::is_const_v<M>) info.access = access & Access::ScriptRead;
        }
        return Add(std::move(info));
    }

    // A value behind accessors: a getter `R Get() const` and a setter
    // `void Set(A)` of T or a base, or adapters taking the object first
    // (`R Get(const T&)`, `void Set(T&, A)`; captureless lambdas too).
    template <typename G, typename S>
    Reflector& Property(std::string name, G getter, S setter, Access access) {
        return AddProperty<true>(std::move(name), detail::AsFunction(getter), detail::AsFunction(setter), access);
    }
    // One accessor: a getter makes it read-only, a setter write-only.
    template <typename F>
    Reflector& Property(std::string name, F accessor, Access access) {
        auto f = detail::AsFunction(accessor);
        if constexpr (IsGetter<decltype(f), true>()) return AddProperty<true>(std::move(name), f, nullptr, access);
        else return AddProperty<true>(std::move(name), nullptr, f, access);
    }

    // A member function of T or a base, or an adapter taking the object
    // first (a captureless lambda too: defaults, renamed arguments).
    // Declaring a name again adds an overload (pick each with Overload<Sig>).
    template <typename F>
    Reflector& Method(std::string name, F method) {
        return AddOverload<true>(std::move(name), detail::AsFunction(method));
    }

    template <typename... A>
    Reflector& Constructor() {
        static_assert(std::is_base_of_v<Asset, T> || !std::is_base_of_v<Object, T>,
                      "only assets and plain records have constructors (components are added to objects)");
        static_assert(std::is_constructible_v<T, A...>, "no such constructor");
        MethodOverload overload;
        overload.params = {detail::Param<A>::Desc()...};
        overload.result = std::is_base_of_v<Asset, T> ? detail::ObjectDesc<T>(TypeKind::Asset)
                                                      : detail::ObjectDesc<T>(TypeKind::Record);
        overload.invoker = std::make_unique<detail::ConstructorInvoker<T, A...>>();
        m_info.m_constructors.name = "new";
        m_info.m_constructors.isStatic = true;
        m_info.m_constructors.owner = &m_info;
        m_info.m_constructors.overloads.push_back(std::move(overload));
        return *this;
    }

    template <typename M>
    Reflector& StaticField(std::string name, M* variable, Access access) {
        static_assert(!std::is_function_v<M>, "functions are declared with StaticMethod");
        FieldInfo info;
        info.name = std::move(name);
        info.type = detail::Traits<std::remove_cv_t<M>>::Desc();
        info.access = std::is_const_v<M> ? access & Access::ScriptRead : access;
        info.isStatic = true;
        info.accessor = std::make_unique<detail::DataAccessor<T, void, M>>(variable);
        return Add(std::move(info));
    }

    template <typename G, typename S>
    Reflector& StaticProperty(std::string name, G getter, S setter, Access access) {
        return AddProperty<false>(std::move(name), detail::AsFunction(getter), detail::AsFunction(setter), access);
    }
    template <typename F>
    Reflector& StaticProperty(std::string name, F accessor, Access access) {
        auto f = detail::AsFunction(accessor);
        if constexpr (IsGetter<decltype(f), false>()) return AddProperty<false>(std::move(name), f, nullptr, access);
        else return AddProperty<false>(std::move(name), nullptr, f, access);
    }

    template <typename F>
    Reflector& StaticMethod(std::string name, F function) {
        return AddOverload<false>(std::move(name), detail::AsFunction(function));
    }

    // An enumeration declared inside this type, registered as "Type.Name".
    template <typename E>
    Reflector& Enum(std::string name, std::initializer_list<std::pair<const char*, E>> values);

    // A class declared inside this type, registered as "Type.Name" (with its
    // own Reflect, or `reflect`).
    template <typename U>
    Reflector& Nested(std::string name, void (*reflect)(Reflector<U>&) = nullptr);

private:
    friend class TypeRegistry;
    explicit Reflector(TypeInfo& info) : m_info(info) {}

    template <typename F, bool WithSelf>
    static constexpr bool IsGetter() {
        using Shape = detail::CallShape<T, F, WithSelf>;
        return std::tuple_size_v<typename Shape::Args> == 0 && !std::is_void_v<typename Shape::Result>;
    }

    template <bool WithSelf, typename G, typename S>
    Reflector& AddProperty(std::string name, G getter, S setter, Access access) {
        FieldInfo info;
        info.name = std::move(name);
        info.isStatic = !WithSelf;
        info.isProperty = true;
        info.access = access;
        if constexpr (!std::is_null_pointer_v<G>) {
            static_assert(IsGetter<G, WithSelf>(), "a getter takes no argument and returns the value");
            info.type = detail::ResultDesc<typename detail::CallShape<T, G, WithSelf>::Result>();
        }
        if constexpr (!std::is_null_pointer_v<S>) {
            using Arg = detail::SetterArg<T, S, WithSelf>;
            static_assert(std::tuple_size_v<typename detail::CallShape<T, S, WithSelf>::Args> == 1,
                          "a setter takes the value");
            if constexpr (!std::is_null_pointer_v<G>) {
                static_assert(detail::kSameValue<typename detail::CallShape<T, G, WithSelf>::Result, Arg>,
                              "getter and setter must agree on the type");
            }
            info.type = detail::Param<Arg>::Desc();
        }
        if constexpr (std::is_null_pointer_v<S>) info.access = access & Access::ScriptRead;
        if constexpr (std::is_null_pointer_v<G>) info.access = access & ~Access::ScriptRead;
        info.accessor = std::make_unique<detail::PropertyAccessor<T, G, S, WithSelf>>(getter, setter);
        return Add(std::move(info));
    }

    template <bool WithSelf, typename F>
    Reflector& AddOverload(std::string name, F function) {
        using Shape = detail::CallShape<T, F, WithSelf>;
        if constexpr (detail::Signature<F>::isMember) {
            static_assert(std::is_base_of_v<typename detail::Signature<F>::Class, T>,
                          "the method must belong to the type or a base");
        }
        MethodOverload overload;
        overload.params = detail::ParamDescs(static_cast<typename Shape::Args*>(nullptr));
        overload.result = detail::ResultDesc<typename Shape::Result>();
        overload.isConst = detail::Signature<F>::isConst;
        overload.invoker = std::make_unique<detail::MethodInvoker<T, F, WithSelf>>(function);
        MethodInfo& method = MethodNamed(std::move(name), !WithSelf);
        method.overloads.push_back(std::move(overload));
        return *this;
    }

    Reflector& Add(FieldInfo info);
    MethodInfo& MethodNamed(std::string name, bool isStatic);

    TypeInfo& m_info;
    std::vector<std::function<const TypeInfo*(const TypeInfo& outer)>> m_nested;
};

namespace detail {
struct TypeBuilder {
    static void AddField(TypeInfo& info, FieldInfo field);
    static MethodInfo& MethodNamed(TypeInfo& info, std::string name, bool isStatic);
};

template <typename B>
B* InheritedReflectBase(void (*)(Reflector<B>&));

// The base a type gets when it names none.
template <typename T>
auto DefaultBase() {
    if constexpr (!HasOwnReflect<T> && requires { InheritedReflectBase(&T::Reflect); }) {
        return static_cast<decltype(InheritedReflectBase(&T::Reflect))>(nullptr);  // only its type is used
    } else if constexpr (std::is_base_of_v<Transform, T> && !std::is_same_v<Transform, T>) {
        return static_cast<Transform*>(nullptr);
    } else if constexpr (std::is_base_of_v<Behaviour, T> && !std::is_same_v<Behaviour, T>) {
        return static_cast<Behaviour*>(nullptr);
    } else if constexpr (std::is_base_of_v<Component, T> && !std::is_same_v<Component, T>) {
        return static_cast<Component*>(nullptr);
    } else if constexpr (std::is_base_of_v<Asset, T> && !std::is_same_v<Asset, T>) {
        return static_cast<Asset*>(nullptr);
    } else if constexpr (std::is_base_of_v<Object, T> && !std::is_same_v<Object, T>) {
        return static_cast<Object*>(nullptr);
    } else {
        return static_cast<void*>(nullptr);
    }
}
}  // namespace detail

template <typename T>
Reflector<T>& Reflector<T>::Add(FieldInfo info) {
    info.owner = &m_info;
    detail::TypeBuilder::AddField(m_info, std::move(info));
    return *this;
}

template <typename T>
MethodInfo& Reflector<T>::MethodNamed(std::string name, bool isStatic) {
    return detail::TypeBuilder::MethodNamed(m_info, std::move(name), isStatic);
}

class TypeRegistry {
public:
    // Registers T under `name` with its Reflect (T::Reflect, or `reflect`).
    // Registering the same type and name again does nothing; a name taken
    // by another type is refused with an error and gives the existing entry.
    template <typename T>
    static const TypeInfo& Register(std::string name, void (*reflect)(Reflector<T>&) = nullptr) {
        static_assert(std::is_class_v<T>, "enumerations are registered with RegisterEnum");
        if (const TypeInfo* existing = Existing(name, typeid(T))) return *existing;
        auto info = std::make_unique<TypeInfo>();
        info->m_name = std::move(name);
        info->m_type = typeid(T);
        info->m_category = std::is_base_of_v<Component, T> ? TypeCategory::Component
                           : std::is_base_of_v<Asset, T>   ? TypeCategory::Asset
                           : std::is_base_of_v<Object, T>  ? TypeCategory::Object
                                                           : TypeCategory::Record;
        using DefaultBase = std::remove_pointer_t<decltype(detail::DefaultBase<T>())>;
        if constexpr (!std::is_void_v<DefaultBase>) {
            info->m_baseType = typeid(DefaultBase);
            info->m_toBase = [](void* p) -> void* { return static_cast<DefaultBase*>(static_cast<T*>(p)); };
        }
        if constexpr (std::is_base_of_v<Object, T>) {
            info->m_cast = [](Object* o) -> void* { return dynamic_cast<T*>(o); };
        } else if constexpr (std::is_default_constructible_v<T>) {
            info->m_makeRecord = [] { return TypeInfo::RecordPtr(new T(), [](void* p) { delete static_cast<T*>(p); }); };
        }
        if constexpr (std::is_base_of_v<Component, T>) {
            info->m_isBehaviour = std::is_base_of_v<Behaviour, T>;
            info->m_isTransform = std::is_base_of_v<Transform, T>;
            if constexpr (std::is_default_constructible_v<T> && !std::is_abstract_v<T>) {
                info->m_add = [](SceneObject& object) -> Component& { return object.AddComponent<T>(); };
            }
        }
        Reflector<T> reflector(*info);
        if (reflect) reflect(reflector);
        else if constexpr (detail::HasOwnReflect<T>) T::Reflect(reflector);
        const TypeInfo& added = Add(std::move(info));
        for (const auto& nested : reflector.m_nested) Link(added, nested(added));
        return added;
    }

    // An enumeration and the names of its values.
    template <typename E>
    static const TypeInfo& RegisterEnum(std::string name, std::initializer_list<std::pair<const char*, E>> values);
    template <typename E>
    static const TypeInfo& RegisterEnumValues(std::string name, std::vector<EnumValue> values) {
        static_assert(std::is_enum_v<E>, "RegisterEnum needs an enumeration");
        if (const TypeInfo* existing = Existing(name, typeid(E))) return *existing;
        auto info = std::make_unique<TypeInfo>();
        info->m_name = std::move(name);
        info->m_type = typeid(E);
        info->m_category = TypeCategory::Enum;
        info->m_enumValues = std::move(values);
        return Add(std::move(info));
    }

    static const TypeInfo* Find(std::string_view name);
    static const TypeInfo* Find(std::type_index type);
    template <typename T>
    static const TypeInfo* Find() {
        return Find(typeid(T));
    }
    static std::vector<const TypeInfo*> All();
    // The registered type of an object: its own class's, else the most
    // derived registered class it is (an unregistered subclass of Camera
    // is a Camera to a script).
    static const TypeInfo* Of(const Object& object);

private:
    // The entry already under `name` (logging an error when it is another
    // type's), or nullptr.
    static const TypeInfo* Existing(const std::string& name, std::type_index type);
    static const TypeInfo& Add(std::unique_ptr<TypeInfo> info);
    static void Link(const TypeInfo& outer, const TypeInfo* inner);
};

namespace detail {
template <typename E>
std::vector<EnumValue> NameValues(std::initializer_list<std::pair<const char*, E>> values) {
    std::vector<EnumValue> named;
    for (const auto& [valueName, value] : values)
        named.push_back({valueName, static_cast<std::int64_t>(static_cast<std::underlying_type_t<E>>(value))});
    return named;
}
}  // namespace detail

template <typename E>
const TypeInfo& TypeRegistry::RegisterEnum(std::string name, std::initializer_list<std::pair<const char*, E>> values) {
    return RegisterEnumValues<E>(std::move(name), detail::NameValues(values));
}

template <typename T>
template <typename E>
Reflector<T>& Reflector<T>::Enum(std::string name, std::initializer_list<std::pair<const char*, E>> values) {
    m_nested.push_back([name = std::move(name), named = detail::NameValues(values)](const TypeInfo& outer) {
        return &TypeRegistry::RegisterEnumValues<E>(outer.Name() + "." + name, named);
    });
    return *this;
}

template <typename T>
template <typename U>
Reflector<T>& Reflector<T>::Nested(std::string name, void (*reflect)(Reflector<U>&)) {
    m_nested.push_back([name = std::move(name), reflect](const TypeInfo& outer) {
        return &TypeRegistry::Register<U>(outer.Name() + "." + name, reflect);
    });
    return *this;
}

}  // namespace engine
