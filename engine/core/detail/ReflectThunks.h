/*
 * Adapts typed C++ members to the untyped FieldAccessor and Invoker interfaces, where the object
 * arrives as a void pointer and arguments come as CallArgs or DirectArgs. Virtual methods cannot
 * be templates, so each such pair of entry points forwards to one private template that handles
 * both argument types. That template reads the arguments into C++ values, calls the member or
 * assigns it, and reports failure as false plus an error text. Accessors keep no object, so the
 * caller passes it on each call.
 */
#pragma once
// Private to the reflection: the accessors and invokers that Reflector
// instantiates, one per declared member. Each holds the member pointer and
// calls it directly. Include Reflector.h instead.

#include <memory>
#include <string>
#include <type_traits>
#include <utility>

#include "engine/core/detail/ReflectCalls.h"

namespace engine::detail {

// `self` points to the reflected type T; members may belong to a base C.
template <typename T, typename C>
C& Self(void* self) {
    // The cast must go through T first, because the address is that of a T. A base C may sit at an
    // offset inside T, and only the cast from T to C applies it.
    return static_cast<C&>(*static_cast<T*>(self));
}
template <typename T, typename C>
const C& Self(const void* self) {
    return static_cast<const C&>(*static_cast<const T*>(self));
}

// Lets setters report a C++ exception the way they report a bad argument. The callable must return
// bool, which passes through unchanged.
template <typename F>
bool Guarded(std::string& error, F&& f) {
    try {
        return f();
    } catch (...) {
        // A foreign exception (a script runtime's error unwinding through
        // this call) is not ours to stop: only C++ exceptions end here.
        const std::exception_ptr exception = std::current_exception();
        if (!exception) throw;
        error = DescribeException(exception);
        return false;
    }
}

// Static members are declared with C as void, and a pointer to member of void is ill-formed, so
// the specialization below switches to a plain pointer.
template <typename C, typename M>
struct MemberPointer {
    using Type = M C::*;
};
template <typename M>
struct MemberPointer<void, M> {
    using Type = M*;
};

// A data member, or a static variable when C is void.
template <typename T, typename C, typename M>
class DataAccessor final : public FieldAccessor {
public:
    using Pointer = typename MemberPointer<C, M>::Type;
    explicit DataAccessor(Pointer member) : m_member(member) {}

    bool CanGet() const override { return true; }
    // Must agree with the const branch in Assign, which refuses the write.
    bool CanSet() const override { return !std::is_const_v<M>; }
    void Get(const void* self, CallResults& out) const override { Traits<std::remove_cv_t<M>>::Push(out, Member(self)); }
    bool Set(void* self, const CallArgs& in, std::size_t index, std::string& error) const override {
        return Assign(self, in, index, error);
    }
    bool SetDirect(void* self, const DirectArgs& in, std::size_t index, std::string& error) const override {
        return Assign(self, in, index, error);
    }

private:
    template <typename Args>
    bool Assign(void* self, const Args& in, std::size_t index, std::string& error) const {
        // Has to be decided at compile time: the assignment in the other branch would not compile
        // for a const member.
        if constexpr (std::is_const_v<M>) {
            (void)self, (void)in, (void)index;
            error = "read-only";
            return false;
        } else {
            // Reading into a temporary leaves the member untouched when the argument does not fit.
            // M must therefore be default constructible.
            M value{};
            if (!Traits<M>::Read(in, index, value, error)) return false;
            // The move assignment may run user code that throws.
            return Guarded(error, [&] {
                Member(self) = std::move(value);
                return true;
            });
        }
    }

