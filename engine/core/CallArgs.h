#pragma once
// How a caller hands arguments to a reflected member and takes its results,
// in the caller's own representation. A script binding implements these over
// its stack, so each member's compiled thunk reads its arguments straight
// into the C++ parameter types and pushes its result, with no value boxed on
// the way. ValueCallArgs / ValueCallResults do the same over engine values
// (templates, messages, tests).
//
// Reads return false when the argument at `index` is not of that kind (or
// there is none); numbers convert: whole numbers read as integers, integers
// as numbers. Nil reads as a null object.
//
// A script binding's hot path hands its arguments over as DirectArgs
// instead: decoded once from its stack into plain ScriptArgs, read by the
// thunks with inline code; only the kinds a ScriptArg cannot carry (tables,
// functions) go back to the binding's CallArgs.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string_view>
#include <typeindex>
#include <vector>

#include "engine/core/Value.h"

namespace engine {

class ScriptFunction;

class CallArgs {
public:
    virtual ~CallArgs() = default;
    // What DirectArgs forwards to; code written for both kinds of arguments
    // builds its error texts from it.
    const CallArgs& Full() const { return *this; }

    virtual std::size_t Count() const = 0;
    // The kind of the argument (Nil past the end): used to choose among
    // overloads and to explain a refusal.
    virtual ValueKind KindAt(std::size_t index) const = 0;

    virtual bool ReadBool(std::size_t index, bool& out) const = 0;
    virtual bool ReadInteger(std::size_t index, std::int64_t& out) const = 0;
    virtual bool ReadNumber(std::size_t index, double& out) const = 0;
    // The text stays valid until the call returns.
    virtual bool ReadText(std::size_t index, std::string_view& out) const = 0;
    virtual bool ReadObject(std::size_t index, Object*& out) const = 0;
    // Anything as a value: vectors, colours, lists, records, bytes.
    virtual bool ReadValue(std::size_t index, Value& out) const = 0;
    // A callable (a script function). Callers that have none keep the default.
    virtual bool ReadFunction(std::size_t index, std::shared_ptr<const ScriptFunction>& out) const {
        (void)index;
        (void)out;
        return false;
    }
};

// One argument as a script binding decoded it. `kind` is what KindAt gives;
// with `full` set the argument is read through the binding's CallArgs.
struct ScriptArg {
    ValueKind kind;
    bool full;
    bool boolean;
    double number;     // Integer (a whole number) and Number
    const char* text;  // Text, valid until the call returns
    std::size_t size;
    Object* object;  // Object: nullptr once destroyed
};

// The arguments of a direct call: the same reads as CallArgs, inline.
class DirectArgs {
public:
    DirectArgs(const ScriptArg* args, std::size_t count, const CallArgs& full)
        : m_args(args), m_count(count), m_full(full) {}

    std::size_t Count() const { return m_count; }
    const CallArgs& Full() const { return m_full; }
    ValueKind KindAt(std::size_t index) const {
        if (index >= m_count) return ValueKind::Nil;
        return m_args[index].full ? m_full.KindAt(index) : m_args[index].kind;
    }
    bool ReadBool(std::size_t index, bool& out) const {
        const ScriptArg* a = At(index);
        if (!a || a->kind != ValueKind::Bool) return a && a->full && m_full.ReadBool(index, out);
        out = a->boolean;
        return true;
    }
    bool ReadInteger(std::size_t index, std::int64_t& out) const {
        const ScriptArg* a = At(index);
        if (!a || a->kind != ValueKind::Integer) return a && a->full && m_full.ReadInteger(index, out);
        out = static_cast<std::int64_t>(a->number);
        return true;
    }
    bool ReadNumber(std::size_t index, double& out) const {
        const ScriptArg* a = At(index);
        if (!a || (a->kind != ValueKind::Integer && a->kind != ValueKind::Number)) {
            return a && a->full && m_full.ReadNumber(index, out);
        }
        out = a->number;
        return true;
    }
    bool ReadText(std::size_t index, std::string_view& out) const {
        const ScriptArg* a = At(index);
        if (!a || a->kind != ValueKind::Text) return a && a->full && m_full.ReadText(index, out);
        out = std::string_view(a->text, a->size);
        return true;
    }
    bool ReadObject(std::size_t index, Object*& out) const {
        const ScriptArg* a = At(index);
        if (!a || a->full) return m_full.ReadObject(index, out);
        if (a->kind == ValueKind::Nil) {
            out = nullptr;
            return true;
        }
        if (a->kind != ValueKind::Object) return false;
        out = a->object;
        return true;
    }
    bool ReadValue(std::size_t index, Value& out) const { return m_full.ReadValue(index, out); }
    bool ReadFunction(std::size_t index, std::shared_ptr<const ScriptFunction>& out) const {
        return m_full.ReadFunction(index, out);
    }

private:
    // The decoded argument (nullptr past the end, or when only the full
    // arguments can read it).
    const ScriptArg* At(std::size_t index) const {
        if (index >= m_count) return nullptr;
        return &m_args[index];
    }
    const ScriptArg* m_args;
    std::size_t m_count;
    const CallArgs& m_full;
};

class CallResults {
public:
    virtual ~CallResults() = default;

