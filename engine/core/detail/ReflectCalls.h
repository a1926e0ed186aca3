#pragma once
// Private to the reflection: calling a C++ function with arguments read from
// a CallArgs (each parameter straight into its C++ type) and pushing its
// result, and turning dynamic functions into native callables. Include
// Reflector.h instead.

#include <array>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "engine/core/detail/ReflectTraits.h"

namespace engine {
namespace detail {

template <typename F>
struct Signature;
template <typename R, typename... A>
struct Signature<R (*)(A...)> {
    using Result = R;
    using Args = std::tuple<A...>;
    using Class = void;
    static constexpr bool isMember = false;
    static constexpr bool isConst = false;
};
template <typename R, typename... A>
struct Signature<R (*)(A...) noexcept> : Signature<R (*)(A...)> {};
template <typename R, typename C, typename... A>
struct Signature<R (C::*)(A...)> {
    using Result = R;
    using Args = std::tuple<A...>;
    using Class = C;
    static constexpr bool isMember = true;
    static constexpr bool isConst = false;
};
template <typename R, typename C, typename... A>
struct Signature<R (C::*)(A...) const> : Signature<R (C::*)(A...)> {
    static constexpr bool isConst = true;
};
template <typename R, typename C, typename... A>
struct Signature<R (C::*)(A...) noexcept> : Signature<R (C::*)(A...)> {};
template <typename R, typename C, typename... A>
struct Signature<R (C::*)(A...) const noexcept> : Signature<R (C::*)(A...) const> {};

// A captureless lambda declared as a member becomes a plain function.
template <typename F>
constexpr auto AsFunction(F f) {
    if constexpr (std::is_class_v<F>) return +f;
    else return f;
}

// Whether the first of `Args` is the object: a reference to T or a base.
template <typename T, typename Args>
struct FirstIsSelf : std::false_type {};
template <typename T, typename A0, typename... A>
struct FirstIsSelf<T, std::tuple<A0, A...>>
    : std::bool_constant<std::is_lvalue_reference_v<A0> && std::is_class_v<std::remove_cvref_t<A0>> &&
                         std::is_base_of_v<std::remove_cvref_t<A0>, T>> {};

template <typename Tuple>
struct TupleTail;
template <typename A0, typename... A>
struct TupleTail<std::tuple<A0, A...>> {
    using type = std::tuple<A...>;
};

// How a declared function is called on an object of T. With `WithSelf` it
// is a member function, or a free function (an adapter) whose first
// parameter is the object; without, a static function. `Args` are the
// parameters the caller gives.
template <typename T, typename F, bool WithSelf>
struct CallShape {
    using Sig = Signature<F>;
    static constexpr bool kAdapter = WithSelf && !Sig::isMember;
    static_assert(!WithSelf || Sig::isMember || FirstIsSelf<T, typename Sig::Args>::value,
                  "a member takes a member function or a function whose first parameter is the object (T&)");
    static_assert(WithSelf || !Sig::isMember, "a static member takes a free or static function");
    using Args = typename std::conditional_t<kAdapter, TupleTail<typename Sig::Args>,
                                             std::type_identity<typename Sig::Args>>::type;
    using Result = typename Sig::Result;
};

// How a parameter of type A is read and handed to the callee.
template <typename A>
struct Param {
    using Bare = std::remove_cvref_t<A>;
    static_assert(!std::is_lvalue_reference_v<A> || std::is_const_v<std::remove_reference_t<A>> ||
                      std::is_base_of_v<Object, Bare>,
                  "out-parameters (non-const references) cannot be reflected");
    // Object references are read as pointers.
    static constexpr bool kObjectRef = std::is_reference_v<A> && std::is_base_of_v<Object, Bare>;
    using Storage = std::conditional_t<kObjectRef, Bare*, Bare>;

