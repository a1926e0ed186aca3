#include "engine/lua/LuaClasses.h"

#include <lua.hpp>

#include <exception>
#include <memory>
#include <string>
#include <string_view>

#include "engine/core/Reflector.h"
#include "engine/lua/LuaExtensions.h"
#include "engine/lua/LuaFunction.h"
#include "engine/lua/LuaHandles.h"
#include "engine/lua/LuaStack.h"
#include "engine/lua/LuaState.h"

// Each entry point below is a pair: a body that may hold C++ objects and
// returns the number of results, or kRaise after pushing an error message;
// and the lua_CFunction around it, which raises that error once the body's
// frame (and every destructor in it) is gone.

namespace engine::luabind {
namespace {

constexpr int kRaise = -1;
// Stack slots made sure of before a thunk runs: its pushes happen inside the
// reflection's catch (...), which must never meet a Lua error (LuaJIT on x64
// raises errors as foreign C++ exceptions). Only running out of memory can
// still raise there.
constexpr int kThunkRoom = 48;

const char kMetatablesKey = 0;  // registry: TypeInfo* -> instance metatable
const char kClassesKey = 0;     // registry: TypeInfo* -> class table
const char kEventKey = 0;       // registry: the metatable of event proxies

template <int (*Body)(lua_State*)>
int Raising(lua_State* L) {
    const int results = Body(L);
    if (results == kRaise) return lua_error(L);
    return results;
}

// Pushes "<chunk>:<line>: <text>" (the script's position) and gives kRaise.
int Fail(lua_State* L, const std::string& text) {
    luaL_where(L, 1);
    lua_pushlstring(L, text.data(), text.size());
    lua_concat(L, 2);
    return kRaise;
}

int FailException(lua_State* L, const std::string& where, const std::exception& e) {
    return Fail(L, where + ": threw: " + e.what());
}

std::string KeyText(lua_State* L, int index) {
    if (lua_type(L, index) == LUA_TSTRING || lua_type(L, index) == LUA_TNUMBER) {
        std::size_t size = 0;
        lua_pushvalue(L, index);  // tolstring would change a number key in place
        const char* text = lua_tolstring(L, -1, &size);
        std::string key(text, size);
        lua_pop(L, 1);
        return key;
    }
    return std::string("(") + luaL_typename(L, index) + ")";
}

int NilIndex(lua_State* L, int key) { return Fail(L, "attempt to index " + KeyText(L, key) + " on a nil value"); }

void PushRegistryTable(lua_State* L, const char* key) {
    lua_pushlightuserdata(L, const_cast<char*>(key));
    lua_rawget(L, LUA_REGISTRYINDEX);
}

// Pushes registry[key][type] (nil when missing).
void PushTypeEntry(lua_State* L, const char* key, const TypeInfo& type) {
    PushRegistryTable(L, key);
    lua_pushlightuserdata(L, const_cast<TypeInfo*>(&type));
    lua_rawget(L, -2);
    lua_remove(L, -2);
}

void SetTypeEntry(lua_State* L, const char* key, const TypeInfo& type) {
    PushRegistryTable(L, key);
    lua_pushlightuserdata(L, const_cast<TypeInfo*>(&type));
    lua_pushvalue(L, -3);
    lua_rawset(L, -3);
    lua_pop(L, 2);
}

std::string FullName(const MethodInfo& method) { return method.owner->Name() + "." + method.name; }
std::string FullName(const FieldInfo& field) { return field.owner->Name() + "." + field.name; }

bool Threw(const std::string& error) { return error.rfind("threw", 0) == 0; }

// --- instance members ---

// A Slot field reads as the Lua function last given to it, while the slot
// still holds it.
int PushSlot(lua_State* L, const FieldInfo& field, Object& object) {
    LuaState* state = LuaState::From(L);
    std::shared_ptr<LuaFunction> function = state ? state->RememberedSlot(object.GetInstanceID(), &field) : nullptr;
    if (!function || !function->Push(L)) lua_pushnil(L);
    return 1;
}

// An Event field reads as a proxy: `obj.onHit:Add(f)` gives an id for
// `obj.onHit:Remove(id)`. The proxy holds the object's handle.
void PushEvent(lua_State* L, const FieldInfo& field, int handle) {
    lua_createtable(L, 2, 0);
    lua_pushvalue(L, handle);
    lua_rawseti(L, -2, 1);
    lua_pushlightuserdata(L, const_cast<FieldInfo*>(&field));
    lua_rawseti(L, -2, 2);
    PushRegistryTable(L, &kEventKey);
    lua_setmetatable(L, -2);
}

// The event proxy's object (as the field's owner) and field; nullptr after
// pushing the error.
void* EventTarget(lua_State* L, const FieldInfo*& field) {
    field = nullptr;
    if (!lua_istable(L, 1)) return nullptr;
    lua_rawgeti(L, 1, 2);
    // A plain table: a script may have put anything in it.
    if (lua_type(L, -1) == LUA_TLIGHTUSERDATA) field = static_cast<const FieldInfo*>(lua_touserdata(L, -1));
    lua_rawgeti(L, 1, 1);
    LuaHandle* handle = ToHandle(L, -1);
    lua_pop(L, 2);
    return handle && field ? handle->SelfAs(*field->owner) : nullptr;
}

int EventAddBody(lua_State* L) {
    const FieldInfo* field = nullptr;
    void* self = EventTarget(L, field);
    if (!field) return Fail(L, "invalid arguments to method: Event.Add");
    if (!self) return Fail(L, "attempt to index " + field->name + " on a nil value");
    if (!lua_isfunction(L, 2)) return Fail(L, "invalid arguments to method: " + FullName(*field) + ".Add");
    const ListenerId id =
        field->accessor->Listen(self, std::shared_ptr<const ScriptFunction>(std::make_shared<LuaFunction>(L, 2)));
    lua_pushnumber(L, static_cast<lua_Number>(id));
    return 1;
}

int EventRemoveBody(lua_State* L) {
    const FieldInfo* field = nullptr;
    void* self = EventTarget(L, field);
    if (!field) return Fail(L, "invalid arguments to method: Event.Remove");
    if (!self) return Fail(L, "attempt to index " + field->name + " on a nil value");
    const double id = lua_type(L, 2) == LUA_TNUMBER ? lua_tonumber(L, 2) : -1;
    if (!IsWhole(id) || id < 0) return Fail(L, "invalid arguments to method: " + FullName(*field) + ".Remove");
    lua_pushboolean(L, field->accessor->Unlisten(self, static_cast<ListenerId>(id)));
    return 1;
}

// Kinds whose push takes one stack slot and cannot raise.
bool PushesOneSlot(TypeKind kind) { return kind <= TypeKind::Enum; }

int IndexBody(lua_State* L) {
    LuaHandle* handle = ToHandle(L, 1);
    Object* object = handle ? handle->Get() : nullptr;
    if (!object) return NilIndex(L, 2);
    lua_pushvalue(L, 2);
    lua_rawget(L, lua_upvalueindex(1));  // the members, the bases' included
    if (lua_istable(L, -1)) {
        // A Lua-only getter (LuaExtensions.h), boxed so it is not taken for a method.
        lua_rawgeti(L, -1, 1);
        lua_pushvalue(L, 1);
        lua_call(L, 1, 1);
        return 1;
    }
    // Fields are light userdata; a method (a function), nil or whatever a
    // script put in the (reachable) members table is the result.
    if (lua_type(L, -1) != LUA_TLIGHTUSERDATA) return 1;
    const auto* field = static_cast<const FieldInfo*>(lua_touserdata(L, -1));
    if (field->type.kind == TypeKind::Slot) return PushSlot(L, *field, *object);
    if (field->type.kind == TypeKind::Event && HasAccess(field->access, Access::ScriptRead)) {
        PushEvent(L, *field, 1);
        return 1;
    }
    // The reflection leaves ScriptRead only on members it can read.
    if (!HasAccess(field->access, Access::ScriptRead)) {
        lua_pushnil(L);
        return 1;
    }
    void* self = handle->SelfAs(*field->owner);
    if (!self) return NilIndex(L, 2);
    if (!PushesOneSlot(field->type.kind) && !lua_checkstack(L, kThunkRoom)) {
        return Fail(L, FullName(*field) + ": stack overflow");
    }
    try {
        LuaResults out(L);
        field->accessor->Get(self, out);
        return out.Count();
    } catch (const std::exception& e) {
        return FailException(L, FullName(*field), e);
    }
}

int AssignSlot(lua_State* L, const FieldInfo& field, Object& object, void* self) {
    LuaState* state = LuaState::From(L);
    if (lua_isnil(L, 3)) {
        field.accessor->Unlisten(self, 1);
        if (state) state->RememberSlot(object.GetInstanceID(), &field, {});
        return 0;
    }
    if (!lua_isfunction(L, 3)) return Fail(L, "invalid value for " + FullName(field) + ": expected a function or nil");
    auto function = std::make_shared<LuaFunction>(L, 3);
    field.accessor->Listen(self, std::shared_ptr<const ScriptFunction>(function));
    if (state) state->RememberSlot(object.GetInstanceID(), &field, function);
    return 0;
}

int NewIndexBody(lua_State* L) {
    LuaHandle* handle = ToHandle(L, 1);
    Object* object = handle ? handle->Get() : nullptr;
    if (!object) return NilIndex(L, 2);
    lua_pushvalue(L, 2);
    lua_rawget(L, lua_upvalueindex(1));
    if (lua_type(L, -1) != LUA_TLIGHTUSERDATA) {
        const bool method = lua_isfunction(L, -1);
        const bool getter = lua_istable(L, -1);
        lua_pop(L, 1);
        if (getter) return Fail(L, handle->type->Name() + "." + KeyText(L, 2) + " is read-only");
        return Fail(L, std::string(method ? "cannot assign to the method " : "no field or property ") + KeyText(L, 2) +
                           " of " + handle->type->Name());
    }
    const auto* field = static_cast<const FieldInfo*>(lua_touserdata(L, -1));
    lua_pop(L, 1);
    void* self = handle->SelfAs(*field->owner);
    if (!self) return NilIndex(L, 2);
    if (!HasAccess(field->access, Access::ScriptWrite)) return Fail(L, FullName(*field) + " is read-only");
    try {
        if (field->type.kind == TypeKind::Slot) return AssignSlot(L, *field, *object, self);
        if (!field->CanWrite()) return Fail(L, FullName(*field) + " is read-only");
        const LuaArgs value(L, 3, 1);
        ScriptArg decoded[1];
        DecodeArgs(L, 3, 1, decoded);
        std::string error;
        if (!field->accessor->SetDirect(self, DirectArgs(decoded, 1, value), 0, error)) {
            return Fail(L, "invalid value for " + FullName(*field) + ": " + error);
        }
        return 0;
    } catch (const std::exception& e) {
        return FailException(L, FullName(*field), e);
    }
}

// A single overload with at most this many parameters is called directly.
constexpr int kDirectArgs = 8;

// Calls a method overload set on `self` with the stack from `first` on.
// `invalid` makes the error text, only when there is an error: building it
// on every call would cost more than the call itself.
template <typename Invalid>
int Invoke(lua_State* L, const MethodInfo& method, void* self, int first, const Invalid& invalid) {
    const int count = lua_gettop(L) - first + 1;
    const bool direct = method.overloads.size() == 1 && count <= kDirectArgs;
    // A C function starts with room for a one-slot result.
    if (!(direct && PushesOneSlot(method.overloads.front().result.kind)) && !lua_checkstack(L, kThunkRoom)) {
        return Fail(L, FullName(method) + ": stack overflow");
    }
    try {
        const LuaArgs args(L, first, count);
        std::string error;
        LuaResults out(L);
        bool done = false;
        if (direct) {
            // Nothing to choose: the thunk's own reads check the arguments.
            ScriptArg decoded[kDirectArgs];
            DecodeArgs(L, first, count, decoded);
            const DirectArgs direct(decoded, static_cast<std::size_t>(count), args);
            done = method.overloads.front().invoker->InvokeDirect(self, direct, out, error);
        } else {
            const MethodOverload* overload = method.Choose(args, error);
            if (!overload) return Fail(L, invalid());
            done = overload->invoker->Invoke(self, args, out, error);
        }
        if (!done) return Fail(L, Threw(error) ? FullName(method) + ": " + error : invalid());
        return out.Count();
    } catch (const std::exception& e) {
        return FailException(L, FullName(method), e);
    }
}

std::string InvalidArguments(const MethodInfo& method) { return "invalid arguments to method: " + FullName(method); }

int MethodBody(lua_State* L) {
    const auto* method = static_cast<const MethodInfo*>(lua_touserdata(L, lua_upvalueindex(1)));
    LuaHandle* handle = ToHandle(L, 1);
    if (!handle) return Fail(L, InvalidArguments(*method));
    if (!handle->Get()) {
        lua_pushstring(L, method->name.c_str());
        return NilIndex(L, lua_gettop(L));
    }
    void* self = handle->SelfAs(*method->owner);
    if (!self) return Fail(L, InvalidArguments(*method));
    return Invoke(L, *method, self, 2, [method] { return InvalidArguments(*method); });
}

// --- records ---

// A record is a table of its fields; its methods run on a copy made from
// the table, and a method that may change it writes the fields back.
int RecordMethodBody(lua_State* L) {
    const auto* method = static_cast<const MethodInfo*>(lua_touserdata(L, lua_upvalueindex(1)));
    const auto* type = static_cast<const TypeInfo*>(lua_touserdata(L, lua_upvalueindex(2)));
    Value fields;
    const Value::Record* record = nullptr;
    if (lua_istable(L, 1) && ReadValue(L, 1, fields)) record = fields.Get<Value::Record>();
    TypeInfo::RecordPtr copy = type->MakeRecord();
    std::string error;
    if (!record || !copy || !type->FromRecord(copy.get(), *record, error)) return Fail(L, InvalidArguments(*method));
    void* self = type->ToBase(copy.get(), *method->owner);
    if (!self) return Fail(L, InvalidArguments(*method));
    const int results = Invoke(L, *method, self, 2, [method] { return InvalidArguments(*method); });
    if (results == kRaise) return kRaise;
    bool changes = false;
    for (const MethodOverload& overload : method->overloads) changes = changes || !overload.isConst;
    if (changes) {
        if (!lua_checkstack(L, kThunkRoom)) return Fail(L, FullName(*method) + ": stack overflow");
        for (const auto& [name, value] : type->ToRecord(copy.get())) {
            PushValue(L, value);
            lua_setfield(L, 1, name.c_str());
        }
    }
    return results;
}

// --- statics ---

int StaticMethodBody(lua_State* L) {
    const auto* method = static_cast<const MethodInfo*>(lua_touserdata(L, lua_upvalueindex(1)));
    return Invoke(L, *method, nullptr, 1, [method] { return InvalidArguments(*method); });
}

int ConstructorBody(lua_State* L) {
    const auto* type = static_cast<const TypeInfo*>(lua_touserdata(L, lua_upvalueindex(1)));
    return Invoke(L, *type->Constructors(), nullptr, 1,
                  [type] { return "invalid arguments to ctor method: " + type->Name() + ".New"; });
}

const FieldInfo* StaticField(const TypeInfo& type, std::string_view name) {
    for (const TypeInfo* t = &type; t; t = t->Base()) {
        for (const FieldInfo& field : t->Fields()) {
            if (field.isStatic && field.name == name) return &field;
        }
    }
    return nullptr;
}

int StaticIndexBody(lua_State* L) {
    const auto* type = static_cast<const TypeInfo*>(lua_touserdata(L, lua_upvalueindex(1)));
    if (lua_type(L, 2) == LUA_TSTRING) {
        if (const FieldInfo* field = StaticField(*type, lua_tostring(L, 2))) {
            if (!field->CanRead() || !HasAccess(field->access, Access::ScriptRead)) {
                lua_pushnil(L);
                return 1;
            }
            if (!lua_checkstack(L, kThunkRoom)) return Fail(L, FullName(*field) + ": stack overflow");
            try {
                LuaResults out(L);
                field->accessor->Get(nullptr, out);
                return out.Count();
            } catch (const std::exception& e) {
                return FailException(L, FullName(*field), e);
            }
        }
    }
    // The base class's statics.
    if (!lua_istable(L, lua_upvalueindex(2))) {
        lua_pushnil(L);
        return 1;
    }
    lua_pushvalue(L, 2);
    lua_gettable(L, lua_upvalueindex(2));
    return 1;
}

int StaticNewIndexBody(lua_State* L) {
    const auto* type = static_cast<const TypeInfo*>(lua_touserdata(L, lua_upvalueindex(1)));
    const FieldInfo* field = lua_type(L, 2) == LUA_TSTRING ? StaticField(*type, lua_tostring(L, 2)) : nullptr;
    if (!field) {
        lua_rawset(L, 1);  // scripts may add their own functions to a class
        return 0;
    }
    if (!field->CanWrite() || !HasAccess(field->access, Access::ScriptWrite)) {
        return Fail(L, FullName(*field) + " is read-only");
    }
    try {
        const LuaArgs value(L, 3, 1);
        std::string error;
        if (!field->accessor->Set(nullptr, value, 0, error)) {
            return Fail(L, "invalid value for " + FullName(*field) + ": " + error);
        }
        return 0;
    } catch (const std::exception& e) {
        return FailException(L, FullName(*field), e);
    }
}

// --- enumerations ---

int IntToEnumBody(lua_State* L) {
    const auto* type = static_cast<const TypeInfo*>(lua_touserdata(L, lua_upvalueindex(1)));
    if (lua_type(L, 1) == LUA_TNUMBER) {
        const double number = lua_tonumber(L, 1);
        if (IsWhole(number) && type->FindEnumValue(static_cast<std::int64_t>(number))) {
            lua_pushnumber(L, number);
            return 1;
        }
    }
    return Fail(L, "invalid arguments to method: " + type->Name() + ".IntToEnum");
}

int ReadOnlyBody(lua_State* L) {
    const auto* type = static_cast<const TypeInfo*>(lua_touserdata(L, lua_upvalueindex(1)));
    return Fail(L, type->Name() + " is read-only");
}

// --- building ---

void PushClosure(lua_State* L, lua_CFunction function, const void* upvalue) {
    lua_pushlightuserdata(L, const_cast<void*>(upvalue));
    lua_pushcclosure(L, function, 1);
}

// Pushes the table at `name`'s path, creating the missing ones; an existing
// table there (a namespace made earlier) is kept.
void PushPath(lua_State* L, const std::string& name) {
    lua_pushvalue(L, LUA_GLOBALSINDEX);
    std::size_t start = 0;
    while (start <= name.size()) {
        const std::size_t dot = std::min(name.find('.', start), name.size());
        lua_pushlstring(L, name.data() + start, dot - start);
        lua_rawget(L, -2);
        if (!lua_istable(L, -1)) {
            lua_pop(L, 1);
            lua_newtable(L);
            lua_pushlstring(L, name.data() + start, dot - start);
            lua_pushvalue(L, -2);
            lua_rawset(L, -4);
        }
        lua_remove(L, -2);
        start = dot + 1;
    }
}

void ExposeEnum(lua_State* L, const TypeInfo& type) {
    PushPath(L, type.Name());  // the proxy scripts see
    lua_newtable(L);           // its values
    for (const EnumValue& value : type.EnumValues()) {
        lua_pushnumber(L, static_cast<lua_Number>(value.value));
        lua_setfield(L, -2, value.name.c_str());
    }
    PushClosure(L, Raising<IntToEnumBody>, &type);
    lua_setfield(L, -2, "IntToEnum");
    lua_newtable(L);  // the proxy's metatable
    lua_insert(L, -2);
    lua_setfield(L, -2, "__index");
    PushClosure(L, Raising<ReadOnlyBody>, &type);
    lua_setfield(L, -2, "__newindex");
    // Read-only also against setmetatable, which would drop the values.
    lua_pushboolean(L, 0);
    lua_setfield(L, -2, "__metatable");
    lua_setmetatable(L, -2);
    SetTypeEntry(L, &kClassesKey, type);
}

// A record's metatable: its methods and its bases' (each called on a copy
// of this type), as __index; fields are the table's own.
void ExposeRecordMethods(lua_State* L, const TypeInfo& type) {
    lua_newtable(L);
    const int methods = lua_gettop(L);
    for (const TypeInfo* t = &type; t; t = t->Base()) {
        for (const MethodInfo& method : t->Methods()) {
            if (method.isStatic) continue;
            lua_getfield(L, methods, method.name.c_str());
            const bool hidden = !lua_isnil(L, -1);  // by a derived record's method
            lua_pop(L, 1);
            if (hidden) continue;
            lua_pushlightuserdata(L, const_cast<MethodInfo*>(&method));
            lua_pushlightuserdata(L, const_cast<TypeInfo*>(&type));
            lua_pushcclosure(L, Raising<RecordMethodBody>, 2);
            lua_setfield(L, methods, method.name.c_str());
        }
    }
    lua_newtable(L);
    lua_pushvalue(L, methods);
    lua_setfield(L, -2, "__index");
    lua_pushstring(L, type.Name().c_str());
    lua_setfield(L, -2, "__name");
    SetTypeEntry(L, &kMetatablesKey, type);
    lua_pop(L, 1);
}

void ExposeHandleMetatable(lua_State* L, const TypeInfo& type, const TypeInfo* base) {
    // The members scripts reach on instances: the base's (exposed first),
    // then this type's own, which hide the base's of the same name. One
    // flat table: a lookup is one raw get.
    lua_newtable(L);
    const int members = lua_gettop(L);
    if (base) {
        PushTypeEntry(L, &kMetatablesKey, *base);
        if (lua_istable(L, -1)) lua_getfield(L, -1, "__members");
        else lua_pushnil(L);
        if (!lua_istable(L, -1)) {  // a base that is not an object class: no members to share
            lua_pop(L, 1);
            lua_newtable(L);
        }
        lua_pushnil(L);
        while (lua_next(L, -2) != 0) {
            lua_pushvalue(L, -2);
            lua_insert(L, -2);
            lua_rawset(L, members);
        }
        lua_pop(L, 2);
    }
    for (const FieldInfo& field : type.Fields()) {
        if (field.isStatic) continue;
        lua_pushlightuserdata(L, const_cast<FieldInfo*>(&field));
        lua_setfield(L, members, field.name.c_str());
    }
    for (const MethodInfo& method : type.Methods()) {
        if (method.isStatic) continue;
        PushClosure(L, Raising<MethodBody>, &method);
        lua_setfield(L, members, method.name.c_str());
    }
    SetInstanceGetters(L, type.Name(), members);

    lua_newtable(L);  // the instance metatable
    const int metatable = lua_gettop(L);
    lua_pushvalue(L, members);
    lua_setfield(L, metatable, "__members");
    lua_pushvalue(L, members);
    lua_pushcclosure(L, Raising<IndexBody>, 1);
    lua_setfield(L, metatable, "__index");
    lua_pushvalue(L, members);
    lua_pushcclosure(L, Raising<NewIndexBody>, 1);
    lua_setfield(L, metatable, "__newindex");
    lua_pushstring(L, type.Name().c_str());
    lua_setfield(L, metatable, "__name");
    MarkHandleMetatable(L, metatable);
    lua_pushvalue(L, metatable);
    SetTypeEntry(L, &kMetatablesKey, type);
    lua_settop(L, members - 1);
}

void ExposeType(lua_State* L, const TypeInfo& type) {
    const int top = lua_gettop(L);
    const TypeInfo* base = type.Base();
    if (type.IsRecord()) ExposeRecordMethods(L, type);
    else ExposeHandleMetatable(L, type, base);

    // The class table: statics, New, nested types.
    PushPath(L, type.Name());
    const int table = lua_gettop(L);
    for (const MethodInfo& method : type.Methods()) {
        if (!method.isStatic) continue;
        PushClosure(L, Raising<StaticMethodBody>, &method);
        lua_setfield(L, table, method.name.c_str());
    }
    if (type.Constructors()) {
        PushClosure(L, Raising<ConstructorBody>, &type);
        lua_setfield(L, table, "New");
    }
    lua_newtable(L);
    lua_pushlightuserdata(L, const_cast<TypeInfo*>(&type));
    if (base) PushTypeEntry(L, &kClassesKey, *base);
    else lua_pushnil(L);
    lua_pushcclosure(L, Raising<StaticIndexBody>, 2);
    lua_setfield(L, -2, "__index");
    PushClosure(L, Raising<StaticNewIndexBody>, &type);
    lua_setfield(L, -2, "__newindex");
    lua_setmetatable(L, table);
    lua_pushvalue(L, table);
    SetTypeEntry(L, &kClassesKey, type);
    lua_settop(L, top);
}

}  // namespace

void OpenClasses(lua_State* L) {
    for (const char* key : {&kMetatablesKey, &kClassesKey}) {
        lua_pushlightuserdata(L, const_cast<char*>(key));
        lua_newtable(L);
        lua_rawset(L, LUA_REGISTRYINDEX);
    }
    lua_pushlightuserdata(L, const_cast<char*>(&kEventKey));
    lua_newtable(L);
    lua_newtable(L);
    lua_pushcfunction(L, Raising<EventAddBody>);
    lua_setfield(L, -2, "Add");
    lua_pushcfunction(L, Raising<EventRemoveBody>);
    lua_setfield(L, -2, "Remove");
    lua_setfield(L, -2, "__index");
    lua_rawset(L, LUA_REGISTRYINDEX);
    OpenValues(L);
}

void ExposeClass(lua_State* L, const TypeInfo& type) {
    LuaState* state = LuaState::From(L);
    if (!state || state->IsExposed(type)) return;
    state->MarkExposed(type);
    luaL_checkstack(L, 16, "no room to expose a class");
    if (const TypeInfo* base = type.Base()) ExposeClass(L, *base);
    if (const TypeInfo* outer = type.DeclaringType()) ExposeClass(L, *outer);
    const int top = lua_gettop(L);
    if (type.IsEnum()) {
        ExposeEnum(L, type);
    } else {
        ExposeType(L, type);
        PushPath(L, type.Name());
        SetClassFunctions(L, type.Name(), lua_gettop(L));
    }
    lua_settop(L, top);
}

void PushInstanceMetatable(lua_State* L, const TypeInfo& type) {
    PushTypeEntry(L, &kMetatablesKey, type);
    if (!lua_isnil(L, -1)) return;
    lua_pop(L, 1);
    ExposeClass(L, type);
    PushTypeEntry(L, &kMetatablesKey, type);
}

}  // namespace engine::luabind
