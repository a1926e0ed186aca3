#pragma once
// A Lua function held by the engine (in a Slot, an Event or a callback). It
// carries its state's token: once the state is closed, calling it logs an
// error and does nothing, and releasing it leaves the closed state alone.

#include <memory>

#include "engine/core/CallArgs.h"
#include "engine/core/Value.h"
#include "engine/lua/LuaState.h"

namespace engine {

class LuaFunction final : public ScriptFunction {
public:
    // Holds the function at `index` of the stack of `L`.
    LuaFunction(lua_State* L, int index);
    ~LuaFunction() override;
    LuaFunction(const LuaFunction&) = delete;
    LuaFunction& operator=(const LuaFunction&) = delete;

    bool IsValid() const { return m_token && m_token->IsOpen(); }
    // Pushes the function onto the state's stack; false when it is closed.
    bool Push() const;
    // The same onto `L`, a thread of the function's state (a coroutine
    // calling into native code); false when closed or of another state.
    bool Push(lua_State* L) const;
    // Calls it under the traceback handler; its first result, or nil (also
    // after an error, which is logged, and when the state is closed).
    Value Call(ValueArgs args) const;
    // The same for native callers that push their arguments themselves.
    void Invoke(ScriptFunction::Call& call) const override;

    // A dynamic callable sharing `function`.
    static DynamicFunction ToDynamic(std::shared_ptr<LuaFunction> function);

private:
    std::shared_ptr<const LuaStateToken> m_token;
    int m_ref = -1;
};

}  // namespace engine
