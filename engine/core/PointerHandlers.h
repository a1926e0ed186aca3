#pragma once
// UI pointer events. The event system sends each one to the first object,
// from the one under the pointer up through its parents, that has a
// component implementing the event's handler, and to every such component of
// that object. So these are interfaces a component opts into rather than
// callbacks every component has: a button inside a scroll view takes the
// click, and the drag goes on up to the scroll view.
//
//   class DragHandle : public engine::Behaviour, public engine::BeginDragHandler,
//                      public engine::DragHandler { ... };

namespace engine {

class PointerEventData;  // defined by the UI module

struct PointerDownHandler {
    virtual ~PointerDownHandler() = default;
    virtual void OnPointerDown(PointerEventData& eventData) = 0;
};

struct PointerUpHandler {
    virtual ~PointerUpHandler() = default;
    virtual void OnPointerUp(PointerEventData& eventData) = 0;
};

struct PointerEnterHandler {
    virtual ~PointerEnterHandler() = default;
    virtual void OnPointerEnter(PointerEventData& eventData) = 0;
};

struct PointerExitHandler {
    virtual ~PointerExitHandler() = default;
    virtual void OnPointerExit(PointerEventData& eventData) = 0;
};

// Pressed and released on the same element.
struct PointerClickHandler {
    virtual ~PointerClickHandler() = default;
    virtual void OnPointerClick(PointerEventData& eventData) = 0;
};

// A press that moved past the drag threshold.
struct BeginDragHandler {
    virtual ~BeginDragHandler() = default;
    virtual void OnBeginDrag(PointerEventData& eventData) = 0;
};

struct DragHandler {
    virtual ~DragHandler() = default;
    virtual void OnDrag(PointerEventData& eventData) = 0;
};

struct EndDragHandler {
    virtual ~EndDragHandler() = default;
    virtual void OnEndDrag(PointerEventData& eventData) = 0;
};

}  // namespace engine
