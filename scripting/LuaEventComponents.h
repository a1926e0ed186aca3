#pragma once
// The LuaComponent family's bridges for further engine events: animation,
// 2D and 3D physics, rendering and UI pointer events. Each forwards its
// events to the instance table's function of the same name, with the
// table first, under the LuaComponent event rule (a script set, a live
// host, an instance table; missing functions skipped).
//
// The UI pointer methods are public so that a script can replay an event
// into the component; a replayed record is passed on as the script gave it.

#include "engine/core/PointerHandlers.h"
#include "engine/core/Value.h"
#include "scripting/LuaComponent.h"

namespace LuaFramework {

class LuaAnimatorComponent : public LuaComponent {
public:
    void OnAnimatorIK(int layerIndex) override;
    void OnAnimatorMove() override;
};

class LuaCollision2DComponent : public LuaComponent {
public:
    void OnCollisionEnter2D(engine::Collision2D& collision) override;
    void OnCollisionStay2D(engine::Collision2D& collision) override;
    void OnCollisionExit2D(engine::Collision2D& collision) override;
    void OnTriggerEnter2D(engine::Collider2D& other) override;
    void OnTriggerStay2D(engine::Collider2D& other) override;
    void OnTriggerExit2D(engine::Collider2D& other) override;
    void OnJointBreak2D(engine::Joint2D& joint) override;
};

class LuaCollision3DComponent : public LuaComponent {
public:
    void OnCollisionEnter(engine::Collision& collision) override;
    void OnCollisionStay(engine::Collision& collision) override;
    void OnCollisionExit(engine::Collision& collision) override;
    void OnTriggerEnter(engine::Collider& other) override;
    void OnTriggerStay(engine::Collider& other) override;
    void OnTriggerExit(engine::Collider& other) override;
    void OnJointBreak(float breakForce) override;
};

class LuaRenderComponent : public LuaComponent {
public:
    void OnBecameVisible() override;
    void OnBecameInvisible() override;
    void OnPreCull() override;
    void OnPreRender() override;
    void OnPostRender() override;
    void OnWillRenderObject() override;
    void OnRenderObject() override;
    // Hands both textures to the script, which writes the destination.
    void OnRenderImage(engine::RenderTexture& source, engine::RenderTexture& destination) override;
};

class LuaUGUIComponent : public LuaComponent,
                         public engine::PointerDownHandler,
                         public engine::PointerUpHandler,
                         public engine::PointerEnterHandler,
                         public engine::PointerExitHandler,
                         public engine::PointerClickHandler {
public:
    void OnPointerDown(engine::PointerEventData& eventData) override;
    void OnPointerUp(engine::PointerEventData& eventData) override;
    void OnPointerEnter(engine::PointerEventData& eventData) override;
    void OnPointerExit(engine::PointerEventData& eventData) override;
    void OnPointerClick(engine::PointerEventData& eventData) override;
    // Replayed by scripts.
    void OnPointerDown(const engine::Value& eventData);
    void OnPointerUp(const engine::Value& eventData);
    void OnPointerEnter(const engine::Value& eventData);
    void OnPointerExit(const engine::Value& eventData);
    void OnPointerClick(const engine::Value& eventData);
};

class LuaUGUIDragerComponent : public LuaComponent,
                               public engine::BeginDragHandler,
                               public engine::DragHandler,
                               public engine::EndDragHandler {
public:
    void OnBeginDrag(engine::PointerEventData& eventData) override;
    void OnDrag(engine::PointerEventData& eventData) override;
    void OnEndDrag(engine::PointerEventData& eventData) override;
    void OnBeginDrag(const engine::Value& eventData);
    void OnDrag(const engine::Value& eventData);
    void OnEndDrag(const engine::Value& eventData);
};

// A press gives the script "OnPointerDown", then at once "OnBeginDrag" and
// "OnDrag" with the same record, without waiting for the drag threshold; a
// release gives "OnPointerUp" only.
class LuaUGUIPointerAndDragerComponent : public LuaComponent,
                                         public engine::PointerDownHandler,
                                         public engine::PointerUpHandler,
                                         public engine::PointerEnterHandler,
                                         public engine::PointerExitHandler,
                                         public engine::PointerClickHandler,
                                         public engine::BeginDragHandler,
                                         public engine::DragHandler,
                                         public engine::EndDragHandler {
public:
    void OnPointerDown(engine::PointerEventData& eventData) override;
    void OnPointerUp(engine::PointerEventData& eventData) override;
    void OnPointerEnter(engine::PointerEventData& eventData) override;
    void OnPointerExit(engine::PointerEventData& eventData) override;
    void OnPointerClick(engine::PointerEventData& eventData) override;
    void OnBeginDrag(engine::PointerEventData& eventData) override;
    void OnDrag(engine::PointerEventData& eventData) override;
    void OnEndDrag(engine::PointerEventData& eventData) override;
    void OnPointerDown(const engine::Value& eventData);
    void OnPointerUp(const engine::Value& eventData);
    void OnPointerEnter(const engine::Value& eventData);
    void OnPointerExit(const engine::Value& eventData);
    void OnPointerClick(const engine::Value& eventData);
    void OnBeginDrag(const engine::Value& eventData);
    void OnDrag(const engine::Value& eventData);
    void OnEndDrag(const engine::Value& eventData);
};

}  // namespace LuaFramework
