#pragma once
// What a class declares about itself (see Reflector.h), as the template
// loader, the messenger and a script binding read it: the registered type,
// its base, fields and properties, methods with their overloads,
// constructors, statics, enumeration values and nested types.
//
// Members are reached through compiled accessors: each field, property and
// method overload has its own thunk, instantiated when it was declared, that
// reads its arguments from a CallArgs straight into the C++ types and pushes
// its results to a CallResults. `self` is always a pointer to the type that
// declared the member (use TypeInfo::Cast or ToBase to get one); statics take
// nullptr.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <typeindex>
#include <typeinfo>
#include <vector>

#include "engine/core/CallArgs.h"
#include "engine/core/Value.h"
#include "engine/signal/Event.h"  // ListenerId

namespace engine {

class Component;
class SceneObject;
class TypeInfo;
namespace detail {
struct TypeBuilder;
}

// Who may touch a field or property.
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
constexpr Access operator~(Access a) { return static_cast<Access>(~static_cast<std::uint8_t>(a) & 7); }
// Whether `flags` includes every flag of `wanted`.
constexpr bool HasAccess(Access flags, Access wanted) { return (flags & wanted) == wanted && wanted != Access::None; }

// The reflected shape of a C++ type used by a member.
enum class TypeKind : std::uint8_t {
    Void,
    Bool,
    Int32,
    Int64,
    Float,
    Double,
    Text,
    Enum,
    Vector2,
    Vector3,
    Vector4,
    Color,
    Object,    // Ref<T>, T* or T& of an engine object type (scene object, component, asset...)
    Asset,     // std::shared_ptr<T>, T an Asset: held strongly
    Record,    // a plain reflected class, held by value
    List,      // std::vector<element>
    Map,       // std::map / std::unordered_map from text to element
    Bytes,     // std::vector<std::uint8_t>
    Slot,      // Slot<R(Args...)>: one listener
    Event,     // Event<Args...>: many listeners
    Function,  // std::function<R(Args...)>, as a parameter
    Value,     // engine::Value: anything
};

struct TypeDesc {
    TypeKind kind = TypeKind::Void;
    // Object, Asset, Record, Enum: the class or enumeration.
    std::type_index type = typeid(void);
    // List, Map: the element. Slot, Event, Function: the parameters.
    std::vector<TypeDesc> args;
    // Slot, Function: the result (Void for none).
    std::shared_ptr<const TypeDesc> result;
    // Int32, Int64, Enum: the values that fit.
    std::int64_t intMin = 0;
    std::int64_t intMax = 0;

    TypeDesc() = default;
    explicit TypeDesc(TypeKind k) : kind(k) {}

    // The registered description of `type`, when there is one.
    const TypeInfo* Info() const;
    // "int32", "Ref<SceneObject>", "list<float>", "enum Camera.ClearFlags"...
    std::string Describe() const;
};

// The compiled accessors of one field or property. Only the operations
// that fit the member work; the others refuse.
class FieldAccessor {
public:
    virtual ~FieldAccessor() = default;
    virtual bool CanGet() const { return false; }
    virtual bool CanSet() const { return false; }
    // Pushes the value. Only when CanGet().
    virtual void Get(const void* self, CallResults& out) const;
    // Assigns argument `index`; false with a reason when it does not fit.
    virtual bool Set(void* self, const CallArgs& in, std::size_t index, std::string& error) const;
    // The same over arguments a script binding decoded: the reads inline.
    virtual bool SetDirect(void* self, const DirectArgs& in, std::size_t index, std::string& error) const {
        return Set(self, in.Full(), index, error);
    }

    // Slot and Event fields. Listen adds a listener to an Event, or fills a
    // Slot (replacing what it held); Unlisten removes it (a Slot is cleared).
    virtual ListenerId Listen(void* self, DynamicFunction listener) const;
    // The same for a script function, called without boxing its arguments.
    virtual ListenerId Listen(void* self, std::shared_ptr<const ScriptFunction> listener) const;
    virtual bool Unlisten(void* self, ListenerId id) const;
    // Removes every listener (empties a Slot); false when there was none.
    virtual bool Clear(void* self) const;
    // Raises the event or calls the slot with the arguments.
    virtual bool Raise(void* self, const CallArgs& in, CallResults& out, std::string& error) const;
};

struct FieldInfo {
    std::string name;
    TypeDesc type;
    Access access = Access::None;
    bool isStatic = false;
    bool isProperty = false;  // reached through getter / setter
    const TypeInfo* owner = nullptr;
    std::unique_ptr<const FieldAccessor> accessor;

    bool CanRead() const { return accessor && accessor->CanGet(); }
    bool CanWrite() const { return accessor && accessor->CanSet(); }

    // Through the compiled accessors, for callers that hold values.
    Value Get(const void* self) const;
    bool Set(void* self, const Value& value, std::string& error) const;
};

// One compiled call of a method overload or constructor.
class Invoker {
public:
    virtual ~Invoker() = default;
    virtual bool Invoke(void* self, const CallArgs& args, CallResults& out, std::string& error) const = 0;
    // The same over arguments a script binding decoded: the reads inline.
    virtual bool InvokeDirect(void* self, const DirectArgs& args, CallResults& out, std::string& error) const {
        return Invoke(self, args.Full(), out, error);
    }
};

struct MethodOverload {
    std::vector<TypeDesc> params;
    TypeDesc result;
    bool isConst = false;
    std::unique_ptr<const Invoker> invoker;

