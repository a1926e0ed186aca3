#pragma once
// Base of every engine object: a name, an instance id and a lifeline that
// weak handles (Ref<T>) watch, so "is it still alive" is a cheap check.

#include <memory>
#include <string>

namespace engine {

class Object;

namespace detail {
// Shared between an object and every Ref to it; cleared when the object is
// destroyed so the Refs read empty from then on. The name is kept for the
// message of a Ref used after its object went.
struct Lifeline {
    Object* object = nullptr;
    std::string name;
};
}  // namespace detail

class Object {
public:
    virtual ~Object();
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    const std::string& Name() const { return m_name; }
    void SetName(std::string name) { m_name = std::move(name); }
    int GetInstanceID() const { return m_instanceId; }

    // False once the object has been destroyed (Destroy after the end of
    // the frame, DestroyImmediate at once).
    bool IsAlive() const { return m_lifeline->object != nullptr; }

    const std::shared_ptr<detail::Lifeline>& GetLifeline() const { return m_lifeline; }

protected:
    explicit Object(std::string name = {});

    // Cuts the lifeline: every Ref to this object reads empty afterwards.
    void MarkDestroyed();

    // Destroys the object now. Scene objects and components override this
    // with their full teardown; for any other object (an asset) it cuts the
    // lifeline and calls OnObjectDestroyed so the object can release what it
    // holds. Its memory stays with whoever owns it.
    virtual void DestroyNow();
    virtual void OnObjectDestroyed() {}

private:
    friend void DestroyImmediate(Object& object);

    std::string m_name;
    int m_instanceId;  // unique in the process, from any thread
    std::shared_ptr<detail::Lifeline> m_lifeline;
};

// Destroys at the end of the current frame (or of the next frame when called
// between frames). Until then the object stays alive and usable.
void Destroy(Object& object);
void Destroy(Object* object);  // nullptr is ignored
// Destroys at the end of the first frame at which `delaySeconds` of scaled
// engine time have passed (<= 0: as Destroy).
void Destroy(Object& object, float delaySeconds);
// Destroys at once. Destroying an object that is already gone does nothing.
void DestroyImmediate(Object& object);
void DestroyImmediate(Object* object);

namespace detail {
// Runs the deferred destroys queued so far (the engine calls this at the end
// of each frame).
void FlushPendingDestroys();
std::size_t PendingDestroyCount();
void ClearPendingDestroys();
}  // namespace detail

}  // namespace engine
