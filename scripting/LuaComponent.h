#pragma once
// A script bridge of the class style: the script named by `luaPath` returns
// (or defines) a class table with a constructor "New"; each bridge gets its
// own instance table from it, and every engine event calls a function of
// that table with the table first. The subclasses (LuaEventComponents.h)
// forward more engine events the same way.
//
// The instance table belongs to the Lua state that was live when the bridge
// was created; once that state is closed the bridge calls nothing.

#include <string>

#include "engine/core/Behaviour.h"
#include "engine/core/Value.h"
#include "scripting/AssetsRef.h"
#include "scripting/LuaBridgeHost.h"

struct lua_State;

namespace LuaFramework {

class LuaComponent : public engine::Behaviour {
public:
    AssetsRef assetsRef;
    bool useRequireLua = true;
    std::string luaPath;
    std::string _name;

    // The instance table (empty until creation made one, and after OnDestroy).
    const LuaRef& luaTable() const { return _table; }

    // Calls the instance table's `luaFunc` / "OnCSCall" (with `param`); a
    // missing function is warned about.
    void CallLuaFun(const std::string& luaFunc);
    void CSCallLuaFun(const std::string& param);

    // The first bridge of the family on `go` whose instance table has the
    // table at `classTable` of `L`'s stack as its metatable; nullptr when none.
    static LuaComponent* Get(engine::SceneObject* go, lua_State* L, int classTable);

protected:
    void Awake() override;
    void OnEnable() override;
    void Start() override;
    void OnDisable() override;
    void OnDestroy() override;
    void OnApplicationFocus(bool focus) override;
    void OnApplicationPause(bool pause) override;

    // Calls the instance table's function `function` with the table and
    // `args`, when `_name` is set, a host is live and the table is there; a
    // missing function is skipped. False when nothing was called.
    template <typename... A>
    bool CallMethod(const char* function, const A&... args) {
        return Call(function, true, [&](lua_State* L) {
            (void)L;
            (LuaBridgeHost::Push(L, args), ...);
            return static_cast<int>(sizeof...(A));
        });
    }
    // The same without the host check (enable and first-frame events).
    template <typename... A>
    bool CallMethodUnchecked(const char* function, const A&... args) {
        return Call(function, false, [&](lua_State* L) {
            (void)L;
            (LuaBridgeHost::Push(L, args), ...);
            return static_cast<int>(sizeof...(A));
        });
    }

private:
    template <typename PushArgs>
    bool Call(const char* function, bool checkHost, const PushArgs& pushArgs) {
        if (_name.empty() || (checkHost && !LuaBridgeHost::IsLive())) return false;
        lua_State* L = nullptr;
        int top = 0;
        if (!PushMethod(function, L, top)) return false;
        const int count = pushArgs(L);
        return Finish(L, top, count);
    }
    // Pushes the function and the table; false (stack as it was) when the
    // table or the function is missing.
    bool PushMethod(const char* function, lua_State*& L, int& top) const;
    bool Finish(lua_State* L, int top, int argumentCount) const;
    void Warn(const std::string& function) const;

    LuaRef _table;
};

}  // namespace LuaFramework