    virtual void PushNil() = 0;
    virtual void PushBool(bool value) = 0;
    virtual void PushInteger(std::int64_t value) = 0;
    virtual void PushNumber(double value) = 0;
    virtual void PushText(std::string_view value) = 0;
    // A weak reference (Ref semantics). nullptr pushes a null reference.
    virtual void PushObject(Object* object) = 0;
    // A strong handle: the receiver must hold it, as it may be the only one
    // (an asset made by a constructor).
    virtual void PushAsset(std::shared_ptr<Asset> asset) = 0;
    virtual void PushValue(const Value& value) = 0;
    // A plain record of the registered class `type` (its fields as a
    // record), so that a receiver can give it the class's methods.
    virtual void PushRecord(std::type_index type, const Value& record) {
        (void)type;
        PushValue(record);
    }
};

// A script function held by native code (a Lua function in a Slot, an Event
// or a callback parameter). Native callers push the arguments straight from
// their C++ types and read the result the same way: nothing is boxed.
class ScriptFunction {
public:
    // One call, as the native caller sees it.
    class Call {
    public:
        Call(std::size_t argCount, bool wantsResult) : argCount(argCount), wantsResult(wantsResult) {}
        const std::size_t argCount;
        const bool wantsResult;  // false: ReadResults is not called
        virtual void PushArgs(CallResults& out) const = 0;
        // Only after the function returned: its results.
        virtual void ReadResults(const DirectArgs& results) = 0;

    protected:
        ~Call() = default;
    };

    virtual ~ScriptFunction() = default;
    // Runs the call; a failure (a script error, a closed runtime) is the
    // runtime's to report, and the results are then not read. Inside a
    // ScriptErrorsRaised scope a script error is thrown instead.
    virtual void Invoke(Call& call) const = 0;
};

// A script error handed to the native code that called the script.
class ScriptError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// While one lives, a script function called by this thread's native code
// throws its script error as a ScriptError (once the script runtime has
// unwound) instead of only reporting it: for callers that guard a step of
// listener calls and must skip the rest of the step after a listener failed.
// Only the calls made directly under the scope throw: what a script function
// calls in turn reports its own errors as usual.
class ScriptErrorsRaised {
public:
    ScriptErrorsRaised() : m_previous(s_raise) { s_raise = true; }
    ~ScriptErrorsRaised() { s_raise = m_previous; }
    ScriptErrorsRaised(const ScriptErrorsRaised&) = delete;
    ScriptErrorsRaised& operator=(const ScriptErrorsRaised&) = delete;

    // Taken by a script runtime for the length of one call: whether that
    // call's error is to be thrown; the scope is off for the calls it makes.
    class CallScope {
    public:
        CallScope() : m_raise(s_raise) { s_raise = false; }
        ~CallScope() { s_raise = m_raise; }
        CallScope(const CallScope&) = delete;
        CallScope& operator=(const CallScope&) = delete;
        bool Raises() const { return m_raise; }

    private:
        bool m_raise;
    };

private:
    static inline thread_local bool s_raise = false;
    bool m_previous;
};

// Arguments taken from values.
class ValueCallArgs final : public CallArgs {
public:
    explicit ValueCallArgs(ValueArgs values) : m_values(values) {}

    std::size_t Count() const override { return m_values.size(); }
    ValueKind KindAt(std::size_t index) const override;
    bool ReadBool(std::size_t index, bool& out) const override;
    bool ReadInteger(std::size_t index, std::int64_t& out) const override;
    bool ReadNumber(std::size_t index, double& out) const override;
    bool ReadText(std::size_t index, std::string_view& out) const override;
    bool ReadObject(std::size_t index, Object*& out) const override;
    bool ReadValue(std::size_t index, Value& out) const override;

private:
    const Value* At(std::size_t index) const { return index < m_values.size() ? &m_values[index] : nullptr; }
    ValueArgs m_values;
};

// Results collected as values.
class ValueCallResults final : public CallResults {
public:
    void PushNil() override { m_values.emplace_back(); }
    void PushBool(bool value) override { m_values.emplace_back(value); }
    void PushInteger(std::int64_t value) override { m_values.emplace_back(value); }
    void PushNumber(double value) override { m_values.emplace_back(value); }
    void PushText(std::string_view value) override { m_values.emplace_back(value); }
    void PushObject(Object* object) override { m_values.emplace_back(object); }
    void PushAsset(std::shared_ptr<Asset> asset) override { m_values.emplace_back(std::move(asset)); }
    void PushValue(const Value& value) override { m_values.push_back(value); }

    const ValueList& Values() const { return m_values; }
    // The first result, or nil.
    Value First() && { return m_values.empty() ? Value() : std::move(m_values.front()); }

private:
    ValueList m_values;
};

}  // namespace engine
