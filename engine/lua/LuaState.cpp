#include "engine/lua/LuaState.h"

#include <lua.hpp>

#include <algorithm>
#include <exception>

#include "engine/core/Reflector.h"
#include "engine/log/ModuleLog.h"
#include "engine/lua/LuaClasses.h"
#include "engine/lua/LuaFunction.h"
#include "engine/lua/LuaHandles.h"
#include "engine/lua/LuaStack.h"
#include "engine/lua/LuaTasks.h"
#include "engine/task/TaskScheduler.h"

// Lua CJSON's openers (the safe one is not in a header).
extern "C" int luaopen_cjson(lua_State* L);
extern "C" int luaopen_cjson_safe(lua_State* L);

namespace engine {

struct LuaState::Allocator {
    lua_Alloc base = nullptr;
    void* baseData = nullptr;
    std::size_t used = 0;  // since the state was made, by this allocator
    std::size_t limit = kDefaultMemoryLimit;
};

namespace {

const char kStateKey = 0;  // registry key of the owning LuaState

// LuaJIT's own allocator, counting what it hands out. A block made before
// the count began can free more than was counted: the count stays at 0.
void* CountingAlloc(void* ud, void* block, std::size_t oldSize, std::size_t newSize) {
    auto* allocator = static_cast<LuaState::Allocator*>(ud);
    const std::size_t old = block ? oldSize : 0;
    if (newSize > old && newSize - old > allocator->limit - std::min(allocator->used, allocator->limit)) {
        // LuaJIT raises "not enough memory" at once (it runs no emergency
        // collection): what the script let go is freed by later steps.
        return nullptr;
    }
    void* result = allocator->base(allocator->baseData, block, oldSize, newSize);
    if (newSize == 0 || result) {
        if (newSize >= old) allocator->used += newSize - old;
        else allocator->used -= std::min(allocator->used, old - newSize);
    }
    return result;
}

// The message handler of every engine call into Lua: the error with the
// script's position and a traceback.
int Traceback(lua_State* L) {
    const char* message = lua_tostring(L, 1);
    if (!message) {
        // The object's own __tostring, protected: one that raises would
        // otherwise turn the report into "error in error handling".
        if (luaL_getmetafield(L, 1, "__tostring")) {
            lua_pushvalue(L, 1);
            if (lua_pcall(L, 1, 1, 0) == 0 && lua_type(L, -1) == LUA_TSTRING) message = lua_tostring(L, -1);
        }
        if (!message) message = lua_pushfstring(L, "(error object is a %s value)", luaL_typename(L, 1));
    }
    luaL_traceback(L, L, message, 1);
    return 1;
}

// Hands the joined line to the state; kept apart from Print so that the
// Lua frame raising errors holds no C++ object.
void EmitPrint(lua_State* L, const char* text, std::size_t size) {
    LuaState* state = LuaState::From(L);
    if (!state) return;
    try {
        state->EmitPrint(std::string(text, size));
    } catch (const std::exception& e) {
        ModuleLog::Error(std::string("print sink failed: ") + e.what());
    }
}

int Print(lua_State* L) {
    const int n = lua_gettop(L);
    luaL_Buffer buffer;
    lua_getglobal(L, "tostring");
    const int tostring = lua_gettop(L);
    luaL_buffinit(L, &buffer);
    for (int i = 1; i <= n; ++i) {
        lua_pushvalue(L, tostring);
        lua_pushvalue(L, i);
        lua_call(L, 1, 1);
        if (!lua_isstring(L, -1)) return luaL_error(L, "'tostring' must return a string to 'print'");
        if (i > 1) luaL_addchar(&buffer, '\t');
        luaL_addvalue(&buffer);
    }
    luaL_pushresult(&buffer);
    std::size_t size = 0;
    const char* text = lua_tolstring(L, -1, &size);
    EmitPrint(L, text, size);
    return 0;
}

// The JSON module and its safe variant, stored as loaded modules.
int OpenCJson(lua_State* L) {
    lua_getfield(L, LUA_REGISTRYINDEX, "_LOADED");
    lua_pushcfunction(L, luaopen_cjson);
    lua_call(L, 0, 1);
    lua_setfield(L, -2, "cjson");
    lua_pushcfunction(L, luaopen_cjson_safe);
    lua_call(L, 0, 1);
    lua_setfield(L, -2, "cjson.safe");
    lua_pop(L, 1);
    return 0;
}

struct GcRequest {
    int what;
    int data;
};

int CollectBody(lua_State* L) {
    const auto* request = static_cast<const GcRequest*>(lua_touserdata(L, 1));
    lua_gc(L, request->what, request->data);
    return 0;
}

int OpenAll(lua_State* L) {
    luaL_openlibs(L);
    OpenCJson(L);
    lua_register(L, "print", Print);
    luabind::OpenHandles(L);
    luabind::OpenClasses(L);
    luabind::OpenTasks(L);
    return 0;
}

}  // namespace

LuaState::LuaState() : m_token(std::make_shared<LuaStateToken>()), m_tokenView(m_token) {
    lua_State* L = luaL_newstate();
    if (!L) {
        ModuleLog::Error("could not create a Lua state (out of memory)");
        return;
    }
    m_allocator = std::make_unique<Allocator>();
    m_allocator->base = lua_getallocf(L, &m_allocator->baseData);
    lua_setallocf(L, CountingAlloc, m_allocator.get());
    lua_pushlightuserdata(L, const_cast<char*>(&kStateKey));
    lua_pushlightuserdata(L, this);
    lua_rawset(L, LUA_REGISTRYINDEX);
    // Kept, so that a call does not make a closure each time.
    lua_pushcfunction(L, Traceback);
    m_traceback = luaL_ref(L, LUA_REGISTRYINDEX);
    m_token->state = L;
    m_token->owner = this;
    lua_pushcfunction(L, OpenAll);
    if (!Call(0, 0)) ModuleLog::Error("could not open the Lua libraries");
}

LuaState::~LuaState() { Close(); }

void LuaState::SetMemoryLimit(std::size_t bytes) {
    if (m_allocator) m_allocator->limit = bytes;
}

LuaState::NestedCall::NestedCall(LuaState& state) : m_state(state) {
    if (++m_state.m_nestedCalls == kMostNestedCalls + 1) {
        m_state.ReportError("calls from native code into Lua nest too deeply (C stack overflow)");
    }
}

LuaState* LuaState::From(lua_State* L) {
    lua_pushlightuserdata(L, const_cast<char*>(&kStateKey));
    lua_rawget(L, LUA_REGISTRYINDEX);
    auto* state = static_cast<LuaState*>(lua_touserdata(L, -1));
    lua_pop(L, 1);
    return state;
}

void LuaState::BeginClose() {
    lua_State* L = m_token->state;
    if (!L) return;
    StopTasks();
    m_closing = L;
    m_token->state = nullptr;
    m_token->owner = nullptr;
}

void LuaState::Close() {
    lua_State* L = m_token->state ? m_token->state : m_closing;
    if (!L) return;
    // Tasks first: a stopped task releases its coroutine into the state.
    StopTasks();
    // Closed first: whatever the closing releases (an asset held by a handle
    // that holds a Lua function in turn) must leave the state alone.
    m_token->state = nullptr;
    m_token->owner = nullptr;
    m_closing = nullptr;
    lua_close(L);
    m_slots.clear();
    m_exposed.clear();
}

bool LuaState::DoString(std::string_view code, std::string_view chunkName) {
    lua_State* L = this->L();
    if (!L) {
        ReportError("cannot run \"" + std::string(chunkName) + "\": the Lua state is closed");
        return false;
    }
    std::string name(chunkName);
    if (name.empty() || (name[0] != '@' && name[0] != '=')) name = "@" + name;
    if (luaL_loadbuffer(L, code.data(), code.size(), name.c_str()) != 0) {
        std::string message = lua_tostring(L, -1) ? lua_tostring(L, -1) : "syntax error";
        lua_pop(L, 1);
        ReportError(std::move(message));
        return false;
    }
    return Call(0, 0);
}

bool LuaState::Call(int nargs, int nresults, std::string* failure) {
    lua_State* L = this->L();
    if (!L) {
        ReportError("cannot call into Lua: the state is closed");
        return false;
    }
    const int function = lua_gettop(L) - nargs;
    const NestedCall nested(*this);
    if (nested.Refused()) {
        lua_settop(L, function - 1);
        return false;
    }
    PushTraceback();
    lua_insert(L, function);
    const int status = lua_pcall(L, nargs, nresults, function);
    lua_remove(L, function);
    if (status == 0) return true;
    if (failure) {
        *failure = ErrorText(L, -1);
        lua_pop(L, 1);
    } else {
        ReportCallError(L);
    }
    return false;
}

std::string LuaState::ErrorText(lua_State* L, int index) {
    const char* text = lua_tostring(L, index);
    return text ? text : "unknown Lua error";
}

void LuaState::PushTraceback() const { lua_rawgeti(L(), LUA_REGISTRYINDEX, m_traceback); }

void LuaState::ReportCallError(lua_State* L) {
    std::string message = ErrorText(L, -1);
    lua_pop(L, 1);
    ReportError(std::move(message));
}

bool LuaState::CallGlobal(std::string_view name, ValueArgs args, Value* result) {
    lua_State* L = this->L();
    if (!L) {
        ReportError("cannot call \"" + std::string(name) + "\": the Lua state is closed");
        return false;
    }
    const int top = lua_gettop(L);
    lua_pushvalue(L, LUA_GLOBALSINDEX);
    std::size_t start = 0;
    while (start <= name.size()) {
        const std::size_t dot = std::min(name.find('.', start), name.size());
        if (!lua_istable(L, -1)) break;
        lua_pushlstring(L, name.data() + start, dot - start);
        lua_rawget(L, -2);
        lua_remove(L, -2);
        start = dot + 1;
    }
    if (!lua_isfunction(L, -1)) {
        lua_settop(L, top);
        ReportError("no Lua function \"" + std::string(name) + "\"");
        return false;
    }
    if (!lua_checkstack(L, static_cast<int>(args.size()) + 8)) {
        lua_settop(L, top);
        ReportError("too many arguments for \"" + std::string(name) + "\"");
        return false;
    }
    for (const Value& arg : args) luabind::PushValue(L, arg);
    if (!Call(static_cast<int>(args.size()), 1)) return false;
    // A result that cannot be a value (a function) reads as nil.
    if (result && !luabind::ReadValue(L, -1, *result)) *result = Value();
    lua_settop(L, top);
    return true;
}

bool LuaState::OpenCJson() {
    lua_State* L = this->L();
    if (!L) return false;
    lua_pushcfunction(L, engine::OpenCJson);
    return Call(0, 0);
}

bool LuaState::Protected(lua_CFunction body, void* data, std::string_view what) {
    lua_State* L = this->L();
    if (!L) return false;
    const int top = lua_gettop(L);
    // lua_cpcall makes its function inside the protection, so nothing of
    // this call allocates outside it.
    if (lua_cpcall(L, body, data) == 0) return true;
    const char* message = lua_type(L, -1) == LUA_TSTRING ? lua_tostring(L, -1) : nullptr;
    std::string text = message ? message : "(error object is a " + std::string(luaL_typename(L, -1)) + " value)";
    lua_settop(L, top);
    ReportError(std::string(what) + ": " + text);
    return false;
}

bool LuaState::CollectGarbage(int what, int data) {
    GcRequest request{what, data};
    return Protected(CollectBody, &request, "garbage collection");
}

void LuaState::SetGlobal(std::string_view name, const Value& value) {
    lua_State* L = this->L();
    if (!L) return;
    lua_pushlstring(L, name.data(), name.size());
    luabind::PushValue(L, value);
    lua_rawset(L, LUA_GLOBALSINDEX);
}

void LuaState::Expose(const TypeInfo& type) {
    if (!IsOpen()) return;
    luabind::ExposeClass(L(), type);
}

void LuaState::ExposeAll() {
    for (const TypeInfo* type : TypeRegistry::All()) Expose(*type);
}

void LuaState::StopTasks() {
    m_tasksStopped = true;
    TaskScheduler::Instance().StopOwner(this);
    m_tasks.clear();
}

int LuaState::StartTask(Task task) {
    if (m_tasksStopped) return 0;
    for (auto it = m_tasks.begin(); it != m_tasks.end();) {
        if (it->second.IsRunning()) ++it;
        else it = m_tasks.erase(it);
    }
    const int id = ++m_lastTaskId;
    // Started after it has its id: it runs at once up to its first wait.
    TaskHandle handle = TaskScheduler::Instance().Start(std::move(task), this, "Lua task");
    if (handle.IsRunning()) m_tasks.emplace(id, std::move(handle));
    return id;
}

void LuaState::StopAllTasks() {
    TaskScheduler::Instance().StopOwner(this);
    m_tasks.clear();
}

void LuaState::StopTask(int id) {
    const auto it = m_tasks.find(id);
    if (it == m_tasks.end()) return;
    TaskHandle handle = it->second;
    m_tasks.erase(it);
    handle.Stop();
}

bool LuaState::IsTaskRunning(int id) const {
    const auto it = m_tasks.find(id);
    return it != m_tasks.end() && it->second.IsRunning();
}

std::size_t LuaState::TaskCount() const { return TaskScheduler::Instance().CountOwned(this); }

void LuaState::ReportError(std::string message) {
    m_lastError = std::move(message);
    ModuleLog::Error(m_lastError);
}

void LuaState::EmitPrint(const std::string& line) {
    if (m_printSink) m_printSink(line);
    else ModuleLog::Info(line);
}

void LuaState::RememberSlot(int instanceId, const void* field, std::weak_ptr<LuaFunction> function) {
    // Forget what was released since (cleared slots, destroyed objects).
    for (auto it = m_slots.begin(); it != m_slots.end();) {
        if (it->second.expired()) it = m_slots.erase(it);
        else ++it;
    }
    if (function.expired()) m_slots.erase(SlotKey{instanceId, field});
    else m_slots[SlotKey{instanceId, field}] = std::move(function);
}

std::shared_ptr<LuaFunction> LuaState::RememberedSlot(int instanceId, const void* field) const {
    const auto it = m_slots.find(SlotKey{instanceId, field});
    return it == m_slots.end() ? nullptr : it->second.lock();
}

}  // namespace engine