    // How well the arguments fit: -1 when they cannot, higher is closer.
    int Score(const CallArgs& args) const;
    // "(int32, text) -> bool"
    std::string Signature() const;
};

struct MethodInfo {
    std::string name;
    bool isStatic = false;
    const TypeInfo* owner = nullptr;
    std::vector<MethodOverload> overloads;

    // The overload that fits the arguments best; nullptr with a reason.
    const MethodOverload* Choose(const CallArgs& args, std::string& error) const;
    // Chooses and calls. Exceptions do not escape: they become the error.
    bool Invoke(void* self, const CallArgs& args, CallResults& out, std::string& error) const;
    // The same over values; the first result (nil for void).
    bool Call(void* self, ValueArgs args, Value& result, std::string& error) const;
};

struct EnumValue {
    std::string name;
    std::int64_t value = 0;
};

enum class TypeCategory : std::uint8_t {
    Object,     // an engine object other than a component or asset (SceneObject)
    Component,  // added to scene objects
    Asset,      // shared through std::shared_ptr
    Record,     // a plain class held by value
    Enum,
};

class TypeInfo {
public:
    // The registered name; nested types are "Outer.Inner".
    const std::string& Name() const { return m_name; }
    std::type_index Type() const { return m_type; }
    TypeCategory Category() const { return m_category; }
    bool IsComponent() const { return m_category == TypeCategory::Component; }
    bool IsAsset() const { return m_category == TypeCategory::Asset; }
    bool IsRecord() const { return m_category == TypeCategory::Record; }
    bool IsEnum() const { return m_category == TypeCategory::Enum; }
    // Components, assets and other engine objects.
    bool IsObject() const { return m_category <= TypeCategory::Asset; }

    // The registered base class (nullptr at the top of the chain).
    const TypeInfo* Base() const;
    // This type or one of its bases is `other`.
    bool IsA(const TypeInfo& other) const;

    const TypeInfo* DeclaringType() const { return m_declaringType; }
    const std::vector<const TypeInfo*>& NestedTypes() const { return m_nested; }

    // Declared by this type; the bases' members are on the bases.
    const std::vector<FieldInfo>& Fields() const { return m_fields; }
    const std::vector<MethodInfo>& Methods() const { return m_methods; }
    // This type's member of that name, else the nearest base's.
    const FieldInfo* FindField(std::string_view name) const;
    const MethodInfo* FindMethod(std::string_view name) const;
    // The constructors as one overload set (nullptr when there are none).
    const MethodInfo* Constructors() const { return m_constructors.overloads.empty() ? nullptr : &m_constructors; }

    const std::vector<EnumValue>& EnumValues() const { return m_enumValues; }
    const EnumValue* FindEnumValue(std::string_view name) const;
    const EnumValue* FindEnumValue(std::int64_t value) const;

    // Object types: `object` as this type, or nullptr when it is not one.
    void* Cast(Object& object) const { return m_cast ? m_cast(&object) : nullptr; }
    // A pointer to this type as a pointer to `base` (this type or one of
    // its bases); nullptr when `base` is not on the chain.
    void* ToBase(void* self, const TypeInfo& base) const;

    // Components.
    bool IsBehaviour() const { return m_isBehaviour; }  // has an enabled flag
    bool IsTransform() const { return m_isTransform; }  // replaces the object's Transform when added
    // Whether AddTo can create it (not for abstract or argument-taking types).
    bool CanAdd() const { return m_add != nullptr; }
    // Adds the component to `object` (its lifecycle runs as for AddComponent).
    Component& AddTo(SceneObject& object) const { return m_add(object); }

    // Field values of an object of this type (or a derived one).
    Value GetField(const Object& object, const FieldInfo& field) const;
    bool SetField(Object& object, const FieldInfo& field, const Value& value, std::string& error) const;

    // Records: every readable field of the chain, as a record; and back
    // (missing keys keep their value, unknown keys are refused).
    Value::Record ToRecord(const void* self) const;
    bool FromRecord(void* self, const Value::Record& record, std::string& error) const;
    // Records: a default-made instance to call methods on (nullptr for
    // other types and records that cannot be default-made).
    using RecordPtr = std::unique_ptr<void, void (*)(void*)>;
    RecordPtr MakeRecord() const { return m_makeRecord ? m_makeRecord() : RecordPtr(nullptr, [](void*) {}); }

private:
    friend class TypeRegistry;
    friend struct detail::TypeBuilder;
    template <typename T>
    friend class Reflector;

    std::string m_name;
    std::type_index m_type = typeid(void);
    TypeCategory m_category = TypeCategory::Record;
    std::type_index m_baseType = typeid(void);
    const TypeInfo* m_base = nullptr;  // m_baseType's entry, once registered
    void* (*m_toBase)(void*) = nullptr;
    void* (*m_cast)(Object*) = nullptr;
    const TypeInfo* m_declaringType = nullptr;
    std::vector<const TypeInfo*> m_nested;
    std::vector<FieldInfo> m_fields;
    std::vector<MethodInfo> m_methods;
    MethodInfo m_constructors;
    std::vector<EnumValue> m_enumValues;
    bool m_isBehaviour = false;
    bool m_isTransform = false;
    Component& (*m_add)(SceneObject&) = nullptr;
    RecordPtr (*m_makeRecord)() = nullptr;
};

}  // namespace engine
