/*
 * Moves data between C++ types and the two carriers of a reflected call or value: CallArgs and
 * CallResults on one side, Value on the other. A Traits specialization is picked at compile time
 * from the C++ type. Its Read and Push serve calls, its FromValue and ToValue serve values, and
 * Desc describes the type for callers and error texts. Failure is a false return with the reason
 * in error, and FromValue writes to out only when it succeeds. Containers convert through the
 * traits of their elements, so nesting and error texts build up recursively.
 */
#pragma once
// Private to the reflection: how each C++ member type converts to and from
// call arguments, results and values, and the thunks that Reflector
// instantiates per member. Include Reflector.h instead.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <exception>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/core/Asset.h"
#include "engine/core/CallArgs.h"
#include "engine/core/Object.h"
#include "engine/core/Ref.h"
#include "engine/core/TypeInfo.h"
#include "engine/core/Value.h"
#include "engine/signal/Event.h"
#include "engine/signal/Slot.h"

namespace engine {

// A declaration is enough here, because the HasOwnReflect concept only names a reference to it.
template <typename T>
class Reflector;

namespace detail {

// --- messages (Reflector.cpp) ---
std::string DescribeObject(const Object& object);  // 'Camera on "Main"', 'Texture2D "white"'
std::string Mismatch(const TypeDesc& type, const CallArgs& args, std::size_t index);
std::string Mismatch(const TypeDesc& type, const Value& value);
// error = Mismatch(desc(), args, index), kept out of the thunks' hot path.
[[gnu::cold]] void Refuse(TypeDesc (*desc)(), const CallArgs& args, std::size_t index, std::string& error);
std::string OutOfRange(const TypeDesc& type, const std::string& valueText);
std::string DescribeException(std::exception_ptr exception);
const TypeInfo* FindType(std::type_index type);
void ReportCallbackResult(const std::string& error);
// The number after conversion to float, false when a finite number does not
// fit (1e39): it would become infinity.
inline bool FitsFloat(double value) {
    // NaN and the infinities pass, as float can hold them too. Only a finite magnitude above the
    // largest float, about 3.4e38, is refused.
    return !std::isfinite(value) || std::fabs(value) <= static_cast<double>(std::numeric_limits<float>::max());
}

// --- classification ---
template <typename T>
struct IsVector : std::false_type {};
template <typename E, typename A>
struct IsVector<std::vector<E, A>> : std::true_type {};

template <typename T>
struct IsRef : std::false_type {};
template <typename U>
struct IsRef<Ref<U>> : std::true_type {};

template <typename T>
struct IsSharedPtr : std::false_type {};
template <typename U>
struct IsSharedPtr<std::shared_ptr<U>> : std::true_type {};

template <typename T>
struct IsSlot : std::false_type {};
template <typename Sig>
struct IsSlot<Slot<Sig>> : std::true_type {};

template <typename T>
struct IsEvent : std::false_type {};
template <typename... A>
struct IsEvent<Event<A...>> : std::true_type {};

template <typename T>
struct IsMap : std::false_type {};
// Only maps keyed by std::string match, since they travel as records with text keys. A class that
// matches none of these tests is left to the plain record traits at the end.
template <typename E, typename C, typename A>
struct IsMap<std::map<std::string, E, C, A>> : std::true_type {};
template <typename E, typename H, typename K, typename A>
struct IsMap<std::unordered_map<std::string, E, H, K, A>> : std::true_type {};

template <typename T>
struct IsFunction : std::false_type {};
template <typename Sig>
struct IsFunction<std::function<Sig>> : std::true_type {};

// Class types with traits of their own; any other class is a plain record.
template <typename T>
constexpr bool kHasOwnTraits = IsVector<T>::value || IsRef<T>::value || IsSharedPtr<T>::value || IsSlot<T>::value ||
                               IsEvent<T>::value || IsMap<T>::value || IsFunction<T>::value;

// Looks through const on the pointee, so a const Camera* counts just as a Camera* does when Camera
// derives from Object.
template <typename T>
constexpr bool kIsObjectPointer = std::is_pointer_v<T> && std::is_base_of_v<Object, std::remove_cv_t<std::remove_pointer_t<T>>>;

// Holds when T has a Reflect that can be called as T::Reflect(r) with a Reflector<T>&, that is,
// without an instance of T.
template <typename T>
concept HasOwnReflect = requires(Reflector<T>& r) { T::Reflect(r); };

// Never defined in general: a type without a specialization stops the build instead of converting
// wrongly. The second parameter is only the slot in which the enable_if conditions below select a
// specialization.
template <typename T, typename = void>
struct Traits;

// Conversions through values by default; the scalar kinds read and push
// directly.
template <typename M, typename Derived>
struct ValueTraits {
    // Derived passes itself in and supplies Desc, FromValue and ToValue, so the calls resolve at
    // compile time without virtual functions. Args can be any type with a fitting ReadValue and
    // Full; Full has to yield the CallArgs that Refuse takes for its message.
    template <typename Args>
    static bool Read(const Args& args, std::size_t index, M& out, std::string& error) {
        Value value;
        if (!args.ReadValue(index, value)) {
            Refuse(&Derived::Desc, args.Full(), index, error);
            return false;
        }
        return Derived::FromValue(value, out, error);
    }
    // Costs a temporary Value per result, which is why types with a direct push define their own
    // Push and hide this one.
    static void Push(CallResults& results, const M& value) { results.PushValue(Derived::ToValue(value)); }
};

template <>
struct Traits<bool> {
    static TypeDesc Desc() { return TypeDesc(TypeKind::Bool); }
    static bool FromValue(const Value& v, bool& out, std::string& error) {
        if (const bool* b = v.Get<bool>()) {
            out = *b;
            return true;
        }
        error = Mismatch(Desc(), v);
        return false;
    }
    static Value ToValue(bool v) { return v; }
    template <typename Args>
    static bool Read(const Args& args, std::size_t index, bool& out, std::string& error) {
        if (args.ReadBool(index, out)) return true;
        Refuse(&Desc, args.Full(), index, error);
        return false;
    }
    static void Push(CallResults& results, bool v) { results.PushBool(v); }
};

// A whole number that fits [min, max], from an integer or a number.
bool WholeNumber(const Value& v, std::int64_t& out);

template <typename M>
struct IntegerTraits {
    static constexpr std::int64_t kMin = static_cast<std::int64_t>(std::numeric_limits<M>::min());
    // Clamped because limits are kept as signed 64-bit numbers. For uint8_t the limit is 255; for
    // uint64_t the true maximum lies above INT64_MAX, so INT64_MAX is used. Both sides are
    // compared as unsigned, so that the large maximum does not turn negative in the test.
    static constexpr std::int64_t kMax = static_cast<std::uint64_t>(std::numeric_limits<M>::max()) >
                                                 static_cast<std::uint64_t>(INT64_MAX)
                                             ? INT64_MAX
                                             : static_cast<std::int64_t>(std::numeric_limits<M>::max());
    // Puts into the description the same limits that Check enforces, so what a caller is told and
    // what is accepted cannot drift apart.
    static TypeDesc RangeDesc(TypeKind kind) {
        TypeDesc desc(kind);
        desc.intMin = kMin;
        desc.intMax = kMax;
        return desc;
    }
    // `desc` makes the description only for the error text.
    static bool Check(std::int64_t v, TypeDesc (*desc)(), M& out, std::string& error) {
        // Tested while the number is still 64 bits wide, so the cast below cannot change it. With
        // M = uint8_t, 255 passes, while 300 and -1 are refused with their own digits in the
        // message; casting first would turn 300 into 44.
        if (v < kMin || v > kMax) [[unlikely]] {
            error = OutOfRange(desc(), std::to_string(v));
            return false;
        }
        out = static_cast<M>(v);
        return true;
    }
};

template <typename M>
struct Traits<M, std::enable_if_t<std::is_integral_v<M> && !std::is_same_v<M, bool>>> : IntegerTraits<M> {
    using Base = IntegerTraits<M>;
    static TypeDesc Desc() {
        // Chosen by range, not by size: uint16_t (0 to 65535) fits Int32, but uint32_t reaches
        // 4294967295 and becomes Int64. The exact limits still travel in intMin and intMax.
        const bool small = Base::kMin >= INT32_MIN && Base::kMax <= INT32_MAX;
        return Base::RangeDesc(small ? TypeKind::Int32 : TypeKind::Int64);
    }
    static bool FromValue(const Value& v, M& out, std::string& error) {
        std::int64_t i = 0;
        // Two different failures: a value that is no whole number gives a mismatch here, while a
        // whole number too large or small for M is reported by Check as out of range.
        if (!WholeNumber(v, i)) {
            error = Mismatch(Desc(), v);
            return false;
        }
        return Base::Check(i, &Desc, out, error);
    }
    static Value ToValue(M v) { return Value(static_cast<std::int64_t>(v)); }
    template <typename Args>
    static bool Read(const Args& args, std::size_t index, M& out, std::string& error) {
        std::int64_t i = 0;
        // Reads into a 64-bit temporary, never straight into out, so that a narrow M gets the same
        // range check as in FromValue.
        if (!args.ReadInteger(index, i)) {
            Refuse(&Desc, args.Full(), index, error);
            return false;
        }
        return Base::Check(i, &Desc, out, error);
    }
    static void Push(CallResults& results, M v) { results.PushInteger(static_cast<std::int64_t>(v)); }
};

// Enumerations travel as integers; a registered one also takes its value
// names as text.
bool EnumFromName(const TypeDesc& desc, std::string_view name, std::int64_t& out, std::string& error);

template <typename E>
struct Traits<E, std::enable_if_t<std::is_enum_v<E>>> {
    using Under = std::underlying_type_t<E>;
    using Range = IntegerTraits<Under>;
    static TypeDesc Desc() {
        TypeDesc desc = Range::RangeDesc(TypeKind::Enum);
        // The kind and limits alone would look the same for any two enumerations with the same
        // underlying type. The type index tells them apart, and it is the only thing in the
        // description that leads EnumFromName to the right value names.
        desc.type = typeid(E);
        return desc;
    }
    // Common end of FromValue and Read, also for numbers that came from a name. It checks the
    // range of the underlying type, not the list of enumerators, so an integer that no enumerator
    // has is accepted if it fits.
    static bool Finish(std::int64_t i, E& out, std::string& error) {
        Under u{};
        if (!Range::Check(i, &Desc, u, error)) return false;
        out = static_cast<E>(u);
        return true;
    }
    static bool FromValue(const Value& v, E& out, std::string& error) {
        std::int64_t i = 0;
        // Text is always treated as a name. If the name is unknown the conversion ends with the
        // error from EnumFromName and does not go on to try the text as a number.
        if (const std::string* name = v.Get<std::string>()) {
            if (!EnumFromName(Desc(), *name, i, error)) return false;
        } else if (!WholeNumber(v, i)) {
            error = Mismatch(Desc(), v);
            return false;
        }
        return Finish(i, out, error);
    }
    static Value ToValue(E v) { return Value(static_cast<std::int64_t>(static_cast<Under>(v))); }
    template <typename Args>
    static bool Read(const Args& args, std::size_t index, E& out, std::string& error) {
        std::int64_t i = 0;
        std::string_view name;
        // The kind is asked first, so that only an argument that is text is looked up as a name
        // and a number goes on to ReadInteger.
        if (args.KindAt(index) == ValueKind::Text && args.ReadText(index, name)) {
            if (!EnumFromName(Desc(), name, i, error)) return false;
        } else if (!args.ReadInteger(index, i)) {
            Refuse(&Desc, args.Full(), index, error);
            return false;
        }
        return Finish(i, out, error);
    }
    static void Push(CallResults& results, E v) { results.PushInteger(static_cast<std::int64_t>(static_cast<Under>(v))); }
};

template <typename M>
struct Traits<M, std::enable_if_t<std::is_floating_point_v<M>>> {
    static TypeDesc Desc() { return TypeDesc(std::is_same_v<M, float> ? TypeKind::Float : TypeKind::Double); }
    static bool Check(double d, M& out, std::string& error) {
        // Only float needs the test, because the number already arrives as a double. It must come
        // before the cast: converting a double beyond the range of float is undefined in C++.
        // Rounding is accepted, so 0.1 becomes the nearest float without an error.
        if constexpr (std::is_same_v<M, float>) {
            if (!FitsFloat(d)) [[unlikely]] {
                error = OutOfRange(Desc(), Value(d).ToString());
                return false;
            }
        }
        out = static_cast<M>(d);
        return true;
    }
    static bool FromValue(const Value& v, M& out, std::string& error) {
        if (!v.IsNumeric()) {
            error = Mismatch(Desc(), v);
            return false;
        }
        return Check(v.AsNumber(), out, error);
    }
    static Value ToValue(M v) { return Value(static_cast<double>(v)); }
    template <typename Args>
    static bool Read(const Args& args, std::size_t index, M& out, std::string& error) {
        double d = 0;
        if (!args.ReadNumber(index, d)) {
            Refuse(&Desc, args.Full(), index, error);
            return false;
        }
        return Check(d, out, error);
    }
    static void Push(CallResults& results, M v) { results.PushNumber(static_cast<double>(v)); }
};

template <>
struct Traits<std::string> {
    static TypeDesc Desc() { return TypeDesc(TypeKind::Text); }
    static bool FromValue(const Value& v, std::string& out, std::string& error) {
        if (const std::string* s = v.Get<std::string>()) {
            out = *s;
            return true;
        }
        error = Mismatch(Desc(), v);
        return false;
    }
    static Value ToValue(const std::string& v) { return v; }
    template <typename Args>
    static bool Read(const Args& args, std::size_t index, std::string& out, std::string& error) {
        std::string_view view;
        if (!args.ReadText(index, view)) {
            Refuse(&Desc, args.Full(), index, error);
            return false;
        }
        // Copies the characters, so out stays valid after the call, when the view into the
        // arguments no longer is.
        out.assign(view);
        return true;
    }
    static void Push(CallResults& results, const std::string& v) { results.PushText(v); }
};

// Parameters and results only: the view lives as long as the call.
template <>
struct Traits<std::string_view> {
    // There is deliberately no owning step and no FromValue here: a std::string_view can be read
    // from arguments and pushed as a result, but code that converts one from a Value, such as a
    // list of views, does not compile.
    static TypeDesc Desc() { return TypeDesc(TypeKind::Text); }
    static Value ToValue(std::string_view v) { return v; }
    template <typename Args>
    static bool Read(const Args& args, std::size_t index, std::string_view& out, std::string& error) {
        if (args.ReadText(index, out)) return true;
        Refuse(&Desc, args.Full(), index, error);
        return false;
    }
    static void Push(CallResults& results, std::string_view v) { results.PushText(v); }
};

// For types that a Value stores as they are: Get<M> must find exactly M, with no conversion from a
// similar type. K affects only the description, so each pair of M and K below has to match.
template <typename M, TypeKind K>
struct PlainTraits : ValueTraits<M, PlainTraits<M, K>> {
    static TypeDesc Desc() { return TypeDesc(K); }
    static bool FromValue(const Value& v, M& out, std::string& error) {
        if (const M* m = v.Get<M>()) {
            out = *m;
            return true;
        }
        error = Mismatch(Desc(), v);
        return false;
    }
    static Value ToValue(const M& v) { return v; }
};
template <>
struct Traits<Vector2> : PlainTraits<Vector2, TypeKind::Vector2> {};
template <>
struct Traits<Vector3> : PlainTraits<Vector3, TypeKind::Vector3> {};
template <>
struct Traits<Vector4> : PlainTraits<Vector4, TypeKind::Vector4> {};
template <>
struct Traits<Color> : PlainTraits<Color, TypeKind::Color> {};

template <>
struct Traits<Value> {
    static TypeDesc Desc() { return TypeDesc(TypeKind::Value); }
    // Takes whatever it is given, nil included, and therefore cannot fail.
    static bool FromValue(const Value& v, Value& out, std::string&) {
        out = v;
        return true;
    }
    static Value ToValue(const Value& v) { return v; }
    template <typename Args>
    static bool Read(const Args& args, std::size_t index, Value& out, std::string& error) {
        if (args.ReadValue(index, out)) return true;
        Refuse(&Desc, args.Full(), index, error);
        return false;
    }
    static void Push(CallResults& results, const Value& v) { results.PushValue(v); }
};

template <typename U>
TypeDesc ObjectDesc(TypeKind kind) {
    // Also used for assets and records. typeid ignores const, so U and const U get the same
    // description.
    TypeDesc desc(kind);
    desc.type = typeid(U);
    return desc;
}

// Weak references: Ref<U> and, for parameters and results, U*.
template <typename P, typename U>
struct ObjectTraits {
    static TypeDesc Desc() { return ObjectDesc<U>(TypeKind::Object); }
    // A null object is a valid value and clears the reference. Otherwise the cast admits U and
    // classes derived from it; a null result from a non-null object means the wrong type, as when
    // a Texture2D is given for a Camera, and out keeps its old value.
    static bool Take(Object* object, P& out, const TypeDesc& desc, std::string& error) {
        U* target = object ? dynamic_cast<U*>(object) : nullptr;
        if (object && !target) {
            error = Mismatch(desc, Value(object));
            return false;
        }
        out = P(target);
        return true;
    }
    static bool FromValue(const Value& v, P& out, std::string& error) {
        // Nil means "no object" and succeeds with a null reference. Other kinds that are not
        // objects are refused below.
        if (v.IsNil()) {
            out = P(nullptr);
            return true;
        }
        if (!v.Is(ValueKind::Object)) {
            error = Mismatch(Desc(), v);
            return false;
        }
        return Take(v.AsObject(), out, Desc(), error);
    }
    // Needs if constexpr, because a raw pointer has no Get and the branch not taken must not be
    // compiled for it.
    static U* Raw(const P& p) {
        if constexpr (IsRef<P>::value) return p.Get();
        else return p;
    }
    // The carrier holds a plain Object*, so const is removed before the cast up to the base. A
    // null reference stays null through both casts.
    static Value ToValue(const P& v) { return Value(static_cast<Object*>(const_cast<std::remove_cv_t<U>*>(Raw(v)))); }
    template <typename Args>
    static bool Read(const Args& args, std::size_t index, P& out, std::string& error) {
        Object* object = nullptr;
        if (!args.ReadObject(index, object)) {
            Refuse(&Desc, args.Full(), index, error);
            return false;
        }
        return Take(object, out, Desc(), error);
    }
    static void Push(CallResults& results, const P& v) {
        results.PushObject(static_cast<Object*>(const_cast<std::remove_cv_t<U>*>(Raw(v))));
    }
};
template <typename U>
struct Traits<Ref<U>, std::enable_if_t<std::is_base_of_v<Object, U>>> : ObjectTraits<Ref<U>, U> {};
template <typename U>
struct Traits<U*, std::enable_if_t<std::is_base_of_v<Object, std::remove_cv_t<U>>>> : ObjectTraits<U*, U> {};

// Strong asset handles.
template <typename U>
struct Traits<std::shared_ptr<U>, std::enable_if_t<std::is_base_of_v<Asset, U>>> {
    static TypeDesc Desc() { return ObjectDesc<U>(TypeKind::Asset); }
    // Ends with a strong handle or leaves out alone; a null object resets it.
    static bool Take(Object* object, std::shared_ptr<U>& out, std::string& error) {
        if (!object) {
            out.reset();
            return true;
        }
        U* target = dynamic_cast<U*>(object);
        // The handle comes from the asset itself through Shared, so it joins the existing
        // ownership. Building a shared_ptr from the raw pointer would start a second count and
        // delete the asset twice. An empty result has two causes, told apart in the message: the
        // object is not a U, or it is a U that no shared_ptr owns.
        std::shared_ptr<U> held = target ? target->template Shared<U>() : nullptr;
        if (!held) {
            error = target ? "the asset \"" + object->Name() + "\" is not shared" : Mismatch(Desc(), Value(object));
            return false;
        }
        out = std::move(held);
        return true;
    }
    static bool FromValue(const Value& v, std::shared_ptr<U>& out, std::string& error) {
        if (v.IsNil()) {
            out.reset();
            return true;
        }
        if (!v.Is(ValueKind::Object)) {
            error = Mismatch(Desc(), v);
            return false;
        }
        return Take(v.AsObject(), out, error);
    }
    static Value ToValue(const std::shared_ptr<U>& v) { return Value(v); }
    template <typename Args>
    static bool Read(const Args& args, std::size_t index, std::shared_ptr<U>& out, std::string& error) {
        Object* object = nullptr;
        if (!args.ReadObject(index, object)) {
            Refuse(&Desc, args.Full(), index, error);
            return false;
        }
        return Take(object, out, error);
    }
    static void Push(CallResults& results, const std::shared_ptr<U>& v) { results.PushAsset(v); }
};

template <typename A>
struct Traits<std::vector<std::uint8_t, A>> : ValueTraits<std::vector<std::uint8_t, A>, Traits<std::vector<std::uint8_t, A>>> {
    static TypeDesc Desc() { return TypeDesc(TypeKind::Bytes); }
    // Accepts real bytes or a list of whole numbers from 0 to 255. The list is gathered in a local
    // vector first: for [1, 300] the text names item 1, counted from zero, and out is unchanged.
    static bool FromValue(const Value& v, std::vector<std::uint8_t, A>& out, std::string& error) {
        if (const ByteArray* bytes = v.Get<ByteArray>()) {
            out.assign(bytes->begin(), bytes->end());
            return true;
        }
        // A list of small integers (JSON has no byte arrays).
        if (const ValueList* list = v.Get<ValueList>()) {
            std::vector<std::uint8_t, A> result;
            result.reserve(list->size());
            for (std::size_t i = 0; i < list->size(); ++i) {
                std::int64_t b = 0;
                if (!WholeNumber((*list)[i], b) || b < 0 || b > 255) {
                    error = "item " + std::to_string(i) + ": expected a byte (0 to 255), got " + (*list)[i].ToString();
                    return false;
                }
                result.push_back(static_cast<std::uint8_t>(b));
            }
            out = std::move(result);
            return true;
        }
        error = Mismatch(Desc(), v);
        return false;
    }
    // Copied element by element range, since the vector may use another allocator than ByteArray.
    static Value ToValue(const std::vector<std::uint8_t, A>& v) { return Value(ByteArray(v.begin(), v.end())); }
};

template <typename E, typename A>
struct Traits<std::vector<E, A>, std::enable_if_t<!std::is_same_v<E, std::uint8_t>>>
    : ValueTraits<std::vector<E, A>, Traits<std::vector<E, A>>> {
    static TypeDesc Desc() {
        TypeDesc desc(TypeKind::List);
        // The first entry of args describes the element, so a vector of vectors of int becomes
        // List, List, Int32 from the outside in.
        desc.args.push_back(Traits<E>::Desc());
        return desc;
    }
    static bool FromValue(const Value& v, std::vector<E, A>& out, std::string& error) {
        const ValueList* list = v.Get<ValueList>();
        // An empty script table reads as a record; as a list it is the empty one.
        if (const ValueRecord* record = v.Get<ValueRecord>(); !list && record && record->Empty()) {
            out.clear();
            return true;
        }
        // A record that has fields also ends up here and is refused; only the empty one is taken
        // as a list.
        if (!list) {
            error = Mismatch(Desc(), v);
            return false;
        }
        std::vector<E, A> result;
        result.reserve(list->size());
        for (std::size_t i = 0; i < list->size(); ++i) {
            // Elements are converted into a default-constructed E, which the element type must
            // therefore allow.
            E e{};
            if (!Traits<E>::FromValue((*list)[i], e, error)) {
                // Each level puts its position in front of the inner text, so the message reads as
                // a path from the outside in. A bad entry in a list of maps gives: item 2: key
                // "hp": and then the reason.
                error = "item " + std::to_string(i) + ": " + error;
                return false;
            }
            result.push_back(std::move(e));
        }
        out = std::move(result);
        return true;
    }
    static Value ToValue(const std::vector<E, A>& v) {
        ValueList list;
        list.reserve(v.size());
        for (const auto& e : v) list.push_back(Traits<E>::ToValue(e));
        return list;
    }
};

// Maps from text, as records.
template <typename M, typename E>
struct MapTraits : ValueTraits<M, MapTraits<M, E>> {
    static TypeDesc Desc() {
        TypeDesc desc(TypeKind::Map);
        // Only the element type is described, as the keys are always text.
        desc.args.push_back(Traits<E>::Desc());
        return desc;
    }
    static bool FromValue(const Value& v, M& out, std::string& error) {
        const ValueRecord* record = v.Get<ValueRecord>();
        if (!record) {
            error = Mismatch(Desc(), v);
            return false;
        }
        // Built apart and moved in at the end, so a bad entry leaves out as it was. On success the
        // old content is replaced, not merged: keys missing from the record are gone.
        M result;
        for (const auto& [key, item] : *record) {
            E e{};
            if (!Traits<E>::FromValue(item, e, error)) {
                error = "key \"" + key + "\": " + error;
                return false;
            }
            result.emplace(key, std::move(e));
        }
        out = std::move(result);
        return true;
    }
    static Value ToValue(const M& v) {
        // Sorted, so that unordered maps read the same every time.
        std::vector<const typename M::value_type*> entries;
        // Sorts pointers instead of copying the entries. They stay valid because the map is not
        // changed while they are in use.
        for (const auto& entry : v) entries.push_back(&entry);
        std::sort(entries.begin(), entries.end(), [](auto* a, auto* b) { return a->first < b->first; });
        ValueRecord record;
        for (const auto* entry : entries) record.Set(entry->first, Traits<E>::ToValue(entry->second));
        return record;
    }
};
template <typename E, typename C, typename A>
struct Traits<std::map<std::string, E, C, A>> : MapTraits<std::map<std::string, E, C, A>, E> {};
template <typename E, typename H, typename K, typename A>
struct Traits<std::unordered_map<std::string, E, H, K, A>> : MapTraits<std::unordered_map<std::string, E, H, K, A>, E> {};

// Works without the C++ type: type says what out points to, so both must name the same class. The
// traits below guarantee this by taking typeid and address from the same R.
bool RecordFromValue(std::type_index type, const Value& v, void* out, std::string& error);
Value RecordToValue(std::type_index type, const void* self);

// Plain classes held by value: registered types with their own fields.
template <typename R>
struct Traits<R, std::enable_if_t<std::is_class_v<R> && !std::is_base_of_v<Object, R> && !kHasOwnTraits<R>>>
    : ValueTraits<R, Traits<R>> {
    static_assert(std::is_default_constructible_v<R> && std::is_copy_assignable_v<R>,
                  "a plain record must be default-constructible and copyable");
    static TypeDesc Desc() { return ObjectDesc<R>(TypeKind::Record); }
    static bool FromValue(const Value& v, R& out, std::string& error) {
        // Filled as a fresh object and moved over only on success, so a field that fails half way
        // cannot leave out partly changed.
        R result{};
        if (!RecordFromValue(typeid(R), v, &result, error)) return false;
        out = std::move(result);
        return true;
    }
    static Value ToValue(const R& v) { return RecordToValue(typeid(R), &v); }
    // Hides the inherited Push in order to send the type along with the fields, which the Value
    // alone is not relied on to convey.
    static void Push(CallResults& results, const R& v) { results.PushRecord(typeid(R), ToValue(v)); }
};

}  // namespace detail
}  // namespace engine
