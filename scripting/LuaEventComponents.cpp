/*
 * Turns engine callbacks into calls of the same-named functions in the script's instance table.
 * Each override first puts its argument into a form that can be pushed to Lua: numbers as they
 * are, colliders and textures as Object pointers, collisions, joints and pointer data as an
 * EventRecord. CallMethod then applies the checks and makes the call. UI events take one more
 * step, from the engine overload to the Value overload, where replays from scripts also enter.
 */
#include "scripting/LuaEventComponents.h"

#include "engine/physics/Collider.h"
#include "engine/physics/Collider2D.h"
#include "engine/render/RenderTexture.h"

namespace LuaFramework {

using engine::PointerEventData;
using engine::Value;

// --- animation ---

void LuaAnimatorComponent::OnAnimatorIK(int layerIndex) { CallMethod("OnAnimatorIK", layerIndex); }
// With no arguments the script function receives just its table.
void LuaAnimatorComponent::OnAnimatorMove() { CallMethod("OnAnimatorMove"); }

// --- 2D physics ---

void LuaCollision2DComponent::OnCollisionEnter2D(engine::Collision2D& c) {
    CallMethod("OnCollisionEnter2D", EventRecord<engine::Collision2D>::Of(c));
}
void LuaCollision2DComponent::OnCollisionStay2D(engine::Collision2D& c) {
    CallMethod("OnCollisionStay2D", EventRecord<engine::Collision2D>::Of(c));
}
void LuaCollision2DComponent::OnCollisionExit2D(engine::Collision2D& c) {
    CallMethod("OnCollisionExit2D", EventRecord<engine::Collision2D>::Of(c));
}
void LuaCollision2DComponent::OnTriggerEnter2D(engine::Collider2D& other) {
    // CallMethod deduces the argument's type, so the cast makes every collider go through the push
    // for `Object*`, whatever its class. Being taken from a reference, the pointer is not null.
    CallMethod("OnTriggerEnter2D", static_cast<engine::Object*>(&other));
}
void LuaCollision2DComponent::OnTriggerStay2D(engine::Collider2D& other) {
    CallMethod("OnTriggerStay2D", static_cast<engine::Object*>(&other));
}
void LuaCollision2DComponent::OnTriggerExit2D(engine::Collider2D& other) {
    CallMethod("OnTriggerExit2D", static_cast<engine::Object*>(&other));
}
void LuaCollision2DComponent::OnJointBreak2D(engine::Joint2D& joint) {
    // The joint goes as a record, unlike the colliders above, which go as objects.
    CallMethod("OnJointBreak2D", EventRecord<engine::Joint2D>::Of(joint));
}

// --- 3D physics ---

void LuaCollision3DComponent::OnCollisionEnter(engine::Collision& c) {
    CallMethod("OnCollisionEnter", EventRecord<engine::Collision>::Of(c));
}
void LuaCollision3DComponent::OnCollisionStay(engine::Collision& c) {
    CallMethod("OnCollisionStay", EventRecord<engine::Collision>::Of(c));
}
void LuaCollision3DComponent::OnCollisionExit(engine::Collision& c) {
    CallMethod("OnCollisionExit", EventRecord<engine::Collision>::Of(c));
}
void LuaCollision3DComponent::OnTriggerEnter(engine::Collider& other) {
    CallMethod("OnTriggerEnter", static_cast<engine::Object*>(&other));
}
void LuaCollision3DComponent::OnTriggerStay(engine::Collider& other) {
    CallMethod("OnTriggerStay", static_cast<engine::Object*>(&other));
}
void LuaCollision3DComponent::OnTriggerExit(engine::Collider& other) {
    CallMethod("OnTriggerExit", static_cast<engine::Object*>(&other));
}
// The 3D event carries the force as a number, where the 2D one carries a record of the joint.
void LuaCollision3DComponent::OnJointBreak(float breakForce) { CallMethod("OnJointBreak", breakForce); }

// --- rendering ---

void LuaRenderComponent::OnBecameVisible() { CallMethod("OnBecameVisible"); }
void LuaRenderComponent::OnBecameInvisible() { CallMethod("OnBecameInvisible"); }
void LuaRenderComponent::OnPreCull() { CallMethod("OnPreCull"); }
void LuaRenderComponent::OnPreRender() { CallMethod("OnPreRender"); }
void LuaRenderComponent::OnPostRender() { CallMethod("OnPostRender"); }
void LuaRenderComponent::OnWillRenderObject() { CallMethod("OnWillRenderObject"); }
void LuaRenderComponent::OnRenderObject() { CallMethod("OnRenderObject"); }
void LuaRenderComponent::OnRenderImage(engine::RenderTexture& source, engine::RenderTexture& destination) {
    // The script sees the table, then the source, then the destination; swapping the two would
    // still compile, as both are `Object*`.
    CallMethod("OnRenderImage", static_cast<engine::Object*>(&source), static_cast<engine::Object*>(&destination));
}

// --- UI pointer events ---

#define CRAYON_POINTER_EVENT(Class, Event)                                                         \
    void Class::Event(PointerEventData& eventData) { Event(EventRecord<PointerEventData>::Of(eventData)); } \
    void Class::Event(const Value& eventData) { CallMethod(#Event, eventData); }

// Each line defines two overloads: the engine's, which makes a record, and the Value one, which
// calls the script function. `#Event` turns the method's name into the function's name, so the two
// can't differ. OnPointerDown of LuaUGUIPointerAndDragerComponent is left out because it is
// written by hand below; listing it here would define it twice.
CRAYON_POINTER_EVENT(LuaUGUIComponent, OnPointerDown)
CRAYON_POINTER_EVENT(LuaUGUIComponent, OnPointerUp)
CRAYON_POINTER_EVENT(LuaUGUIComponent, OnPointerEnter)
CRAYON_POINTER_EVENT(LuaUGUIComponent, OnPointerExit)
CRAYON_POINTER_EVENT(LuaUGUIComponent, OnPointerClick)

CRAYON_POINTER_EVENT(LuaUGUIDragerComponent, OnBeginDrag)
CRAYON_POINTER_EVENT(LuaUGUIDragerComponent, OnDrag)
CRAYON_POINTER_EVENT(LuaUGUIDragerComponent, OnEndDrag)

CRAYON_POINTER_EVENT(LuaUGUIPointerAndDragerComponent, OnPointerUp)
CRAYON_POINTER_EVENT(LuaUGUIPointerAndDragerComponent, OnPointerEnter)
CRAYON_POINTER_EVENT(LuaUGUIPointerAndDragerComponent, OnPointerExit)
CRAYON_POINTER_EVENT(LuaUGUIPointerAndDragerComponent, OnPointerClick)
CRAYON_POINTER_EVENT(LuaUGUIPointerAndDragerComponent, OnBeginDrag)
CRAYON_POINTER_EVENT(LuaUGUIPointerAndDragerComponent, OnDrag)
CRAYON_POINTER_EVENT(LuaUGUIPointerAndDragerComponent, OnEndDrag)

#undef CRAYON_POINTER_EVENT

void LuaUGUIPointerAndDragerComponent::OnPointerDown(PointerEventData& eventData) {
    // One record is made for the press and shared by the three script calls that follow.
    OnPointerDown(EventRecord<PointerEventData>::Of(eventData));
}

void LuaUGUIPointerAndDragerComponent::OnPointerDown(const Value& eventData) {
    // The press starts the drag at once: no waiting for the drag threshold.
    if (!CallMethod("OnPointerDown", eventData)) {
        // False from CallMethod doesn't say why. Without a host or a table the press ends here,
        // but a script that merely lacks OnPointerDown still gets its drag. An empty `_name` can
        // pass this test too; the calls below then check it again and do nothing.
        if (!LuaBridgeHost::IsLive() || !luaTable()) return;
    }
    // Both go through CallMethod, so name, host and table are checked afresh after the script's
    // OnPointerDown has run. The class is also a BeginDragHandler, so a begin-drag event from the
    // engine is forwarded in addition to this one.
    OnBeginDrag(eventData);
    OnDrag(eventData);
}

}  // namespace LuaFramework
