/*
 * Runs Lua functions as engine tasks and registers the script table Tasks that starts, stops and
 * pauses them. StartBody moves a function and its arguments onto a new coroutine, which
 * RunCoroutine resumes in a loop. A wait function checks its argument and yields a kind with it;
 * RunCoroutine reads that pair, awaits the matching engine wait and resumes. Both sides share a
 * registry table of coroutines: one must be marked there before its first resume, or its waits
 * raise an error.
 */
#include "engine/lua/LuaTasks.h"

#include <lua.hpp>

#include <limits>
#include <memory>
#include <string>

#include "engine/lua/LuaHandles.h"
#include "engine/lua/LuaState.h"
#include "engine/task/Task.h"
#include "engine/task/TaskScheduler.h"

namespace engine::luabind {
namespace {

const char kThreadsKey = 0;  // registry: coroutine -> true while it is a task

// Travels through Lua as the first yielded number. Frames is 0, which lua_tointeger also gives for
// a missing value, so a bare coroutine.yield() is a wait of zero frames and resumes at once.
enum class WaitKind { Frames, Seconds, FixedStep, EndOfFrame, Object };

// Fits in an int, so the cast in RunCoroutine stays in range.
constexpr double kMostFrames = 1e9;

// An amount yielded by the coroutine: the wait functions check theirs, but
// coroutine.yield hands over anything. Not a number means no wait.
double Amount(double amount, double lowest, double highest) {
    // NaN alone differs from itself; it would pass both comparisons below unchanged.
    if (amount != amount) return 0;
    return amount < lowest ? lowest : (amount > highest ? highest : amount);
}

// Keeps the coroutine referenced while its task exists, and lets it go with
// the task's frame (also when the task is stopped).
class ThreadAnchor {
public:
    ThreadAnchor(std::shared_ptr<const LuaStateToken> token, int ref) : m_token(std::move(token)), m_ref(ref) {}
    ~ThreadAnchor() {
        // Once the token is closed the state may be freed, so its registry is left alone.
        if (!m_token->IsOpen()) return;
        lua_State* L = m_token->state;
        lua_rawgeti(L, LUA_REGISTRYINDEX, m_ref);
        lua_pushlightuserdata(L, const_cast<char*>(&kThreadsKey));
        lua_rawget(L, LUA_REGISTRYINDEX);
        lua_pushvalue(L, -2);
        lua_pushnil(L);
        lua_rawset(L, -3);
        lua_pop(L, 2);
        luaL_unref(L, LUA_REGISTRYINDEX, m_ref);
    }
    // A copy would release the same reference twice, the second time perhaps after it was handed
    // to another value.
    ThreadAnchor(const ThreadAnchor&) = delete;
    ThreadAnchor& operator=(const ThreadAnchor&) = delete;

private:
    std::shared_ptr<const LuaStateToken> m_token;
    int m_ref;
};

void ReportTaskError(lua_State* L, lua_State* co) {
    const char* message = lua_tostring(co, -1);
    // A failed coroutine's stack is not unwound, so level 0 still shows where the error arose.
    luaL_traceback(L, co, message ? message : "(error object is not a string)", 0);
    std::string text = lua_tostring(L, -1);
    lua_pop(L, 1);
    if (LuaState* state = LuaState::From(L)) state->ReportError("task: " + text);
}

Task RunCoroutine(std::shared_ptr<const LuaStateToken> token, lua_State* co, int ref, int nargs) {
    ThreadAnchor anchor(token, ref);
    while (token->IsOpen()) {
        // Read before the resume: the script may reach BeginClose, which clears token->state, and
        // the error report still needs L.
        lua_State* L = token->state;
        int status = 0;
        {
            // A task started from inside one runs at once: resumes nest too.
            const LuaState::NestedCall nested(*token->owner);
            // The nesting count drops at the end of this block, before any co_await, so a waiting
            // task does not count as a nested call.
            if (nested.Refused()) co_return;
            status = lua_resume(co, nargs);
        }
        // Only the first resume carries arguments; after later ones the wait functions return
        // nothing to the script.
        nargs = 0;
        if (status == 0) co_return;
        if (status != LUA_YIELD) {
            ReportTaskError(L, co);
            co_return;
        }
        // What the wait functions yielded: a kind and its argument.
        const auto kind = static_cast<WaitKind>(lua_tointeger(co, 1));
        const double amount = lua_tonumber(co, 2);
        std::shared_ptr<Asset> hold;
        WaitObject* object = nullptr;
        std::shared_ptr<detail::Lifeline> lifeline;
        if (kind == WaitKind::Object) {
            if (LuaHandle* handle = ToHandle(co, 2)) {
                // Copied while the handle is still on the stack: after lua_settop it may be
                // collected, and these copies last through the co_await.
                hold = handle->hold;
                lifeline = handle->lifeline;
                object = dynamic_cast<WaitObject*>(handle->Get());
            }
        }
        lua_settop(co, 0);
        switch (kind) {
            case WaitKind::Frames: {
                // Negative amounts become 0 and fractions are dropped: 2.7 waits two frames.
                const int frames = static_cast<int>(Amount(amount, 0, kMostFrames));
                for (int i = 0; i < frames; ++i) co_await WaitNextFrame{};
                break;
            }
            case WaitKind::Seconds: {
                const double most = std::numeric_limits<float>::max();
                // Converting a double beyond float's range is undefined, hence the clamp: 1e300
                // becomes the largest float.
                co_await WaitSeconds(static_cast<float>(Amount(amount, -most, most)));
                break;
            }
            case WaitKind::FixedStep: co_await WaitFixedUpdate{}; break;
            case WaitKind::EndOfFrame: co_await WaitEndOfFrame{}; break;
            case WaitKind::Object:
                if (object) co_await *object;
                break;
        }
    }
}

bool InTask(lua_State* L) {
    lua_pushlightuserdata(L, const_cast<char*>(&kThreadsKey));
    lua_rawget(L, LUA_REGISTRYINDEX);
    // The key is the running coroutine itself. One that a script creates inside a task is not
    // found, as its yield would go to its own resumer instead of RunCoroutine.
    lua_pushthread(L);
    lua_rawget(L, -2);
    const bool inTask = lua_toboolean(L, -1) != 0;
    lua_pop(L, 2);
    return inTask;
}

int Yield(lua_State* L, WaitKind kind, const char* name) {
    if (!InTask(L)) return luaL_error(L, "Tasks.%s must be called inside a task", name);
    // Leaves exactly the kind and one argument: WaitSeconds(0.5, x) yields 1 and 0.5.
    lua_settop(L, 1);
    lua_pushinteger(L, static_cast<int>(kind));
    lua_insert(L, 1);
    return lua_yield(L, 2);
}

int WaitFrames(lua_State* L) {
    const lua_Number frames = luaL_optnumber(L, 1, 1);
    // Written as a negated range so that NaN fails too.
    if (!(frames >= 0 && frames <= kMostFrames)) return luaL_error(L, "invalid arguments to method: Tasks.WaitFrames");
    return Yield(L, WaitKind::Frames, "WaitFrames");
}

int WaitSecondsFn(lua_State* L) {
    const lua_Number seconds = luaL_checknumber(L, 1);
    if (seconds != seconds) return luaL_error(L, "invalid arguments to method: Tasks.WaitSeconds");
    return Yield(L, WaitKind::Seconds, "WaitSeconds");
}

int WaitFixedStep(lua_State* L) {
    lua_settop(L, 0);
    lua_pushnil(L);
    return Yield(L, WaitKind::FixedStep, "WaitFixedStep");
}

int WaitEndOfFrameFn(lua_State* L) {
    lua_settop(L, 0);
    lua_pushnil(L);
    return Yield(L, WaitKind::EndOfFrame, "WaitEndOfFrame");
}

int WaitObjectFn(lua_State* L) {
    const LuaHandle* handle = ToHandle(L, 1);
    // RunCoroutine repeats this cast, since a direct coroutine.yield skips the check.
    if (!handle || !dynamic_cast<WaitObject*>(handle->Get())) {
        return luaL_error(L, "invalid arguments to method: Tasks.Wait");
    }
    return Yield(L, WaitKind::Object, "Wait");
}

int StartBody(lua_State* L, int& id) {
    LuaState* state = LuaState::From(L);
    luaL_checktype(L, 1, LUA_TFUNCTION);
    const int nargs = lua_gettop(L);  // the function and its arguments move over
    lua_State* co = lua_newthread(L);
    // Marked before StartTask, which runs the coroutine at once up to its first wait.
    lua_pushlightuserdata(L, const_cast<char*>(&kThreadsKey));
    lua_rawget(L, LUA_REGISTRYINDEX);
    lua_pushvalue(L, -2);
    lua_pushboolean(L, 1);
    lua_rawset(L, -3);
    lua_pop(L, 1);
    lua_insert(L, 1);  // the thread below the function
    // For Start(f, 10, 20) nargs is 3: all three move to co, the thread stays behind for luaL_ref,
    // and the first resume gets nargs - 1 = 2 arguments.
    lua_xmove(L, co, nargs);
    const int ref = luaL_ref(L, LUA_REGISTRYINDEX);  // pops the thread
    id = state->StartTask(RunCoroutine(state->Token(), co, ref, nargs - 1));
    return 0;
}

int Start(lua_State* L) {
    int id = 0;
    StartBody(L, id);
    lua_pushinteger(L, id);
    return 1;
}

int Stop(lua_State* L) {
    LuaState::From(L)->StopTask(static_cast<int>(luaL_checkinteger(L, 1)));
    return 0;
}

int StopAll(lua_State* L) {
    LuaState::From(L)->StopAllTasks();
    return 0;
}

int IsRunning(lua_State* L) {
    lua_pushboolean(L, LuaState::From(L)->IsTaskRunning(static_cast<int>(luaL_checkinteger(L, 1))));
    return 1;
}

}  // namespace

void OpenTasks(lua_State* L) {
    lua_pushlightuserdata(L, const_cast<char*>(&kThreadsKey));
    lua_newtable(L);
    lua_newtable(L);
    // Weak keys: a mark does not keep its coroutine alive, the reference held by ThreadAnchor
    // does.
    lua_pushliteral(L, "k");
    lua_setfield(L, -2, "__mode");
    lua_setmetatable(L, -2);
    lua_rawset(L, LUA_REGISTRYINDEX);

    const luaL_Reg functions[] = {{"Start", Start},
                                  {"Stop", Stop},
                                  {"StopAll", StopAll},
                                  {"IsRunning", IsRunning},
                                  {"WaitFrames", WaitFrames},
                                  {"WaitSeconds", WaitSecondsFn},
                                  {"WaitFixedStep", WaitFixedStep},
                                  {"WaitEndOfFrame", WaitEndOfFrameFn},
                                  {"Wait", WaitObjectFn},
                                  {nullptr, nullptr}};
    luaL_register(L, "Tasks", functions);
    lua_pop(L, 1);
}

}  // namespace engine::luabind
