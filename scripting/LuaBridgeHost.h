#pragma once
// How the script bridges reach the Lua host (LuaManager), and the Lua
// values they keep.
//
// A bridge asks for the host's state at creation (creating the host when
// there is none), checks that a host is live before its disable and destroy
// events, and loads its script as a module or a file.

#include <memory>
#include <string>
#include <string_view>

#include "engine/core/Value.h"
#include "engine/lua/LuaState.h"

namespace engine {
class Object;
}

namespace LuaFramework {

class LuaBridgeHost {
public:
    // The host's state, the host created first when none exists; nullptr
    // when the host is closed.
    static engine::LuaState* Acquire();
    // Whether a host exists (IsInited); a closed one still does.
    static bool IsLive();
    // Loads the script as a module (once per state), leaving its value on
    // the stack; false after an error (logged), also on a closed host.
    static bool RequireFile(std::string_view path);
    // Runs the script file; false after an error (logged).
    static bool DoFile(std::string_view path);

    // The file part of a script path (after its last "/").
    static std::string FilePart(std::string_view luaPath);
    // Pushes the value at a global path ("Start.Awake") and answers whether
    // it is a function; a miss is logged as the runtime does (no warning).
    static bool PushGlobalFunction(engine::LuaState& state, std::string_view path);
    // Pushes the global at a name (nil when missing, logged likewise).
    static void PushGlobal(engine::LuaState& state, std::string_view name);
    // Pushes table[key] for the table at `index`, its metatable's __index
    // included, under a protected call (an error there is logged and reads
    // as nil).
    static void PushField(engine::LuaState& state, int index, const char* key);

    // Arguments of the calls into scripts.
    static void Push(lua_State* L, bool value);
    static void Push(lua_State* L, int value);
    static void Push(lua_State* L, float value);
    static void Push(lua_State* L, std::string_view value);
    static void Push(lua_State* L, engine::Object* object);  // its handle, or nil
    static void Push(lua_State* L, const engine::Value& value);
};

// How an event record that a later engine module defines (a contact, a
// joint, UI pointer data) reaches a script: that module sets `toValue`;
// until it has, the script receives nil for the record.
template <typename Record>
struct EventRecord {
    static inline engine::Value (*toValue)(Record& record) = nullptr;
    static engine::Value Of(Record& record) { return toValue ? toValue(record) : engine::Value(); }
};

// A Lua value kept by native code (a bridge's instance table), tied to the
// state it came from: once that state is closed it reads as empty and is
// never touched again.
class LuaRef {
public:
    LuaRef() = default;
    // Keeps the value at `index` of the stack of `state`.
    LuaRef(engine::LuaState& state, int index);
    ~LuaRef();
    LuaRef(const LuaRef&) = delete;
    LuaRef& operator=(const LuaRef&) = delete;
    LuaRef(LuaRef&& other) noexcept;
    LuaRef& operator=(LuaRef&& other) noexcept;

    // Held, and its state still open.
    explicit operator bool() const { return m_ref >= 0 && m_token && m_token->IsOpen(); }
    engine::LuaState* State() const { return *this ? m_token->owner : nullptr; }
    // Pushes the value; false (nothing pushed) when empty.
    bool Push() const;
    // The same onto `L`, a thread of the value's state (a coroutine calling
    // into native code); false (nothing pushed) when empty or of another state.
    bool Push(lua_State* L) const;
    void Reset();

private:
    std::shared_ptr<const engine::LuaStateToken> m_token;
    int m_ref = -1;
};

}  // namespace LuaFramework