    // Serves both Get, which has a const object, and Assign. The const_cast lets them share it, so
    // a caller starting from a const object must only read through the result.
    M& Member(const void* self) const {
        // A static variable needs no object, so `self` is not looked at.
        if constexpr (std::is_void_v<C>) return *m_member;
        else return const_cast<C&>(Self<T, C>(self)).*m_member;
    }
    Pointer m_member;
};

// Calls a declared function (see CallShape) on `self`.
template <typename T, bool WithSelf, typename F, typename... A>
decltype(auto) CallOn(F f, const void* self, A&&... args) {
    using Sig = Signature<F>;
    // The return type stays decltype(auto) so that a getter returning a reference yields the
    // original object, whose address PushResult can then push, and not a copy.
    if constexpr (Sig::isMember) {
        using C = typename Sig::Class;
        // Dropping const lets one expression call const and non-const member functions alike, even
        // when a getter only has a const pointer.
        return (const_cast<C&>(Self<T, C>(self)).*f)(std::forward<A>(args)...);
    } else if constexpr (WithSelf) {
        using SelfRef = std::tuple_element_t<0, typename Sig::Args>;
        using C = std::remove_cvref_t<SelfRef>;
        // The cast restores the exact reference type the adapter declares. For an adapter taking
        // const Base& on a reflected Derived, C is Base and Self does the upcast.
        return f(static_cast<SelfRef>(const_cast<C&>(Self<T, C>(self))), std::forward<A>(args)...);
    } else {
        (void)self;
        return f(std::forward<A>(args)...);
    }
}

// CallShape has already removed the object parameter of an adapter, so for void(T&, float) this is
// float.
template <typename T, typename F, bool WithSelf>
using SetterArg = std::tuple_element_t<0, typename CallShape<T, F, WithSelf>::Args>;

// Whether a getter's result and a setter's argument carry the same value; an
// asset may be read as a plain pointer (T* or T&) and set as a shared_ptr<T>,
// a text read as std::string and set from a std::string_view.
template <typename P>
struct PointedAsset {
    using Type = void;
};
// The void of the primary template marks a type that is no shared_ptr; kSameValue tests for it
// before comparing.
template <typename U>
struct PointedAsset<std::shared_ptr<U>> {
    using Type = U;
};
// For a getter returning const Texture* and a setter taking shared_ptr<Texture>, the pointer and
// const are stripped and Texture matches Texture. The text rule runs one way: a getter giving
// std::string_view does not match a setter taking std::string.
template <typename R, typename A>
constexpr bool kSameValue =
    std::is_same_v<std::remove_cvref_t<R>, std::remove_cvref_t<A>> ||
    (std::is_same_v<std::remove_cvref_t<R>, std::string> && std::is_same_v<std::remove_cvref_t<A>, std::string_view>) ||
    (!std::is_void_v<typename PointedAsset<std::remove_cvref_t<A>>::Type> &&
     (std::is_same_v<std::remove_cv_t<std::remove_pointer_t<std::remove_cvref_t<R>>>,
                     typename PointedAsset<std::remove_cvref_t<A>>::Type> ||
      std::is_same_v<std::remove_cvref_t<R>, typename PointedAsset<std::remove_cvref_t<A>>::Type>));

// A property: getter and/or setter (std::nullptr_t for the missing one).
template <typename T, typename G, typename S, bool WithSelf>
class PropertyAccessor final : public FieldAccessor {
public:
    // A missing function is kept as a nullptr_t, and the constexpr branches below discard any code
    // that would call it.
    PropertyAccessor(G getter, S setter) : m_getter(getter), m_setter(setter) {}

    bool CanGet() const override { return !std::is_null_pointer_v<G>; }
    bool CanSet() const override { return !std::is_null_pointer_v<S>; }
    void Get(const void* self, CallResults& out) const override {
        if constexpr (!std::is_null_pointer_v<G>) {
            // The declared result type is passed explicitly because it decides the form: an Object
            // reference is pushed as an object, other results through their Traits.
            PushResult<typename Signature<G>::Result>(out, CallOn<T, WithSelf>(m_getter, self));
        } else {
            (void)self;
            // A property without a getter reads as nil; CanGet tells this from a real nil.
            out.PushNil();
        }
    }
    bool Set(void* self, const CallArgs& in, std::size_t index, std::string& error) const override {
        return Assign(self, in, index, error);
    }
    bool SetDirect(void* self, const DirectArgs& in, std::size_t index, std::string& error) const override {
        return Assign(self, in, index, error);
    }

private:
    template <typename Args>
    bool Assign(void* self, const Args& in, std::size_t index, std::string& error) const {
        if constexpr (std::is_null_pointer_v<S>) {
            (void)self, (void)in, (void)index;
            error = "read-only";
            return false;
        } else {
            using P = Param<SetterArg<T, S, WithSelf>>;
            // This local backs the setter's argument. A setter taking a const reference gets a
            // reference to it, valid only during the call.
            typename P::Storage value{};
            // Param reads an object reference as a pointer and refuses nil, so Pass can
            // dereference it.
            if (!P::Read(in, index, value, error)) return false;
            return Guarded(error, [&] {
                // Whatever the setter returns is dropped.
                CallOn<T, WithSelf>(m_setter, self, P::Pass(value));
                return true;
            });
        }
    }

    G m_getter;
    S m_setter;
};

// Slot<R(A...)> and Event<A...> members.
template <typename Signal>
struct SignalShape;
template <typename R, typename... A>
struct SignalShape<Slot<R(A...)>> {
    using Result = R;
    using Args = std::tuple<A...>;
    static constexpr bool isEvent = false;
};
template <typename... A>
struct SignalShape<Event<A...>> {
    using Result = void;
    using Args = std::tuple<A...>;
    // Selects the event branches in SignalAccessor; the void Result makes Raise push nothing.
    static constexpr bool isEvent = true;
};

template <typename Signal>
TypeDesc SignalDesc() {
    using Shape = SignalShape<Signal>;
    TypeDesc desc(Shape::isEvent ? TypeKind::Event : TypeKind::Slot);
    // The null pointer only carries the parameter types for deduction and is never dereferenced.
    desc.args = ParamDescs(static_cast<typename Shape::Args*>(nullptr));
    desc.result = std::make_shared<TypeDesc>(ResultDesc<typename Shape::Result>());
    return desc;
}

template <typename T, typename C, typename Signal>
class SignalAccessor final : public FieldAccessor {
public:
    using Shape = SignalShape<Signal>;
    explicit SignalAccessor(Signal C::*member) : m_member(member) {}

