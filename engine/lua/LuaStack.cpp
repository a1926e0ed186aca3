/*
 * Converts between Lua stack slots and engine values in both directions. ReadValue and PushValue
 * handle whole values and recurse into tables, LuaArgs reads one argument at a time as the type
 * asked for, and LuaResults pushes results and counts them. OpenValues has to run first on a
 * state: it makes the class tables of the four vector shapes and keeps them in the registry, where
 * the readers later find them to tell a vector from a plain list or record. A reader answers a
 * value of the wrong type with false and leaves the stack as deep as it was.
 */
#include "engine/lua/LuaStack.h"

#include <lua.hpp>

#include <cmath>
#include <memory>
#include <string>

#include "engine/core/Reflector.h"
#include "engine/lua/LuaClasses.h"
#include "engine/lua/LuaFunction.h"
#include "engine/lua/LuaHandles.h"

namespace engine::luabind {
namespace {

// Deeper tables are refused: a cycle would never end.
constexpr int kMaxDepth = 64;

struct VectorShape {
    const char* name;
    ValueKind kind;
    const char* fields[4];
    int count;
};
// The position in this array is the shape number. PushValue passes 0 to 3 by hand, so a change of
// order here must be made there too.
constexpr VectorShape kShapes[] = {
    {"Vector2", ValueKind::Vector2, {"x", "y", nullptr, nullptr}, 2},
    {"Vector3", ValueKind::Vector3, {"x", "y", "z", nullptr}, 3},
    {"Vector4", ValueKind::Vector4, {"x", "y", "z", "w"}, 4},
    {"Color", ValueKind::Color, {"r", "g", "b", "a"}, 4},
};
// Registry keys of the shapes' metatables.
const char kShapeKeys[4] = {};

// Recognises a vector by the identity of its metatable, not by its fields: a plain {x = 1, y = 2}
// gives nullptr and is read as a record.
const VectorShape* ShapeOf(lua_State* L, int index) {
    if (!lua_getmetatable(L, index)) return nullptr;
    const VectorShape* found = nullptr;
    for (int i = 0; i < 4 && !found; ++i) {
        // The address of the byte is the key, not its content, so the four equal bytes are four
        // different keys.
        lua_pushlightuserdata(L, const_cast<char*>(&kShapeKeys[i]));
        lua_rawget(L, LUA_REGISTRYINDEX);
        if (lua_rawequal(L, -1, -2)) found = &kShapes[i];
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
    return found;
}

void PushShape(lua_State* L, int shape, const float* values) {
    const VectorShape& s = kShapes[shape];
    lua_createtable(L, 0, s.count);
    for (int i = 0; i < s.count; ++i) {
        lua_pushnumber(L, values[i]);
        lua_setfield(L, -2, s.fields[i]);
    }
    // The metatable is set last, so the field writes above go to a plain table and cannot run a
    // __newindex that a script added to the class table.
    lua_pushlightuserdata(L, const_cast<char*>(&kShapeKeys[shape]));
    lua_rawget(L, LUA_REGISTRYINDEX);
    lua_setmetatable(L, -2);
}

// Vector3.New(x, y, z): missing components are 0 (a colour's alpha 1).
int NewShape(lua_State* L) {
    // The shape number that OpenValues bound to this closure.
    const int shape = static_cast<int>(lua_tointeger(L, lua_upvalueindex(1)));
    float values[4] = {0, 0, 0, kShapes[shape].kind == ValueKind::Color ? 1.0f : 0.0f};
    for (int i = 0; i < kShapes[shape].count; ++i) {
        // An absent or nil argument keeps its default: Color.New(1, 0.5) gives (1, 0.5, 0, 1).
        // Text that reads as a number is converted, and anything else raises.
        if (!lua_isnoneornil(L, i + 1)) values[i] = static_cast<float>(luaL_checknumber(L, i + 1));
    }
    PushShape(L, shape, values);
    return 1;
}

// The index must be absolute, since the field name lies on top of the stack when lua_rawget uses
// it; ReadValueAt sees to that. `out` is set only when all components were read.
bool ReadShape(lua_State* L, int index, const VectorShape& shape, Value& out) {
    float v[4] = {0, 0, 0, 0};
    for (int i = 0; i < shape.count; ++i) {
        // Raw: the shape's class table is a script's to change, and native
        // code reads values where a raising __index must not run.
        lua_pushstring(L, shape.fields[i]);
        lua_rawget(L, index);
        // Stricter than NewShape: a component holding the text "1" is refused, not converted.
        const bool ok = lua_type(L, -1) == LUA_TNUMBER;
        v[i] = static_cast<float>(lua_tonumber(L, -1));
        lua_pop(L, 1);
        if (!ok) return false;
    }
    switch (shape.kind) {
        case ValueKind::Vector2: out = Vector2{v[0], v[1]}; break;
        case ValueKind::Vector3: out = Vector3{v[0], v[1], v[2]}; break;
        case ValueKind::Vector4: out = Vector4{v[0], v[1], v[2], v[3]}; break;
        default: out = Color{v[0], v[1], v[2], v[3]}; break;
    }
    return true;
}


// Makes a relative index hold while more values are pushed: with 4 values on the stack, -1 becomes
// 4. The registry and the other pseudo-indices, at or below LUA_REGISTRYINDEX, pass unchanged.
int Absolute(lua_State* L, int index) {
    return index > 0 || index <= LUA_REGISTRYINDEX ? index : lua_gettop(L) + index + 1;
}

// The recursion behind ReadValue; `depth` counts the tables around this value. `out` is written
// only on success. Functions, threads and light userdata end in the default case and are refused,
// which also fails the table that contains them.
bool ReadValueAt(lua_State* L, int index, Value& out, int depth) {
    index = Absolute(L, index);
    switch (lua_type(L, index)) {
        case LUA_TNONE:
        case LUA_TNIL: out = Value(); return true;
        case LUA_TBOOLEAN: out = Value(lua_toboolean(L, index) != 0); return true;
        case LUA_TNUMBER: {
            const double d = lua_tonumber(L, index);
            // Lua has one number type, so the value decides the kind: 3.0 is read as the integer
            // 3, while 3.5 stays a double.
            if (IsWhole(d)) out = Value(static_cast<std::int64_t>(d));
            else out = Value(d);
            return true;
        }
        case LUA_TSTRING: {
            std::size_t size = 0;
            const char* text = lua_tolstring(L, index, &size);
            out = Value(std::string(text, size));
            return true;
        }
        case LUA_TUSERDATA: {
            const LuaHandle* handle = ToHandle(L, index);
            if (!handle) return false;
            // A held asset is passed on as its shared pointer. Other objects go by Get(), so the
            // handle of a destroyed one still reads successfully, as a null object.
            if (handle->hold) out = Value(handle->hold);
            else out = Value(handle->Get());
            return true;
        }
        case LUA_TTABLE: {
            // The outermost table has depth 0, so 64 nested tables are read and a 65th fails the
            // whole read.
            if (depth >= kMaxDepth || !lua_checkstack(L, 4)) return false;
            if (const VectorShape* shape = ShapeOf(L, index)) return ReadShape(L, index, *shape, out);
            // A length above 0 makes the table a list, and only its elements 1 to length are read:
            // {1, 2, name = "a"} gives a list of two. An empty table has length 0 and becomes an
            // empty record.
            const std::size_t length = lua_objlen(L, index);
            if (length > 0) {
                Value::List list;
                list.reserve(length);
                for (std::size_t i = 1; i <= length; ++i) {
                    lua_rawgeti(L, index, static_cast<int>(i));
                    Value item;
                    const bool ok = ReadValueAt(L, -1, item, depth + 1);
                    lua_pop(L, 1);
                    if (!ok) return false;
                    list.push_back(std::move(item));
                }
                out = std::move(list);
                return true;
            }
            Value::Record record;
            lua_pushnil(L);
            // lua_next leaves the key at -2 and the value at -1 and needs the key again for the
            // next step. So a normal turn pops only the value, while an early return pops both.
            while (lua_next(L, index) != 0) {
                // Only text keys name record fields.
                if (lua_type(L, -2) != LUA_TSTRING) {
                    lua_pop(L, 2);
                    return false;
                }
                Value item;
                if (!ReadValueAt(L, -1, item, depth + 1)) {
                    lua_pop(L, 2);
                    return false;
                }
                std::size_t size = 0;
                // lua_tolstring would change a number key in place and confuse lua_next; the type
                // check above rules that out.
                const char* key = lua_tolstring(L, -2, &size);
                record.Set(std::string(key, size), std::move(item));
                lua_pop(L, 1);
            }
            out = std::move(record);
            return true;
        }
        default: return false;
    }
}

}  // namespace

// Has to run before a vector is pushed: without the registry entry PushShape would set no
// metatable, and the vector would read back as a record.
void OpenValues(lua_State* L) {
    for (int i = 0; i < 4; ++i) {
        lua_newtable(L);  // the class table is also the values' metatable
        // Becomes upvalue 1 of New, so one C function serves all four shapes.
        lua_pushinteger(L, i);
        lua_pushcclosure(L, NewShape, 1);
        lua_setfield(L, -2, "New");
        // The table is its own __index, so a function that a script adds to Vector3 can be called
        // on its values.
        lua_pushvalue(L, -1);
        lua_setfield(L, -2, "__index");
        // The registry keeps the table apart from the global, so a script that assigns another
        // value to the global name does not change what ShapeOf recognises.
        lua_pushlightuserdata(L, const_cast<char*>(&kShapeKeys[i]));
        lua_pushvalue(L, -2);
        lua_rawset(L, LUA_REGISTRYINDEX);
        lua_setglobal(L, kShapes[i].name);
    }
}

// Looks only at the outside of the value, so a later read can still fail: a full userdata counts
// as Object even when it is no handle, and a list may contain a function.
ValueKind KindAt(lua_State* L, int index) {
    switch (lua_type(L, index)) {
        case LUA_TBOOLEAN: return ValueKind::Bool;
        case LUA_TNUMBER: return IsWhole(lua_tonumber(L, index)) ? ValueKind::Integer : ValueKind::Number;
        case LUA_TSTRING: return ValueKind::Text;
        case LUA_TUSERDATA: return ValueKind::Object;
        case LUA_TTABLE:
            if (const VectorShape* shape = ShapeOf(L, index)) return shape->kind;
            return lua_objlen(L, index) > 0 ? ValueKind::List : ValueKind::Record;
        default: return ValueKind::Nil;
    }
}

bool ReadValue(lua_State* L, int index, Value& out) { return ReadValueAt(L, index, out, 0); }

// Leaves exactly one value on the stack for every kind. It may raise a Lua error, for example when
// the stack cannot grow.
void PushValue(lua_State* L, const Value& value) {
    switch (value.Kind()) {
        case ValueKind::Nil: lua_pushnil(L); return;
        case ValueKind::Bool: lua_pushboolean(L, *value.Get<bool>()); return;
        // A Lua number is a double, so integers beyond 2^53 are rounded: 9007199254740993 arrives
        // as 9007199254740992.
        case ValueKind::Integer: lua_pushnumber(L, static_cast<lua_Number>(*value.Get<std::int64_t>())); return;
        case ValueKind::Number: lua_pushnumber(L, *value.Get<double>()); return;
        case ValueKind::Text: {
            const std::string& text = *value.Get<std::string>();
            lua_pushlstring(L, text.data(), text.size());
            return;
        }
        case ValueKind::Vector2: {
            const Vector2& v = *value.Get<Vector2>();
            const float f[2] = {v.x, v.y};
            PushShape(L, 0, f);
            return;
        }
        case ValueKind::Vector3: {
            const Vector3& v = *value.Get<Vector3>();
            const float f[3] = {v.x, v.y, v.z};
            PushShape(L, 1, f);
            return;
        }
        case ValueKind::Vector4: {
            const Vector4& v = *value.Get<Vector4>();
            const float f[4] = {v.x, v.y, v.z, v.w};
            PushShape(L, 2, f);
            return;
        }
        case ValueKind::Color: {
            const Color& c = *value.Get<Color>();
            const float f[4] = {c.r, c.g, c.b, c.a};
            PushShape(L, 3, f);
            return;
        }
        case ValueKind::Object: PushObject(L, value.AsObject()); return;
        case ValueKind::List: {
            const Value::List& list = *value.Get<Value::List>();
            lua_createtable(L, static_cast<int>(list.size()), 0);
            int i = 1;
            for (const Value& item : list) {
                // Each level leaves its own table on the stack while its items are pushed, so room
                // is asked for again at every level.
                luaL_checkstack(L, 4, "value nested too deep");
                PushValue(L, item);
                lua_rawseti(L, -2, i++);
            }
            return;
        }
        case ValueKind::Record: {
            const Value::Record& record = *value.Get<Value::Record>();
            lua_createtable(L, 0, static_cast<int>(record.Size()));
            for (const auto& [key, item] : record) {
                luaL_checkstack(L, 4, "value nested too deep");
                lua_pushlstring(L, key.data(), key.size());
                PushValue(L, item);
                lua_rawset(L, -3);
            }
            return;
        }
        // Lua strings may hold zero bytes, so the data goes over whole. Read back, it is Text, not
        // Bytes.
        case ValueKind::Bytes: {
            const Value::Bytes& bytes = *value.Get<Value::Bytes>();
            lua_pushlstring(L, reinterpret_cast<const char*>(bytes.data()), bytes.size());
            return;
        }
    }
    // Reached when no case returned, so the caller still gets its one value.
    lua_pushnil(L);
}

// --- LuaArgs ---

ValueKind LuaArgs::KindAt(std::size_t index) const {
    // Slot gives 0 when the argument has no stack slot to read, and the readers below test for it
    // first.
    const int slot = Slot(index);
    return slot ? luabind::KindAt(m_L, slot) : ValueKind::Nil;
}

bool LuaArgs::ReadBool(std::size_t index, bool& out) const {
    const int slot = Slot(index);
    // Only a real boolean will do. Lua's own truth rule, by which 0 and "" are true, is not
    // applied.
    if (!slot || lua_type(m_L, slot) != LUA_TBOOLEAN) return false;
    out = lua_toboolean(m_L, slot) != 0;
    return true;
}

bool LuaArgs::ReadInteger(std::size_t index, std::int64_t& out) const {
    const int slot = Slot(index);
    if (!slot || lua_type(m_L, slot) != LUA_TNUMBER) return false;
    const double d = lua_tonumber(m_L, slot);
    // 2.0 is accepted as 2, while 2.5 fails instead of being cut to 2.
    if (!IsWhole(d)) return false;
    out = static_cast<std::int64_t>(d);
    return true;
}

bool LuaArgs::ReadNumber(std::size_t index, double& out) const {
    const int slot = Slot(index);
    if (!slot || lua_type(m_L, slot) != LUA_TNUMBER) return false;
    out = lua_tonumber(m_L, slot);
    return true;
}

bool LuaArgs::ReadText(std::size_t index, std::string_view& out) const {
    const int slot = Slot(index);
    // Numbers are not texts here: lua_tolstring would turn them into strings in place.
    if (!slot || lua_type(m_L, slot) != LUA_TSTRING) return false;
    std::size_t size = 0;
    const char* text = lua_tolstring(m_L, slot, &size);
    // The view points into Lua's own string, so it is good only while Lua keeps that string, for
    // instance while it stays on the stack.
    out = std::string_view(text, size);
    return true;
}

bool LuaArgs::ReadObject(std::size_t index, Object*& out) const {
    const int slot = Slot(index);
    if (!slot || lua_isnil(m_L, slot)) {
        // An explicit nil and an argument past the end both succeed as a null object. A slot of 0
        // for an index below Count() is a failure.
        out = nullptr;
        return slot != 0 || index >= Count();
    }
    const LuaHandle* handle = ToHandle(m_L, slot);
    if (!handle) return false;
    // A destroyed object gives nullptr and true, just as nil does.
    out = handle->Get();
    return true;
}

bool LuaArgs::ReadValue(std::size_t index, Value& out) const {
    const int slot = Slot(index);
    if (!slot) return false;
    return luabind::ReadValue(m_L, slot, out);
}

bool LuaArgs::ReadFunction(std::size_t index, std::shared_ptr<const ScriptFunction>& out) const {
    const int slot = Slot(index);
    // Only functions are taken; a table with __call is refused. Each read makes a new LuaFunction
    // with its own registry reference.
    if (!slot || !lua_isfunction(m_L, slot)) return false;
    out = std::make_shared<LuaFunction>(m_L, slot);
    return true;
}

// --- LuaResults ---

void LuaResults::PushNil() {
    // Here and in the methods below the count rises by one for the one value pushed.
    // LuaFunction::Invoke gives it to lua_pcall as the number of arguments, so the two must agree.
    lua_pushnil(m_L);
    ++m_count;
}
void LuaResults::PushBool(bool value) {
    lua_pushboolean(m_L, value);
    ++m_count;
}
void LuaResults::PushInteger(std::int64_t value) {
    lua_pushnumber(m_L, static_cast<lua_Number>(value));
    ++m_count;
}
void LuaResults::PushNumber(double value) {
    lua_pushnumber(m_L, value);
    ++m_count;
}
void LuaResults::PushText(std::string_view value) {
    lua_pushlstring(m_L, value.data(), value.size());
    ++m_count;
}
void LuaResults::PushObject(Object* object) {
    luabind::PushObject(m_L, object);
    ++m_count;
}
void LuaResults::PushAsset(std::shared_ptr<Asset> asset) {
    // Taken before the call, because the move may empty `asset` before another argument is
    // evaluated.
    Object* object = asset.get();
    luabind::PushObject(m_L, object, std::move(asset));
    ++m_count;
}
void LuaResults::PushValue(const Value& value) {
    luabind::PushValue(m_L, value);
    ++m_count;
}
void LuaResults::PushRecord(std::type_index type, const Value& record) {
    luabind::PushValue(m_L, record);
    // Counted before the early return, since the value is already pushed. A type that is not
    // registered as a record keeps its plain table.
    ++m_count;
    const TypeInfo* info = TypeRegistry::Find(type);
    if (!info || !info->IsRecord() || !lua_istable(m_L, -1)) return;
    PushInstanceMetatable(m_L, *info);
    // lua_setmetatable pops the metatable and the other branch pops what came instead, so both end
    // with the record on top.
    if (lua_istable(m_L, -1)) lua_setmetatable(m_L, -2);
    else lua_pop(m_L, 1);
}

}  // namespace engine::luabind
