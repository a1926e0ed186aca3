#pragma once
// One LuaJIT state: the standard libraries, Lua CJSON as "cjson" and
// "cjson.safe", `print` sent to the engine log (or a sink), and the engine's
// reflected classes exposed as Lua classes (see LuaClasses.h).
//
// Every call from the engine into Lua goes through Call / DoString, which run
// under lua_pcall with a traceback handler: a script error is logged with its
// chunk name, line and traceback, and the caller gets false. Lua errors never
// travel through engine code.
//
// Close() ends the state; function handles that outlive it (a Lua function
// left in a Slot) see its token closed and never touch it.

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "engine/core/CallArgs.h"
#include "engine/core/Value.h"
#include "engine/task/Task.h"

struct lua_State;

namespace engine {

class TypeInfo;
class LuaFunction;
class LuaState;

// Shared by a state and every handle into it; cleared by Close().
struct LuaStateToken {
    lua_State* state = nullptr;
    LuaState* owner = nullptr;  // set with `state`
    bool IsOpen() const { return state != nullptr; }
};

class LuaState {
public:
    using PrintSink = std::function<void(const std::string& line)>;

    LuaState();
    ~LuaState();
    LuaState(const LuaState&) = delete;
    LuaState& operator=(const LuaState&) = delete;

    // The state behind a lua_State made by this class (nullptr otherwise).
    static LuaState* From(lua_State* L);

    // What the state's scripts may allocate at most: past it an allocation
    // fails and the script gets "not enough memory", where a huge table
    // would otherwise take the whole machine's memory (LuaJIT's 64-bit heap
    // has no limit of its own).
    static constexpr std::size_t kDefaultMemoryLimit = std::size_t{2} << 30;
    void SetMemoryLimit(std::size_t bytes);
    struct Allocator;  // the counting allocator's books

    lua_State* L() const { return m_token->state; }
    bool IsOpen() const { return m_token->IsOpen(); }
    const std::shared_ptr<const LuaStateToken>& Token() const { return m_tokenView; }
    // Ends the state: handles into it go quiet. Closing twice does nothing.
    void Close();
    // The first half of Close, for a state whose script is still running
    // (it closes its own host): tasks stop and every handle into the state
    // goes quiet at once, IsOpen() turns false; the state itself stays for
    // that script until Close.
    void BeginClose();

    // Runs a chunk; `chunkName` is how errors name it ("Comm/Main.lua").
    // False after a syntax or runtime error, which is logged.
    bool DoString(std::string_view code, std::string_view chunkName);
    // Calls the function below its `nargs` arguments on the stack, leaving
    // `nresults` results (LUA_MULTRET for all) on success and nothing on
    // failure. Errors are logged with a traceback, or, with `failure`, left
    // unlogged in it for the caller to handle.
    bool Call(int nargs, int nresults, std::string* failure = nullptr);
    // The error value at `index` as text.
    static std::string ErrorText(lua_State* L, int index);
    // Runs the global function `name` (a path: "Main", "Game.Start") with
    // values; its first result, or nil.
    bool CallGlobal(std::string_view name, ValueArgs args, Value* result = nullptr);

    // Opens Lua CJSON again: fresh "cjson" and "cjson.safe" modules in the
    // loaded-modules table (the state opens them when it is made).
    bool OpenCJson();

    // Runs `body` (given `data` as its light userdata argument) in a
    // protected call with nothing allocated outside it: native code that
    // works on the state outside any Lua call, where a script's finalizer
    // run by a collection step may raise. False after an error, which is
    // logged after `what`.
    bool Protected(int (*body)(lua_State*), void* data, std::string_view what);
    // lua_gc(what, data) in a protected call: a collection runs scripts'
    // finalizers, and one that raises must not unwind through the engine.
    // False after such an error, which is logged.
    bool CollectGarbage(int what, int data = 0);

