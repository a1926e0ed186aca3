#pragma once
// Values that cross the Java bridge: the argument kinds a Java method takes
// (String, int, long, boolean, float, an object such as a java.util.HashMap)
// and the status of every bridge operation.
//
// No exception crosses the bridge: each operation answers a JavaResult that
// either holds the value or says what went wrong ("java.lang.NoSuchMethodError:
// isTablet"), and the caller decides what to do with a failure.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace engine {

enum class JavaType : std::uint8_t { Void, Boolean, Int, Long, Float, String, Object };

// "void", "boolean", "int", "long", "float", "String", "Object".
const char* JavaTypeName(JavaType type);

// A Java String result may be null.
using JavaString = std::optional<std::string>;

using JavaObjectId = std::uint64_t;  // 0 is null

template <typename T>
class [[nodiscard]] JavaResult {
public:
    static JavaResult Success(T value) {
        JavaResult r;
        r.m_value = std::move(value);
        return r;
    }
    static JavaResult Failure(std::string error) {
        JavaResult r;
        r.m_error = std::move(error);
        if (r.m_error.empty()) r.m_error = "failed";
        return r;
    }
    template <typename U>
    static JavaResult FailureOf(const JavaResult<U>& other) {
        return Failure(other.Error());
    }

    bool Ok() const { return m_error.empty(); }
    explicit operator bool() const { return Ok(); }
    const std::string& Error() const { return m_error; }
    // The value (a default one after a failure).
    const T& Get() const { return m_value; }
    T ValueOr(T fallback) const { return Ok() ? m_value : std::move(fallback); }

private:
    T m_value{};
    std::string m_error;
};

template <>
class [[nodiscard]] JavaResult<void> {
public:
    static JavaResult Success() { return {}; }
    static JavaResult Failure(std::string error) {
        JavaResult r;
        r.m_error = error.empty() ? std::string("failed") : std::move(error);
        return r;
    }
    template <typename U>
    static JavaResult FailureOf(const JavaResult<U>& other) {
        return Failure(other.Error());
    }
    bool Ok() const { return m_error.empty(); }
    explicit operator bool() const { return Ok(); }
    const std::string& Error() const { return m_error; }

private:
    std::string m_error;
};

using JavaStatus = JavaResult<void>;

class JavaValue;
class JavaRuntime;

// A method by name, optionally with its JNI signature
// ("(Ljava/lang/Object;Ljava/lang/Object;)Ljava/lang/Object;") when the
// name alone is ambiguous.
struct JavaMethod {
    JavaMethod(const char* n) : name(n) {}
    JavaMethod(std::string_view n) : name(n) {}
    JavaMethod(std::string_view n, std::string_view s) : name(n), signature(s) {}
    std::string_view name;
    std::string_view signature;
};

// A reference to a Java object, shared by copies; the last copy releases it
// on the runtime that made it. A null reference calls nothing.
class JavaObject {
public:
    JavaObject() = default;

    explicit operator bool() const { return m_handle != nullptr; }
    JavaObjectId Id() const;
    const std::string& ClassName() const;

    // Calls an instance method; R is void, bool, std::int32_t, float or
    // JavaString. Arguments: std::string (String), std::int32_t (int),
    // std::int64_t (long), bool (boolean), float, JavaObject.
    template <typename R = void, typename... A>
    JavaResult<R> Call(JavaMethod method, A&&... args) const;

    // The same with the argument list and result kind given at run time.
    JavaResult<JavaValue> CallDynamic(JavaMethod method, std::vector<JavaValue> args, JavaType result) const;

private:
    friend class JavaBridge;
    struct Handle;
    explicit JavaObject(std::shared_ptr<Handle> handle) : m_handle(std::move(handle)) {}
    std::shared_ptr<Handle> m_handle;
};

class JavaValue {
public:
    JavaValue() = default;  // null (an object reference to nothing)
    JavaValue(bool v) : m_value(v) {}
    JavaValue(std::int32_t v) : m_value(v) {}
    JavaValue(std::int64_t v) : m_value(v) {}
    JavaValue(float v) : m_value(v) {}
    JavaValue(std::string v) : m_value(std::move(v)) {}
    JavaValue(std::string_view v) : m_value(std::string(v)) {}
    JavaValue(const char* v) : m_value(std::string(v ? v : "")) {}
    JavaValue(JavaObject v) : m_value(std::move(v)) {}

    // Null reads as Object.
    JavaType Type() const;
    bool IsNull() const { return m_value.index() == 0; }
    template <typename V>
    const V* Get() const {
        return std::get_if<V>(&m_value);
    }
    // The referenced object's id (0 for null or a non-object).
    JavaObjectId ObjectId() const;

    // "String \"hi\"", "int 3", "long 4", "boolean true", "float 1.5",
    // "java.util.HashMap#7", "null".
    std::string ToString() const;

private:
    std::variant<std::monostate, bool, std::int32_t, std::int64_t, float, std::string, JavaObject> m_value;
};

namespace detail {
template <typename R>
constexpr JavaType JavaResultType() {
    if constexpr (std::is_void_v<R>) return JavaType::Void;
    else if constexpr (std::is_same_v<R, bool>) return JavaType::Boolean;
    else if constexpr (std::is_same_v<R, std::int32_t>) return JavaType::Int;
    else if constexpr (std::is_same_v<R, std::int64_t>) return JavaType::Long;
    else if constexpr (std::is_same_v<R, float>) return JavaType::Float;
    else if constexpr (std::is_same_v<R, JavaString>) return JavaType::String;
    else static_assert(sizeof(R) == 0, "Java results are void, boolean, int, long, float or String");
}

// The typed value of a dynamic result (the runtime already checked its kind).
template <typename R>
JavaResult<R> TypedJavaResult(const JavaResult<JavaValue>& result) {
    if (!result.Ok()) return JavaResult<R>::FailureOf(result);
    if constexpr (std::is_void_v<R>) {
        return JavaResult<void>::Success();
    } else if constexpr (std::is_same_v<R, JavaString>) {
        if (const auto* text = result.Get().template Get<std::string>()) return JavaResult<R>::Success(*text);
        return JavaResult<R>::Success(std::nullopt);
    } else {
        if (const auto* v = result.Get().template Get<R>()) return JavaResult<R>::Success(*v);
        return JavaResult<R>::Failure(std::string("the answer is ") + result.Get().ToString() + ", not " +
                                      JavaTypeName(JavaResultType<R>()));
    }
}
}  // namespace detail

template <typename R, typename... A>
JavaResult<R> JavaObject::Call(JavaMethod method, A&&... args) const {
    std::vector<JavaValue> list;
    list.reserve(sizeof...(A));
    (list.emplace_back(std::forward<A>(args)), ...);
    return detail::TypedJavaResult<R>(CallDynamic(method, std::move(list), detail::JavaResultType<R>()));
}

}  // namespace engine
