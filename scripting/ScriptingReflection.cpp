/*
 * Gives the Util helpers a route to the running LuaManager and registers that class, with its
 * readable statics and LuaGC, in the type registry. The helpers get three hooks (is a host
 * running, collect garbage, call a function by name) that look the host up when used, so
 * registration may come before the host exists.
 */
#include "scripting/ScriptingReflection.h"

#include "engine/core/Reflector.h"
#include "resources/Util.h"
#include "scripting/LuaComponentTypes.h"
#include "scripting/LuaManager.h"

namespace LuaFramework {
namespace {

void ReflectLuaManager(engine::Reflector<LuaManager>& r) {
    r.Base<engine::Behaviour>()
        .StaticProperty(
            "Instance", [] { return engine::Ref<LuaManager>(&LuaManager::Instance()); }, engine::Access::ScriptRead)
        .StaticProperty("IsInited", [] { return LuaManager::IsInited(); }, engine::Access::ScriptRead)
        .Method("LuaGC", &LuaManager::LuaGC);
}

// The helpers of Util reach the host through these (a process reset clears them).
void InstallUtilHost() {
    // A closed host counts as none, so after that the hooks answer false, do nothing or return an
    // empty list.
    const auto running = [] {
        LuaManager* host = LuaManager::InstanceIfExists();
        return host && !host->IsClosed() ? host : nullptr;
    };
    Util::SetScriptHost({[running] { return running() != nullptr; },
                         [running] {
                             if (LuaManager* host = running()) host->LuaGC();
                         },
                         [running](const std::string& name, engine::ValueArgs args) {
                             LuaManager* host = running();
                             if (!host) return std::vector<engine::Value>{};
                             auto results = host->CallFunction(name, std::vector<engine::Value>(args.begin(), args.end()));
                             return results ? std::move(*results) : std::vector<engine::Value>{};
                         }});
}

}  // namespace

void RegisterScriptingTypes() {
    // Stays ahead of the early return below, so a repeated call puts the hooks back even when the
    // type is already registered.
    InstallUtilHost();
    RegisterLuaBridgeTypes();
    if (engine::TypeRegistry::Find<LuaManager>()) return;
    engine::TypeRegistry::Register<LuaManager>("LuaFramework.LuaManager", ReflectLuaManager);
}

}  // namespace LuaFramework