    // Sets a global variable (objects become handles, records tables).
    void SetGlobal(std::string_view name, const Value& value);

    // The last script error (message and traceback), "" when none yet.
    const std::string& LastError() const { return m_lastError; }
    // Where `print` goes; by default the engine log.
    void SetPrintSink(PrintSink sink) { m_printSink = std::move(sink); }

    // Exposes a registered class (its bases and nested types first) at its
    // name's path: "LuaFramework.Util" is the field Util of the global table
    // LuaFramework. Exposing a class again does nothing.
    void Expose(const TypeInfo& type);
    // Exposes every class registered so far.
    void ExposeAll();
    bool IsExposed(const TypeInfo& type) const { return m_exposed.count(&type) != 0; }

    // Script tasks (LuaTasks.h), owned by this state: the id scripts see,
    // 0 once StopTasks was called.
    int StartTask(Task task);
    // Stops every task for good (the one running now at its next wait),
    // for a state that is closed later.
    void StopTasks();
    void StopTask(int id);
    // Stops every task running now (the one running this at its next
    // wait); tasks started later run as usual.
    void StopAllTasks();
    bool IsTaskRunning(int id) const;
    std::size_t TaskCount() const;

    // Native code calling into Lua while a script's call into native code
    // is on the C stack nests C frames (a slot that calls the method that
    // raises it...). Past kMostNestedCalls the call is refused with a logged
    // error instead of overflowing the C stack. Held around each call; it
    // also turns a ScriptErrorsRaised scope off for the script's own calls.
    static constexpr int kMostNestedCalls = 200;
    class NestedCall {
    public:
        explicit NestedCall(LuaState& state);
        ~NestedCall() { --m_state.m_nestedCalls; }
        NestedCall(const NestedCall&) = delete;
        NestedCall& operator=(const NestedCall&) = delete;
        bool Refused() const { return m_state.m_nestedCalls > kMostNestedCalls; }

    private:
        LuaState& m_state;
        const ScriptErrorsRaised::CallScope m_scriptErrors;
    };

    // --- for the binding's own files ---
    // Pushes the message handler that Call uses (the error and a
    // traceback), for lua_pcall made by hand.
    void PushTraceback() const;
    // Reports the error a failed lua_pcall left on top, and pops it.
    void ReportCallError(lua_State* L);
    void ReportError(std::string message);
    void EmitPrint(const std::string& line);
    // A Slot field's function as Lua assigned it, for reading it back.
    void RememberSlot(int instanceId, const void* field, std::weak_ptr<LuaFunction> function);
    std::shared_ptr<LuaFunction> RememberedSlot(int instanceId, const void* field) const;
    void MarkExposed(const TypeInfo& type) { m_exposed.emplace(&type, true); }

private:
    std::shared_ptr<LuaStateToken> m_token;
    lua_State* m_closing = nullptr;  // after BeginClose, for Close
    int m_traceback = -1;  // registry reference of the message handler
    std::shared_ptr<const LuaStateToken> m_tokenView;
    PrintSink m_printSink;
    std::string m_lastError;
    std::unordered_map<const TypeInfo*, bool> m_exposed;
    std::unordered_map<int, TaskHandle> m_tasks;
    int m_lastTaskId = 0;
    int m_nestedCalls = 0;
    std::unique_ptr<Allocator> m_allocator;
    bool m_tasksStopped = false;
    struct SlotKey {
        int instanceId;
        const void* field;
        bool operator==(const SlotKey& other) const { return instanceId == other.instanceId && field == other.field; }
    };
    struct SlotKeyHash {
        std::size_t operator()(const SlotKey& k) const {
            return std::hash<const void*>()(k.field) ^ (static_cast<std::size_t>(k.instanceId) * 0x9e3779b97f4a7c15ull);
        }
    };
    std::unordered_map<SlotKey, std::weak_ptr<LuaFunction>, SlotKeyHash> m_slots;
};

}  // namespace engine
