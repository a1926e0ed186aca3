/*
 * Computes the path strings together on the first read and serves every getter from that stored
 * set. A process-state reset empties the set, so the next read follows the current application
 * folders. The getters return references into it, which must not be kept across a reset.
 */
#include "scripting/LuaConst.h"

#include <optional>

#include "engine/log/ProcessState.h"
#include "engine/platform/Application.h"

namespace LuaFramework {
namespace {

struct Values {
    std::string luaDir;
    std::string bindingLuaDir;
    std::string osDir;
    std::string luaResDir;
    std::string zbsDir;
};

// A function-local static exists from its first use, whatever the order of static initialisation.
std::optional<Values>& Stored() {
    static std::optional<Values> values;
    return values;
}

const Values& Get() {
    auto& values = Stored();
    if (!values) {
        using engine::Application;
        Values v;
        v.luaDir = Application::DataPath() + "/Lua";
        v.bindingLuaDir = Application::DataPath() + "/LuaFramework/" + LuaConst::kBindingScriptFolder + "/Lua";
        v.osDir = "Android";
        // Each path builds on the one before, so the order matters: a persistent folder "/p" gives
        // "/p/Android/Lua", then "/p/Android/Lua/mobdebug/".
        v.luaResDir = Application::PersistentDataPath() + "/" + v.osDir + "/Lua";
        v.zbsDir = v.luaResDir + "/mobdebug/";
        // Stored only when complete, so an exception while building leaves nothing half filled.
        values = std::move(v);
    }
    return *values;
}

// Tests move the folders between runs; the values follow on next use.
[[maybe_unused]] const bool kResetRegistered =
    engine::ProcessState::Register(engine::ResetStage::Services, [] { Stored().reset(); });

}  // namespace

const std::string& LuaConst::luaDir() { return Get().luaDir; }
const std::string& LuaConst::bindingLuaDir() { return Get().bindingLuaDir; }
const std::string& LuaConst::osDir() { return Get().osDir; }
const std::string& LuaConst::luaResDir() { return Get().luaResDir; }
const std::string& LuaConst::zbsDir() { return Get().zbsDir; }

}  // namespace LuaFramework
