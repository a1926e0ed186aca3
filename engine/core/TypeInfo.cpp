/*
 * Reads, writes and calls C++ members chosen at run time, using the type descriptions held in the
 * registry. A call scores its arguments against each overload, picks the best and hands them to
 * that overload's compiled invoker; field access goes through a compiled accessor in the same way.
 * Member lookups walk from a type towards its bases, and pointers are converted to the declaring
 * type before an accessor sees them. Failures are mostly reported as a false or null return with a
 * reason in an error string, built from the type names described here.
 */
#include "engine/core/TypeInfo.h"

#include <cxxabi.h>

#include <algorithm>
#include <cstdlib>

#include "engine/core/Reflector.h"

namespace engine {
namespace {

// Prefers the registered name, then the demangled C++ name, then the raw one, so an unregistered
// type can still be named in an error.
std::string TypeName(std::type_index type) {
    if (const TypeInfo* info = TypeRegistry::Find(type)) return info->Name();
    int status = 0;
    char* demangled = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    std::string name = status == 0 && demangled ? demangled : type.name();
    // The demangler allocates with malloc, so the buffer is freed here, after its text was copied.
    // Freeing null after a failed demangle does nothing.
    std::free(demangled);
    // Drops the 8 characters of a leading prefix only: "engine::Foo" becomes "Foo", while a prefix
    // inside template arguments stays.
    if (name.rfind("engine::", 0) == 0) name = name.substr(8);
    return name;
}

std::string DescribeList(const std::vector<TypeDesc>& descs) {
    std::string text;
    for (const TypeDesc& desc : descs) {
        if (!text.empty()) text += ", ";
        text += desc.Describe();
    }
    return text;
}

std::string DescribeCallable(const TypeDesc& desc) {
    return (desc.result ? desc.result->Describe() : std::string("void")) + "(" + DescribeList(desc.args) + ")";
}

// How well an argument of kind `kind` fits a parameter: -1 not at all,
// 1 after a conversion, 2 as it is, 3 an object of exactly the wanted class.
int Fit(const TypeDesc& param, const CallArgs& args, std::size_t index) {
    // Only the kind is compared, not the range of a number. Given overloads taking int32 and
    // float, an integer scores 2 and 1, so the int32 one wins.
    const ValueKind kind = args.KindAt(index);
    switch (param.kind) {
        case TypeKind::Bool: return kind == ValueKind::Bool ? 2 : -1;
        case TypeKind::Int32:
        case TypeKind::Int64: return kind == ValueKind::Integer ? 2 : kind == ValueKind::Number ? 1 : -1;
        case TypeKind::Float:
        case TypeKind::Double: return kind == ValueKind::Number ? 2 : kind == ValueKind::Integer ? 1 : -1;
        case TypeKind::Enum:
            return kind == ValueKind::Integer || kind == ValueKind::Text ? 2 : kind == ValueKind::Number ? 1 : -1;
        case TypeKind::Text: return kind == ValueKind::Text ? 2 : -1;
        case TypeKind::Vector2: return kind == ValueKind::Vector2 ? 2 : -1;
        case TypeKind::Vector3: return kind == ValueKind::Vector3 ? 2 : -1;
        case TypeKind::Vector4: return kind == ValueKind::Vector4 ? 2 : -1;
        case TypeKind::Color: return kind == ValueKind::Color ? 2 : -1;
        case TypeKind::Object:
        case TypeKind::Asset: {
            // Nil fits any object parameter, but below a real object.
            if (kind == ValueKind::Nil) return 1;
            if (kind != ValueKind::Object) return -1;
            Object* object = nullptr;
            const TypeInfo* wanted = param.Info();
            // When the class is unregistered or the object cannot be read, the class goes
            // unchecked and the score stays at 2.
            if (!wanted || !args.ReadObject(index, object) || !object) return 2;
            // Any object that Cast accepts scores 3, so two overloads whose classes both accept it
            // tie on this argument.
            return wanted->Cast(*object) ? 3 : -1;
        }
        case TypeKind::Record:
        case TypeKind::Map: return kind == ValueKind::Record ? 2 : -1;
        case TypeKind::List: return kind == ValueKind::List ? 2 : -1;
        case TypeKind::Bytes: return kind == ValueKind::Bytes ? 2 : kind == ValueKind::List ? 1 : -1;
        case TypeKind::Function:
        // Accepts anything at the lowest fitting score, so an overload with a matching typed
        // parameter is preferred.
        case TypeKind::Value: return 1;
        case TypeKind::Void:
        case TypeKind::Slot:
        case TypeKind::Event: return -1;
    }
    return -1;
}

std::string DescribeArgs(const CallArgs& args) {
    std::string text = "(";
    for (std::size_t i = 0; i < args.Count(); ++i) {
        if (i) text += ", ";
        text += KindName(args.KindAt(i));
    }
    return text + ")";
}

}  // namespace

// typeid(void) is the default of a TypeDesc and marks a kind that has no class, so the registry is
// not searched.
const TypeInfo* TypeDesc::Info() const { return type == typeid(void) ? nullptr : TypeRegistry::Find(type); }

std::string TypeDesc::Describe() const {
    switch (kind) {
        case TypeKind::Void: return "void";
        case TypeKind::Bool: return "bool";
        case TypeKind::Int32: return "int32";
        case TypeKind::Int64: return "int64";
        case TypeKind::Float: return "float";
        case TypeKind::Double: return "double";
        case TypeKind::Text: return "text";
        case TypeKind::Enum: return Info() ? Info()->Name() : std::string("enum (integer)");
        case TypeKind::Vector2: return "Vector2";
        case TypeKind::Vector3: return "Vector3";
        case TypeKind::Vector4: return "Vector4";
        case TypeKind::Color: return "Color";
        case TypeKind::Object: return "Ref<" + TypeName(type) + ">";
        case TypeKind::Asset:
        case TypeKind::Record: return TypeName(type);
        case TypeKind::List: return "list<" + (args.empty() ? std::string("?") : args[0].Describe()) + ">";
        case TypeKind::Map: return "map<text, " + (args.empty() ? std::string("?") : args[0].Describe()) + ">";
        case TypeKind::Bytes: return "bytes";
        case TypeKind::Slot: return "Slot<" + DescribeCallable(*this) + ">";
        case TypeKind::Event: return "Event<" + DescribeList(args) + ">";
        case TypeKind::Function: return "function<" + DescribeCallable(*this) + ">";
        case TypeKind::Value: return "value";
    }
    return "?";
}

// --- accessors ---

void FieldAccessor::Get(const void*, CallResults& out) const { out.PushNil(); }

// The base versions of the accessor operations refuse, so a concrete accessor overrides just those
// its member supports.
bool FieldAccessor::Set(void*, const CallArgs&, std::size_t, std::string& error) const {
    error = "read-only";
    return false;
}

ListenerId FieldAccessor::Listen(void*, DynamicFunction) const { return 0; }

ListenerId FieldAccessor::Listen(void*, std::shared_ptr<const ScriptFunction>) const { return 0; }

bool FieldAccessor::Unlisten(void*, ListenerId) const { return false; }
bool FieldAccessor::Clear(void*) const { return false; }

bool FieldAccessor::Raise(void*, const CallArgs&, CallResults&, std::string& error) const {
    error = "not a Slot or Event";
    return false;
}

// An unreadable field yields an empty Value with no error; callers that must tell the cases apart
// check CanRead() first.
Value FieldInfo::Get(const void* self) const {
    if (!CanRead()) return {};
    ValueCallResults results;
    accessor->Get(self, results);
    return std::move(results).First();
}

bool FieldInfo::Set(void* self, const Value& value, std::string& error) const {
    if (!CanWrite()) {
        // Slots and events get their own message, because they are filled through Listen and not
        // by assignment.
        const bool signal = type.kind == TypeKind::Slot || type.kind == TypeKind::Event;
        error = signal ? type.Describe() + " fields take listeners, not values" : std::string("read-only");
        return false;
    }
    // The single value is wrapped as a one-element argument list, hence index 0 below.
    const ValueCallArgs args(ValueArgs(&value, 1));
    return accessor->Set(self, args, 0, error);
}

// --- methods ---

int MethodOverload::Score(const CallArgs& args) const {
    // The count must match exactly. With no parameters and no arguments the score is 0, which
    // still counts as a fit.
    if (args.Count() != params.size()) return -1;
    int score = 0;
    for (std::size_t i = 0; i < params.size(); ++i) {
        const int fit = Fit(params[i], args, i);
        // One misfit rejects the whole overload, however well the rest fit. For (float, text)
        // given an integer and a text the score is 1 + 2 = 3.
        if (fit < 0) return -1;
        score += fit;
    }
    return score;
}

std::string MethodOverload::Signature() const {
    std::string text = "(" + DescribeList(params) + ")";
    if (result.kind != TypeKind::Void) text += " -> " + result.Describe();
    return text;
}

const MethodOverload* MethodInfo::Choose(const CallArgs& args, std::string& error) const {
    const MethodOverload* best = nullptr;
    // Starting at -1 lets a parameterless overload win with score 0 while misfits, which also
    // score -1, are never picked.
    int bestScore = -1;
    for (const MethodOverload& overload : overloads) {
        const int score = overload.Score(args);
        if (score > bestScore) {  // the first declared wins a tie
            best = &overload;
            bestScore = score;
        }
    }
    if (best) return best;
    std::string takes;
    for (const MethodOverload& overload : overloads) {
        if (!takes.empty()) takes += " or ";
        takes += "(" + DescribeList(overload.params) + ")";
    }
    error = name + " takes " + takes + ", not " + DescribeArgs(args);
    return nullptr;
}

bool MethodInfo::Invoke(void* self, const CallArgs& args, CallResults& out, std::string& error) const {
    const MethodOverload* overload = Choose(args, error);
    if (!overload) return false;
    // The invoker supplies the reason and the method name is put in front. Nothing is caught here,
    // so turning exceptions into errors rests on the invokers.
    if (!overload->invoker->Invoke(self, args, out, error)) {
        error = name + ": " + error;
        return false;
    }
    return true;
}

// On failure `result` is left untouched; on success only the first result is kept.
bool MethodInfo::Call(void* self, ValueArgs args, Value& result, std::string& error) const {
    ValueCallResults results;
    if (!Invoke(self, ValueCallArgs(args), results, error)) return false;
    result = std::move(results).First();
    return true;
}

// --- types ---

const TypeInfo* TypeInfo::Base() const {
    // Until m_base is filled in, the base is looked up by type on each call. A base that is not
    // registered gives null, which ends the chain for the walks below.
    if (m_base || m_baseType == typeid(void)) return m_base;
    return TypeRegistry::Find(m_baseType);
}

// Compares addresses, so it relies on each type having a single TypeInfo. A type counts as being
// itself.
bool TypeInfo::IsA(const TypeInfo& other) const {
    for (const TypeInfo* t = this; t; t = t->Base())
        if (t == &other) return true;
    return false;
}

// The most derived declaration is found first and hides a base field of the same name.
const FieldInfo* TypeInfo::FindField(std::string_view name) const {
    for (const TypeInfo* t = this; t; t = t->Base())
        for (const FieldInfo& field : t->m_fields)
            if (field.name == name) return &field;
    return nullptr;
}

// A method found on a derived type hides all overloads of that name on its bases, since one
// MethodInfo is returned and the sets are not merged.
const MethodInfo* TypeInfo::FindMethod(std::string_view name) const {
    for (const TypeInfo* t = this; t; t = t->Base())
        for (const MethodInfo& method : t->m_methods)
            if (method.name == name) return &method;
    return nullptr;
}

const EnumValue* TypeInfo::FindEnumValue(std::string_view name) const {
    for (const EnumValue& value : m_enumValues)
        if (value.name == name) return &value;
    return nullptr;
}

// When several names share a value, the first declared is returned.
const EnumValue* TypeInfo::FindEnumValue(std::int64_t value) const {
    for (const EnumValue& named : m_enumValues)
        if (named.value == value) return &named;
    return nullptr;
}

void* TypeInfo::ToBase(void* self, const TypeInfo& base) const {
    const TypeInfo* t = this;
    void* p = self;
    // Converts one level at a time because a base part may lie at a different address than the
    // whole object. Asking for this same type returns `self` unchanged.
    while (t != &base) {
        const TypeInfo* next = t->Base();
        if (!next || !t->m_toBase) return nullptr;
        p = t->m_toBase(p);
        t = next;
    }
    return p;
}

Value TypeInfo::GetField(const Object& object, const FieldInfo& field) const {
    if (field.isStatic) return field.Get(nullptr);
    // The accessor expects a pointer to the declaring type, which may be a base of the object's
    // class, so the field's owner does the cast. The const_cast is there only because Cast takes a
    // mutable reference; the read itself is through a const pointer.
    void* self = field.owner ? field.owner->Cast(const_cast<Object&>(object)) : nullptr;
    return self ? field.Get(self) : Value();
}

bool TypeInfo::SetField(Object& object, const FieldInfo& field, const Value& value, std::string& error) const {
    if (field.isStatic) return field.Set(nullptr, value, error);
    // Unlike GetField, an object of the wrong class is reported with a reason.
    void* self = field.owner ? field.owner->Cast(object) : nullptr;
    if (!self) {
        error = detail::DescribeObject(object) + " is not a " + (field.owner ? field.owner->Name() : Name());
        return false;
    }
    return field.Set(self, value, error);
}

Value::Record TypeInfo::ToRecord(const void* self) const {
    std::vector<const TypeInfo*> chain;
    // The chain can only be walked from derived to base, so it is collected first and then read
    // backwards.
    for (const TypeInfo* t = this; t; t = t->Base()) chain.push_back(t);
    Value::Record record;
    // Base fields first, as a reader of the class would list them.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        // Each level's fields need a pointer to that level's part of the object, not to the whole.
        const void* at = ToBase(const_cast<void*>(self), **it);
        for (const FieldInfo& field : (*it)->m_fields) {
            if (field.isStatic || !field.CanRead()) continue;
            record.Set(field.name, field.Get(at));
        }
    }
    return record;
}

// Fields are assigned in record order with no rollback: if the third key fails, the first two keep
// their new values.
bool TypeInfo::FromRecord(void* self, const Value::Record& record, std::string& error) const {
    for (const auto& [key, value] : record) {
        const FieldInfo* field = FindField(key);
        if (!field || field->isStatic) {
            error = "unknown field \"" + key + "\" in " + Name();
            return false;
        }
        // FindField may return a base's field, so `self` is converted to the owner's type. The
        // owner is dereferenced and must be set on instance fields.
        if (!field->Set(ToBase(self, *field->owner), value, error)) {
            error = "field \"" + key + "\": " + error;
            return false;
        }
    }
    return true;
}

}  // namespace engine