    ListenerId Listen(void* self, DynamicFunction listener) const override {
        // Both overloads meet in the private template, where the listener's type picks the
        // matching ToNative: Values for a dynamic function, a NativeCall for a script function.
        return Listen(self, std::move(listener), static_cast<typename Shape::Args*>(nullptr));
    }
    ListenerId Listen(void* self, std::shared_ptr<const ScriptFunction> listener) const override {
        return Listen(self, std::move(listener), static_cast<typename Shape::Args*>(nullptr));
    }
    bool Unlisten(void* self, ListenerId id) const override {
        Signal& signal = Self<T, C>(self).*m_member;
        if constexpr (Shape::isEvent) {
            return signal.Remove(id);
        } else {
            // The id names the slot's current listener, whichever it is. An empty slot or another
            // id changes nothing and gives false.
            if (id != kSlotListener || !signal) return false;
            signal.Clear();
            return true;
        }
    }
    bool Clear(void* self) const override {
        Signal& signal = Self<T, C>(self).*m_member;
        // Has to be taken before Clear, since it tells the caller whether there was something to
        // remove.
        bool had = false;
        if constexpr (Shape::isEvent) had = !signal.Empty();
        else had = static_cast<bool>(signal);
        signal.Clear();
        return had;
    }
    bool Raise(void* self, const CallArgs& in, CallResults& out, std::string& error) const override {
        Signal& signal = Self<T, C>(self).*m_member;
        // CallWith checks for the exact argument count, converts the arguments and turns C++
        // exceptions into the error. Offset 0 means that no leading argument is skipped.
        return CallWith<typename Shape::Result>(in, 0, out, error, static_cast<typename Shape::Args*>(nullptr),
                                                [&](auto&&... a) -> decltype(auto) {
                                                    return signal(std::forward<decltype(a)>(a)...);
                                                });
    }

private:
    // A slot holds one listener; its id is always this.
    static constexpr ListenerId kSlotListener = 1;

    template <typename Function, typename... A>
    ListenerId Listen(void* self, Function listener, std::tuple<A...>*) const {
        Signal& signal = Self<T, C>(self).*m_member;
        // Wraps the listener in a callable with the signal's own C++ signature, so native code
        // raises it like any other.
        auto native = ToNative<typename Shape::Result, A...>(std::move(listener));
        if constexpr (Shape::isEvent) {
            // An event gains one more listener with an id of its own, while a slot below has its
            // previous listener replaced.
            return signal.Add(std::move(native));
        } else {
            signal = std::move(native);
            return kSlotListener;
        }
    }

    Signal C::*m_member;
};

// A method overload (see CallShape).
template <typename T, typename F, bool WithSelf>
class MethodInvoker final : public Invoker {
public:
    explicit MethodInvoker(F function) : m_function(function) {}

    bool Invoke(void* self, const CallArgs& args, CallResults& out, std::string& error) const override {
        return Call(self, args, out, error);
    }
    bool InvokeDirect(void* self, const DirectArgs& args, CallResults& out, std::string& error) const override {
        return Call(self, args, out, error);
    }

private:
    template <typename Args>
    bool Call(void* self, const Args& args, CallResults& out, std::string& error) const {
        using Shape = CallShape<T, F, WithSelf>;
        // The object is not counted among the arguments: a member taking two ints and called with
        // one fails with "takes 2 arguments, got 1".
        return CallWith<typename Shape::Result>(args, 0, out, error, static_cast<typename Shape::Args*>(nullptr),
                                                [&](auto&&... a) -> decltype(auto) {
                                                    // For a static function `self` is ignored; otherwise
                                                    // it must point to a live T.
                                                    return CallOn<T, WithSelf>(m_function, self,
                                                                               std::forward<decltype(a)>(a)...);
                                                });
    }

    F m_function;
};

// Constructors: assets are made shared, plain records are handed over as
// records.
template <typename T, typename... A>
class ConstructorInvoker final : public Invoker {
public:
    // There is no object yet, so the pointer is ignored.
    bool Invoke(void*, const CallArgs& args, CallResults& out, std::string& error) const override {
        return Call(args, out, error);
    }
    bool InvokeDirect(void*, const DirectArgs& args, CallResults& out, std::string& error) const override {
        return Call(args, out, error);
    }

private:
    template <typename Args>
    static bool Call(const Args& args, CallResults& out, std::string& error) {
        // The result type is void because the lambda pushes the new object itself; a C++ exception
        // from the constructor still becomes the error.
        return CallWith<void>(args, 0, out, error, static_cast<std::tuple<A...>*>(nullptr), [&](auto&&... a) {
            if constexpr (std::is_base_of_v<Asset, T>) {
                out.PushAsset(std::make_shared<T>(std::forward<decltype(a)>(a)...));
            } else {
                // The object lives only inside this call; what goes out is its converted value
                // together with its type. With no arguments the empty pack value-initializes it.
                const T made(std::forward<decltype(a)>(a)...);
                out.PushRecord(typeid(T), Traits<T>::ToValue(made));
            }
        });
    }
};

}  // namespace engine::detail
