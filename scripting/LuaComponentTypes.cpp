/*
 * Describes the script bridges to the type registry: RegisterLuaBridgeTypes pairs each class with
 * a "LuaFramework." name and a function that fills in its Reflector. The event bridges name
 * LuaComponent as their base instead of repeating its entries, and add only those events that a
 * script may replay. Members that take or give a Lua table don't fit this description and are
 * attached by the last call of the registration.
 */
#include "scripting/LuaComponentTypes.h"

#include "engine/audio/AudioClip.h"
#include "engine/bundle/TextAsset.h"
#include "engine/core/Reflector.h"
#include "engine/render/Material.h"
#include "engine/render/Sprite.h"
#include "engine/render/Texture.h"
#include "scripting/AssetsRef.h"
#include "scripting/LuaBehaviour.h"
#include "scripting/LuaComponent.h"
#include "scripting/LuaComponent_lua.h"
#include "scripting/LuaEventComponents.h"

namespace LuaFramework {
namespace {

using engine::Access;
using engine::Overload;
using engine::Reflector;
using engine::TypeRegistry;
using engine::Value;

// The one type here given a constructor; the bridges are described without one.
void ReflectAssetsRef(Reflector<AssetsRef>& r) {
    r.Constructor<>()
        .Field("luaComps", &AssetsRef::luaComps, Access::All)
        .Field("gameObjects", &AssetsRef::gameObjects, Access::All)
        .Field("textures", &AssetsRef::textures, Access::All)
        .Field("materials", &AssetsRef::materials, Access::All)
        .Field("sprites", &AssetsRef::sprites, Access::All)
        .Field("audioClips", &AssetsRef::audioClips, Access::All)
        .Field("textAssets", &AssetsRef::textAssets, Access::All)
        .Field("values", &AssetsRef::values, Access::All)
        .Field("uobjects", &AssetsRef::uobjects, Access::All);
}

// No base is named, so the entries shared with LuaComponent are written out again; a change to one
// list doesn't reach the other.
void ReflectLuaBehaviour(Reflector<LuaBehaviour>& r) {
    r.Field("assetsRef", &LuaBehaviour::assetsRef, Access::All)
        .Field("useRequireLua", &LuaBehaviour::useRequireLua, Access::All)
        .Field("luaPath", &LuaBehaviour::luaPath, Access::All)
        .Method("CallLuaFun", &LuaBehaviour::CallLuaFun)
        .Method("CSCallLuaFun", &LuaBehaviour::CSCallLuaFun);
}

// `_name` is public in C++ but is not exposed here. `luaTable` and the static `Get` are also
// absent, because RegisterLuaComponentLuaFunctions adds them.
void ReflectLuaComponent(Reflector<LuaComponent>& r) {
    r.Field("assetsRef", &LuaComponent::assetsRef, Access::All)
        .Field("useRequireLua", &LuaComponent::useRequireLua, Access::All)
        .Field("luaPath", &LuaComponent::luaPath, Access::All)
        .Method("CallLuaFun", &LuaComponent::CallLuaFun)
        .Method("CSCallLuaFun", &LuaComponent::CSCallLuaFun);
}

// T must declare all five events with a `const Value&` overload, next to the one the engine calls.
template <typename T>
void ReflectPointerEvents(Reflector<T>& r) {
    using Replay = void (T::*)(const Value&);
    // Each name has two overloads, so a bare `&T::OnPointerUp` would be ambiguous. The cast picks
    // the one taking a Value, which is the form a script can supply.
    r.Method("OnPointerUp", static_cast<Replay>(&T::OnPointerUp))
        .Method("OnPointerDown", static_cast<Replay>(&T::OnPointerDown))
        .Method("OnPointerEnter", static_cast<Replay>(&T::OnPointerEnter))
        .Method("OnPointerExit", static_cast<Replay>(&T::OnPointerExit))
        .Method("OnPointerClick", static_cast<Replay>(&T::OnPointerClick));
}

// The drag counterpart, kept apart from the pointer events so that a class can take either group
// or both.
template <typename T>
void ReflectDragEvents(Reflector<T>& r) {
    using Replay = void (T::*)(const Value&);
    r.Method("OnBeginDrag", static_cast<Replay>(&T::OnBeginDrag))
        .Method("OnDrag", static_cast<Replay>(&T::OnDrag))
        .Method("OnEndDrag", static_cast<Replay>(&T::OnEndDrag));
}

void ReflectUGUI(Reflector<LuaUGUIComponent>& r) {
    r.Base<LuaComponent>();
    ReflectPointerEvents(r);
}

void ReflectDrager(Reflector<LuaUGUIDragerComponent>& r) {
    r.Base<LuaComponent>();
    ReflectDragEvents(r);
}

// Takes both groups. A replayed OnPointerDown on this class also runs OnBeginDrag and OnDrag,
// since its Value overload calls them itself.
void ReflectPointerAndDrager(Reflector<LuaUGUIPointerAndDragerComponent>& r) {
    r.Base<LuaComponent>();
    ReflectPointerEvents(r);
    ReflectDragEvents(r);
}

// For bridges whose events take engine references or plain numbers and have no Value overload:
// scripts get the LuaComponent entries and no replay methods.
template <typename T>
void ReflectPlain(Reflector<T>& r) {
    // The type of `r` depends on T, so `template` is needed for `<` to be read as the start of an
    // argument list.
    r.template Base<LuaComponent>();
}

}  // namespace

// LuaComponent is registered ahead of the classes that name it as their base.
void RegisterLuaBridgeTypes() {
    TypeRegistry::Register<AssetsRef>("LuaFramework.AssetsRef", &ReflectAssetsRef);
    TypeRegistry::Register<LuaBehaviour>("LuaFramework.LuaBehaviour", &ReflectLuaBehaviour);
    TypeRegistry::Register<LuaComponent>("LuaFramework.LuaComponent", &ReflectLuaComponent);
    TypeRegistry::Register<LuaAnimatorComponent>("LuaFramework.LuaAnimatorComponent", &ReflectPlain<LuaAnimatorComponent>);
    TypeRegistry::Register<LuaCollision2DComponent>("LuaFramework.LuaCollision2DComponent",
                                                    &ReflectPlain<LuaCollision2DComponent>);
    TypeRegistry::Register<LuaCollision3DComponent>("LuaFramework.LuaCollision3DComponent",
                                                    &ReflectPlain<LuaCollision3DComponent>);
    TypeRegistry::Register<LuaRenderComponent>("LuaFramework.LuaRenderComponent", &ReflectPlain<LuaRenderComponent>);
    TypeRegistry::Register<LuaUGUIComponent>("LuaFramework.LuaUGUIComponent", &ReflectUGUI);
    TypeRegistry::Register<LuaUGUIDragerComponent>("LuaFramework.LuaUGUIDragerComponent", &ReflectDrager);
    TypeRegistry::Register<LuaUGUIPointerAndDragerComponent>("LuaFramework.LuaUGUIPointerAndDragerComponent",
                                                             &ReflectPointerAndDrager);
    // Comes after the registrations because it attaches to the name "LuaFramework.LuaComponent";
    // that string has to stay the same in both places.
    RegisterLuaComponentLuaFunctions();
}

}  // namespace LuaFramework