    static TypeDesc Desc() { return Traits<Storage>::Desc(); }
    template <typename Args>
    static bool Read(const Args& args, std::size_t index, Storage& out, std::string& error) {
        if (!Traits<Storage>::Read(args, index, out, error)) return false;
        if constexpr (kObjectRef) {
            if (!out) {
                error = "expected " + Desc().Describe() + ", got nil";
                return false;
            }
        }
        return true;
    }
    static decltype(auto) Pass(Storage& s) {
        if constexpr (kObjectRef) return static_cast<A>(*s);
        else if constexpr (std::is_rvalue_reference_v<A> || !std::is_reference_v<A>) return std::move(s);
        else return static_cast<A>(s);
    }
};

template <typename R>
TypeDesc ResultDesc() {
    if constexpr (std::is_void_v<R>) return TypeDesc(TypeKind::Void);
    else if constexpr (std::is_reference_v<R> && std::is_base_of_v<Object, std::remove_cvref_t<R>>)
        return Traits<std::remove_cvref_t<R>*>::Desc();
    else return Traits<std::remove_cvref_t<R>>::Desc();
}

template <typename R, typename V>
void PushResult(CallResults& out, V&& value) {
    using Bare = std::remove_cvref_t<R>;
    if constexpr (std::is_reference_v<R> && std::is_base_of_v<Object, Bare>) {
        out.PushObject(const_cast<Bare*>(&value));
    } else {
        Traits<Bare>::Push(out, value);
    }
}

// Reads the arguments into `storage`; false with "argument N: reason".
template <typename... A, typename Args, std::size_t... I>
bool ReadParams(const Args& args, std::size_t first, std::tuple<typename Param<A>::Storage...>& storage,
                std::string& error, std::index_sequence<I...>) {
    (void)args, (void)first, (void)storage, (void)error;
    bool ok = true;
    ((ok = ok && [&] {
         if (Param<A>::Read(args, first + I, std::get<I>(storage), error)) return true;
         error = "argument " + std::to_string(I + 1) + ": " + error;
         return false;
     }()),
     ...);
    return ok;
}

// Calls `call` with the arguments read from `args` (CallArgs or DirectArgs,
// from `first` on) and pushes its result. Exceptions become the error.
template <typename R, typename Args, typename... A, typename Call>
bool CallWith(const Args& args, std::size_t first, CallResults& out, std::string& error, std::tuple<A...>*,
              Call&& call) {
    if (args.Count() != first + sizeof...(A)) [[unlikely]] {
        error = "takes " + std::to_string(sizeof...(A)) + " argument" + (sizeof...(A) == 1 ? "" : "s") + ", got " +
                std::to_string(args.Count() - std::min(first, args.Count()));
        return false;
    }
    std::tuple<typename Param<A>::Storage...> storage;
    if (!ReadParams<A...>(args, first, storage, error, std::index_sequence_for<A...>{})) return false;
    try {
        std::apply(
            [&](auto&... s) {
                if constexpr (std::is_void_v<R>) call(Param<A>::Pass(s)...);
                else PushResult<R>(out, call(Param<A>::Pass(s)...));
            },
            storage);
    } catch (...) {
        // A foreign exception (a script runtime's error unwinding through
        // this call) is not ours to stop: only C++ exceptions end here.
        const std::exception_ptr exception = std::current_exception();
        if (!exception) throw;
        error = DescribeException(exception);
        return false;
    }
    return true;
}

template <typename... A>
std::vector<TypeDesc> ParamDescs(std::tuple<A...>*) {
    return {Param<A>::Desc()...};
}

// The value a native argument gives a dynamic listener.
template <typename A>
Value ArgToValue(const A& a) {
    using Bare = std::remove_cvref_t<A>;
    if constexpr (std::is_base_of_v<Object, Bare>) return Value(const_cast<Bare*>(&a));
    else return Traits<Bare>::ToValue(a);
}

// A native callable of signature R(A...) that calls a dynamic function.
template <typename R, typename... A>
auto ToNative(DynamicFunction function) {
    return [function = std::move(function)](A... a) -> R {
        const std::array<Value, sizeof...(A)> values{ArgToValue<A>(a)...};
        Value result = function(ValueArgs(values.data(), values.size()));
        if constexpr (!std::is_void_v<R>) {
            std::remove_cvref_t<R> out{};
            std::string error;
            if (!result.IsNil() && !Traits<std::remove_cvref_t<R>>::FromValue(result, out, error)) {
                ReportCallbackResult(error);
            }
            return out;
        }
    };
}

// One call of a script function from native code: the arguments pushed from
// their C++ types, the first result read into R's.
template <typename R, typename... A>
class NativeCall final : public ScriptFunction::Call {
public:
    using Result = std::conditional_t<std::is_void_v<R>, char, std::remove_cvref_t<R>>;
    explicit NativeCall(const std::remove_reference_t<A>&... a) : Call(sizeof...(A), !std::is_void_v<R>), m_args(a...) {}

    void PushArgs(CallResults& out) const override {
        std::apply([&out](const auto&... a) { (PushResult<A>(out, a), ...); }, m_args);
    }
    void ReadResults(const DirectArgs& results) override {
        if constexpr (!std::is_void_v<R>) {
            if (results.Count() == 0 || results.KindAt(0) == ValueKind::Nil) return;
            Result read{};
            std::string error;
            if (Traits<Result>::Read(results, 0, read, error)) m_result = std::move(read);
            else ReportCallbackResult(error);
        } else {
            (void)results;
        }
    }
    // The default value when the call failed or gave nothing that fits.
    Result TakeResult() { return std::move(m_result); }

private:
    std::tuple<const std::remove_reference_t<A>&...> m_args;
    Result m_result{};
};

// A native callable of signature R(A...) that calls a script function.
template <typename R, typename... A>
auto ToNative(std::shared_ptr<const ScriptFunction> function) {
    return [function = std::move(function)](A... a) -> R {
        NativeCall<R, A...> call(a...);
        function->Invoke(call);
        if constexpr (!std::is_void_v<R>) return call.TakeResult();
    };
}

// std::function parameters take script functions.
template <typename R, typename... A>
struct Traits<std::function<R(A...)>> {
    static TypeDesc Desc() {
        TypeDesc desc(TypeKind::Function);
        desc.args = {Param<A>::Desc()...};
        desc.result = std::make_shared<TypeDesc>(ResultDesc<R>());
        return desc;
    }
    template <typename Args>
    static bool Read(const Args& args, std::size_t index, std::function<R(A...)>& out, std::string& error) {
        std::shared_ptr<const ScriptFunction> function;
        if (args.ReadFunction(index, function)) {
            out = ToNative<R, A...>(std::move(function));
            return true;
        }
        if (args.KindAt(index) == ValueKind::Nil && index < args.Count()) {
            out = nullptr;
            return true;
        }
        Refuse(&Desc, args.Full(), index, error);
        return false;
    }
};

}  // namespace detail
}  // namespace engine
