#pragma once
// A script bridge of the global-table style: the script named by `luaPath`
// defines a global table named after its file, and the engine's events call
// that table's functions by full name ("Start.Awake", "Start.OnEnable"...).
// The first bridge created brings up the Lua host. With an empty `luaPath`
// the bridge stays inactive.

#include <string>

#include "engine/core/Behaviour.h"
#include "scripting/AssetsRef.h"

namespace engine {
class LuaState;
}

namespace LuaFramework {

class LuaBehaviour : public engine::Behaviour {
public:
    AssetsRef assetsRef;
    // Load the script as a module rather than running the file.
    bool useRequireLua = true;
    // As the Lua host takes it: "Games/Puzzle/Board" (no ".lua").
    std::string luaPath;
    // The file part of `luaPath`, set at creation; empty means inactive.
    std::string _name;

    // Calls `_name`.`luaFunc`() / `_name`.OnCSCall(param), when a host is live.
    void CallLuaFun(const std::string& luaFunc);
    void CSCallLuaFun(const std::string& param);

protected:
    void Awake() override;
    void OnEnable() override;
    void Start() override;
    void OnDisable() override;
    void OnDestroy() override;

private:
    // Calls `_name` + "." + `function` with no arguments, or with `param`.
    void CallNamed(engine::LuaState& lua, const char* function, const std::string* param = nullptr);
    // The live host's state, or nullptr (no host is made for it).
    static engine::LuaState* LiveState();
};

}  // namespace LuaFramework
