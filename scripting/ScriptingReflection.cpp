#include "scripting/ScriptingReflection.h"

#include "engine/core/Reflector.h"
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

}  // namespace

void RegisterScriptingTypes() {
    if (engine::TypeRegistry::Find<LuaManager>()) return;
    engine::TypeRegistry::Register<LuaManager>("LuaFramework.LuaManager", ReflectLuaManager);
}

}  // namespace LuaFramework
