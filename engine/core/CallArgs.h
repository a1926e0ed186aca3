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

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "engine/core/Value.h"

namespace engine {

class CallArgs {
public:
    virtual ~CallArgs() = default;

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
    virtual bool ReadFunction(std::size_t index, DynamicFunction& out) const {
        (void)index;
        (void)out;
        return false;
    }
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
