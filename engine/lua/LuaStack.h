#pragma once
// Moving values between the Lua stack and the engine: the CallArgs /
// CallResults of the reflected members' thunks over a lua_State, and whole
// values (records as tables, lists as arrays, vectors as {x, y, z}, colours
// as {r, g, b, a}, byte arrays as strings, objects as handles).

#include <cstddef>
#include <string_view>

#include "engine/core/CallArgs.h"
#include "engine/core/Value.h"

#include <lua.hpp>

#include "engine/lua/LuaHandles.h"

namespace engine::luabind {

// Vectors and colours are tables with the metatable of their global class
// table (Vector2, Vector3, Vector4, Color, each with New); sets those up.
void OpenValues(lua_State* L);

void PushValue(lua_State* L, const Value& value);
// False when the value cannot be carried (a function, a coroutine, a table
// nested too deep).
bool ReadValue(lua_State* L, int index, Value& out);
ValueKind KindAt(lua_State* L, int index);

// A whole number within int64's range (NaN and infinities fail the range
// test); two conversions instead of a call to trunc.
inline bool IsWhole(double d) {
    return d >= -9223372036854775808.0 && d < 9223372036854775808.0 &&
           static_cast<double>(static_cast<std::int64_t>(d)) == d;
}

// Decodes the stack slots [first, first + count) once, as LuaArgs reads
// them, for DirectArgs over a LuaArgs of the same slots. Inline: it is the
// hot path of every call.
inline void DecodeArgs(lua_State* L, int first, int count, ScriptArg* out) {
    for (int i = 0; i < count; ++i) {
        const int slot = first + i;
        ScriptArg& arg = out[i];
        arg.full = false;
        switch (lua_type(L, slot)) {
            case LUA_TNIL: arg.kind = ValueKind::Nil; break;
            case LUA_TBOOLEAN:
                arg.kind = ValueKind::Bool;
                arg.boolean = lua_toboolean(L, slot) != 0;
                break;
            case LUA_TNUMBER:
                arg.number = lua_tonumber(L, slot);
                arg.kind = IsWhole(arg.number) ? ValueKind::Integer : ValueKind::Number;
                break;
            case LUA_TSTRING:
                arg.kind = ValueKind::Text;
                arg.text = lua_tolstring(L, slot, &arg.size);
                break;
            case LUA_TUSERDATA:
                if (const LuaHandle* handle = ToHandle(L, slot)) {
                    arg.kind = ValueKind::Object;
                    arg.object = handle->Get();
                    break;
                }
                [[fallthrough]];
            default:  // tables, functions and the rest: read through LuaArgs
                arg.kind = ValueKind::Nil;
                arg.full = true;
                break;
        }
    }
}

// The arguments at stack slots [first, first + count).
class LuaArgs final : public CallArgs {
public:
    LuaArgs(lua_State* L, int first, int count) : m_L(L), m_first(first), m_count(count < 0 ? 0 : count) {}

    std::size_t Count() const override { return static_cast<std::size_t>(m_count); }
    ValueKind KindAt(std::size_t index) const override;
    bool ReadBool(std::size_t index, bool& out) const override;
    bool ReadInteger(std::size_t index, std::int64_t& out) const override;
    bool ReadNumber(std::size_t index, double& out) const override;
    bool ReadText(std::size_t index, std::string_view& out) const override;
    bool ReadObject(std::size_t index, Object*& out) const override;
    bool ReadValue(std::size_t index, Value& out) const override;
    bool ReadFunction(std::size_t index, std::shared_ptr<const ScriptFunction>& out) const override;

private:
    // The stack slot, or 0 past the end.
    int Slot(std::size_t index) const { return index < Count() ? m_first + static_cast<int>(index) : 0; }
    lua_State* m_L;
    int m_first;
    int m_count;
};

// Pushes onto the stack and counts.
class LuaResults final : public CallResults {
public:
    explicit LuaResults(lua_State* L) : m_L(L) {}
    int Count() const { return m_count; }

    void PushNil() override;
    void PushBool(bool value) override;
    void PushInteger(std::int64_t value) override;
    void PushNumber(double value) override;
    void PushText(std::string_view value) override;
    void PushObject(Object* object) override;
    void PushAsset(std::shared_ptr<Asset> asset) override;
    void PushValue(const Value& value) override;
    // A table with the record class's metatable, so its methods are there.
    void PushRecord(std::type_index type, const Value& record) override;

private:
    lua_State* m_L;
    int m_count = 0;
};

}  // namespace engine::luabind
