// Thin wrappers of the LuaComponent members that take or give a Lua table.

#include "scripting/LuaComponent_lua.h"

#include <lua.hpp>

#include "engine/lua/LuaExtensions.h"
#include "engine/lua/LuaHandles.h"
#include "scripting/LuaComponent.h"

namespace LuaFramework {
namespace {

using engine::luabind::Guarded;
using engine::luabind::kRaiseError;

// Accepts a scene object or a component, which stands for the object it sits on. A missing handle
// or an empty one falls through both casts, as dynamic_cast of null is null, and gives nullptr.
engine::SceneObject* SceneObjectAt(lua_State* L, int index) {
    const engine::luabind::LuaHandle* handle = engine::luabind::ToHandle(L, index);
    engine::Object* object = handle ? handle->Get() : nullptr;
    if (auto* go = dynamic_cast<engine::SceneObject*>(object)) return go;
    if (auto* component = dynamic_cast<engine::Component*>(object)) return &component->GetSceneObject();
    return nullptr;
}

// LuaComponent.Get(go, table)
int GetBody(lua_State* L) {
    // Nil or no first argument passes this check, but another value must be a handle; the second
    // must be a table.
    const bool object = lua_isnoneornil(L, 1) || engine::luabind::ToHandle(L, 1);
    if (!object || !lua_istable(L, 2)) {
        // Position and text are joined into one message, left on top of the stack for the
        // kRaiseError return.
        luaL_where(L, 1);
        lua_pushliteral(L, "invalid arguments to method: LuaFramework.LuaComponent.Get");
        lua_concat(L, 2);
        return kRaiseError;
    }
    LuaComponent* found = LuaComponent::Get(SceneObjectAt(L, 1), L, 2);
    // One result on every path: nil stands in when no bridge is found or its table can't be
    // pushed.
    if (!found || !found->luaTable().Push(L)) lua_pushnil(L);
    return 1;
}

// component.luaTable
int LuaTableGetter(lua_State* L) {
    const engine::luabind::LuaHandle* handle = engine::luabind::ToHandle(L, 1);
    // An object of another type casts to null, so the getter answers nil where Get would raise an
    // error.
    auto* component = dynamic_cast<LuaComponent*>(handle ? handle->Get() : nullptr);
    if (!component || !component->luaTable().Push(L)) lua_pushnil(L);
    return 1;
}

}  // namespace

void RegisterLuaComponentLuaFunctions() {
    // Get can return kRaiseError and so goes through Guarded; the getter has no such return.
    engine::luabind::AddClassFunctions("LuaFramework.LuaComponent", {{"Get", &Guarded<GetBody>}});
    engine::luabind::AddInstanceGetters("LuaFramework.LuaComponent", {{"luaTable", &LuaTableGetter}});
}

}  // namespace LuaFramework
