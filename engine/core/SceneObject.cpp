/*
 * Implements the scene tree node: it owns its components and children, and passes activation,
 * messages and destruction down through them. Nearly all of these passes call user callbacks,
 * which may add, remove or destroy the very objects being walked. The passes therefore iterate
 * over snapshots of weak references and check that the object itself still exists before touching
 * its members again. Moving a node always means taking its owning pointer out of one sibling list
 * and putting it into another. Destruction goes through the tree in separate steps: disable,
 * destroy, mark, then free.
 */
#include "engine/core/SceneObject.h"

#include <algorithm>

#include "engine/core/Invoke.h"
#include "engine/core/Scene.h"
#include "engine/core/Transform.h"
#include "engine/log/MainThread.h"
#include "engine/log/ModuleLog.h"

namespace engine {

namespace {
// Callbacks can grow or shrink the live vector and invalidate its iterators, so loops that run
// callbacks walk this copy. Each entry must be checked with Get() when its turn comes, because an
// earlier callback may have removed it.
std::vector<Ref<Component>> SnapshotComponents(const std::vector<std::unique_ptr<Component>>& components) {
    std::vector<Ref<Component>> refs;
    refs.reserve(components.size());
    for (const auto& c : components) refs.emplace_back(c.get());
    return refs;
}

std::vector<Ref<SceneObject>> SnapshotChildren(const SceneObject& object) {
    std::vector<Ref<SceneObject>> refs;
    refs.reserve(object.ChildCount());
    for (std::size_t i = 0; i < object.ChildCount(); ++i) refs.emplace_back(object.Child(i));
    return refs;
}

// A parent scale of 0 on an axis gives a local scale of 0 there instead of infinity or NaN.
float SafeDivide(float a, float b) { return b != 0.0f ? a / b : 0.0f; }
}  // namespace

SceneObject::SceneObject(std::string name, Scene& scene) : Object(std::move(name)), m_scene(&scene) {
    // The first Transform is wired up by hand rather than through Attach, so OnAttached is not
    // called for it. It takes slot 0, which ReplaceTransform relies on.
    auto transform = std::make_unique<Transform>();
    m_transform = transform.get();
    transform->m_sceneObject = this;
    transform->m_awoken = true;
    m_components.push_back(std::move(transform));
}

SceneObject::~SceneObject() {
    MarkDestroyed();
    m_children.clear();
    // Last added first, so the Transform outlives the components using it.
    while (!m_components.empty()) m_components.pop_back();
}

Transform& SceneObject::GetTransform() const { return *m_transform; }

void SceneObject::Attach(std::unique_ptr<Component> component) {
    CRAYON_ASSERT_MAIN_THREAD("SceneObject::AddComponent");
    if (dynamic_cast<Transform*>(component.get())) {
        ReplaceTransform(std::move(component));
        return;
    }
    // Taken before the move below, which leaves `component` null.
    Component& c = *component;
    c.m_sceneObject = this;
    m_components.push_back(std::move(component));
    Ref<Component> self(c);
    detail::InvokeGuarded(c, "OnAttached", [&c] { c.OnAttached(); });
    // OnAttached may have removed the component or destroyed the whole object. In both cases `c`
    // is gone, and activating it would use freed memory.
    if (!self) return;
    if (m_activeInHierarchy && !m_destroying) c.Activate();
}

void SceneObject::ReplaceTransform(std::unique_ptr<Component> component) {
    auto* replacement = static_cast<Transform*>(component.get());
    Transform* old = m_transform;
    // Local values are copied while the old Transform still exists. World values need no copying,
    // as the parent stays the same.
    replacement->SetLocalPosition(old->LocalPosition());
    replacement->SetLocalRotation(old->LocalRotation());
    replacement->SetLocalScale(old->LocalScale());
    replacement->m_sceneObject = this;
    static_cast<Component*>(old)->MarkDestroyed();
    // Repointed before slot 0 is overwritten, so m_transform does not point at a deleted Transform
    // while the old one's destructor runs.
    m_transform = replacement;
    m_components[0] = std::move(component);  // deletes the old Transform
    Transform::NoteChange();
    Ref<Component> self(*replacement);
    detail::InvokeGuarded(*replacement, "OnAttached", [replacement] { replacement->OnAttached(); });
    if (!self) return;
    if (m_activeInHierarchy && !m_destroying) replacement->Activate();
}

void SceneObject::RemoveComponent(Component& component) {
    auto it = std::find_if(m_components.begin(), m_components.end(),
                           [&component](const auto& c) { return c.get() == &component; });
    // Erasing the owning pointer deletes the component, so the caller's reference is dead
    // afterwards. A component of another object is not found and nothing happens.
    if (it != m_components.end()) m_components.erase(it);
}

// --- activation ---

void SceneObject::SetActive(bool active) {
    CRAYON_ASSERT_MAIN_THREAD("SceneObject::SetActive");
    if (m_activeSelf == active) return;
    m_activeSelf = active;
    UpdateActiveInHierarchy();
}

// A root has no parent to hold it back, so it counts as having an active one.
void SceneObject::UpdateActiveInHierarchy() { PropagateActivation(m_parent ? m_parent->m_activeInHierarchy : true); }

void SceneObject::PropagateActivation(bool parentActive) {
    // With m_activeSelf true under an inactive parent this is false. Switching the parent on makes
    // it true, while a child with m_activeSelf false stays off and its subtree is not visited.
    const bool now = m_activeSelf && parentActive;
    if (now == m_activeInHierarchy) return;  // the subtree is consistent with us already
    // Stored before any callback runs, so a nested SetActive compares against the new state and
    // the loops below can detect that it changed.
    m_activeInHierarchy = now;
    // During teardown only the flag follows; DisableTree takes care of the disable callbacks.
    if (m_destroying) return;
    Ref<SceneObject> self(this);
    for (auto& ref : SnapshotComponents(m_components)) {
        // A callback that flipped our state again has propagated it itself.
        if (!self || m_activeInHierarchy != now) return;
        Component* c = ref.Get();
        if (!c || c->m_sceneObject != this) continue;
        if (now) c->Activate();
        else c->Deactivate();
    }
    // The check inside the loop runs before each component, so the last component's callback still
    // has to be covered here.
    if (!self || m_activeInHierarchy != now) return;
    for (auto& ref : SnapshotChildren(*this)) {
        if (!self || m_activeInHierarchy != now) return;
        SceneObject* child = ref.Get();
        // A callback may have moved the child to another parent, whose state then decides instead.
        if (child && child->m_parent == this) child->PropagateActivation(m_activeInHierarchy);
    }
}

// --- hierarchy ---

std::vector<std::unique_ptr<SceneObject>>& SceneObject::SiblingList() {
    return m_parent ? m_parent->m_children : m_scene->m_roots;
}

const std::vector<std::unique_ptr<SceneObject>>& SceneObject::SiblingList() const {
    return m_parent ? m_parent->m_children : m_scene->m_roots;
}

// Hands ownership to the caller, or returns null and changes nothing if the object is not in its
// list. m_parent and m_scene must still name the old owner, and they are left as they were for the
// caller to update. Dropping the result deletes the object.
std::unique_ptr<SceneObject> SceneObject::DetachFromOwner() {
    auto& list = SiblingList();
    auto it = std::find_if(list.begin(), list.end(), [this](const auto& o) { return o.get() == this; });
    if (it == list.end()) return nullptr;
    std::unique_ptr<SceneObject> owned = std::move(*it);
    list.erase(it);
    return owned;
}

void SceneObject::SetSceneRecursive(Scene& scene) {
    m_scene = &scene;
    for (auto& child : m_children) child->SetSceneRecursive(scene);
}

void SceneObject::SetParent(SceneObject* parent, bool worldPositionStays) {
    CRAYON_ASSERT_MAIN_THREAD("SceneObject::SetParent");
    if (parent == m_parent) return;
    // Moving into or out of a tree being destroyed would leave an object
    // disabled but never destroyed.
    if (m_destroying || (parent && parent->m_destroying)) {
        ModuleLog::Error("Cannot change the parent of '" + Path() + "': it or its new parent is being destroyed");
        return;
    }
    // IsChildOf is true for the object itself, so this also catches parenting to itself. A cycle
    // would make the parent walks in Root, Path and IsChildOf endless.
    if (parent && parent->IsChildOf(*this)) {
        ModuleLog::Error("Cannot parent '" + Path() + "' under '" + parent->Path() +
                         "': it would become its own ancestor");
        return;
    }
    Transform& t = *m_transform;
    // World values are read now because they depend on the old parent, which is about to change.
    const Vector3 worldPosition = t.Position();
    const Quaternion worldRotation = t.Rotation();
    const Vector3 worldScale = t.LossyScale();

    std::unique_ptr<SceneObject> owned = DetachFromOwner();
    if (!owned) return;
    if (parent) {
        m_parent = parent;
        // Descendants carry their own scene pointer, so the whole subtree has to follow.
        if (parent->m_scene != m_scene) SetSceneRecursive(*parent->m_scene);
        parent->m_children.push_back(std::move(owned));
    } else {
        m_parent = nullptr;
        m_scene->m_roots.push_back(std::move(owned));
    }

    Transform::NoteChange();  // the world matrix now comes from another parent
    if (worldPositionStays) {
        t.SetPosition(worldPosition);
        t.SetRotation(worldRotation);
        // World scale is divided by the new parent's per axis: an object of world scale 6 under a
        // parent of scale 2 gets local scale 3.
        const Vector3 parentScale = parent ? parent->GetTransform().LossyScale() : Vector3::One();
        t.SetLocalScale({SafeDivide(worldScale.x, parentScale.x), SafeDivide(worldScale.y, parentScale.y),
                         SafeDivide(worldScale.z, parentScale.z)});
    }
    // Comes last because it can run callbacks, which then see the finished hierarchy and
    // transform.
    UpdateActiveInHierarchy();
}

SceneObject& SceneObject::CreateChild(std::string name) {
    std::unique_ptr<SceneObject> child(new SceneObject(std::move(name), *m_scene));
    SceneObject& ref = *child;
    child->m_parent = this;
    // A child created under an inactive parent starts inactive in the hierarchy, though its own
    // flag is on. Copying the value needs no callbacks, as only the Transform exists yet.
    child->m_activeInHierarchy = m_activeInHierarchy;
    m_children.push_back(std::move(child));
    return ref;
}

SceneObject* SceneObject::FindChild(std::string_view name) const {
    for (const auto& child : m_children)
        if (child->Name() == name) return child.get();
    return nullptr;
}

// Goes down one level per path part, taking the first child with that name and never backtracking:
// if two children are called "A" and only the second has "B", "A/B" is not found. Empty parts are
// skipped, so "/Panel//Button/" equals "Panel/Button". A path with no names in it returns null
// rather than this object.
SceneObject* SceneObject::Find(std::string_view path) const {
    const SceneObject* current = this;
    while (!path.empty()) {
        const auto slash = path.find('/');
        const std::string_view part = path.substr(0, slash);
        if (!part.empty()) {
            current = current->FindChild(part);
            if (!current) return nullptr;
        }
        if (slash == std::string_view::npos) break;
        path.remove_prefix(slash + 1);
    }
    return current == this ? nullptr : const_cast<SceneObject*>(current);
}

int SceneObject::GetSiblingIndex() const {
    const auto& list = SiblingList();
    for (std::size_t i = 0; i < list.size(); ++i)
        if (list[i].get() == this) return static_cast<int>(i);
    return -1;
}

void SceneObject::SetSiblingIndex(int index) {
    auto& list = SiblingList();
    const int current = GetSiblingIndex();
    if (current < 0) return;
    const int last = static_cast<int>(list.size()) - 1;
    // The list holds at least this object here, so the range is valid. With four siblings, 99
    // becomes 3.
    index = std::clamp(index, 0, last);
    if (index == current) return;
    std::unique_ptr<SceneObject> owned = std::move(list[static_cast<std::size_t>(current)]);
    // `index` is the final position, counted after the removal. Moving A to 2 in A B C D leaves B
    // C D, then inserts to give B C A D. The largest index then equals the list size, which insert
    // accepts as the end.
    list.erase(list.begin() + current);
    list.insert(list.begin() + index, std::move(owned));
}

void SceneObject::SetAsLastSibling() { SetSiblingIndex(static_cast<int>(SiblingList().size()) - 1); }

SceneObject& SceneObject::Root() {
    SceneObject* o = this;
    while (o->m_parent) o = o->m_parent;
    return *o;
}

const SceneObject& SceneObject::Root() const {
    const SceneObject* o = this;
    while (o->m_parent) o = o->m_parent;
    return *o;
}

bool SceneObject::IsChildOf(const SceneObject& ancestor) const {
    for (const SceneObject* o = this; o; o = o->m_parent)
        if (o == &ancestor) return true;
    return false;
}

std::string SceneObject::Path() const {
    std::string path = Name();
    for (const SceneObject* o = m_parent; o; o = o->m_parent) path = o->Name() + "/" + path;
    return path;
}

// --- messages ---

bool SceneObject::SendMessage(std::string_view method, const Value& arg) {
    if (!m_activeInHierarchy || m_destroying) return false;
    bool handled = false;
    // Every component gets the message, even after one has handled it. If a handler destroys this
    // object, the remaining references yield null and no member is read.
    for (auto& ref : SnapshotComponents(m_components)) {
        Component* c = ref.Get();
        if (c && c->m_sceneObject == this && c->ReceiveMessage(method, arg)) handled = true;
    }
    return handled;
}

bool SceneObject::BroadcastMessage(std::string_view method, const Value& arg) {
    Ref<SceneObject> self(this);
    bool handled = SendMessage(method, arg);
    // A handler may have destroyed this object, so its children can't be listed any more.
    if (!self) return handled;
    // The recursive call stands left of `||`, so an earlier success does not short-circuit it and
    // skip later children.
    for (auto& ref : SnapshotChildren(*this))
        if (SceneObject* child = ref.Get(); child && child->m_activeInHierarchy)
            handled = child->BroadcastMessage(method, arg) || handled;
    return handled;
}

// --- destruction ---

void SceneObject::DisableTree() {
    // Set before the first callback. From here on SetParent refuses the object, SendMessage
    // ignores it, new components are not activated and a nested DestroyNow returns at once.
    m_destroying = true;
    for (auto& c : m_components) c->m_destroying = true;
    Ref<SceneObject> self(this);
    for (auto& ref : SnapshotComponents(m_components)) {
        Component* c = ref.Get();
        // Only components that were told they were enabled get the matching disable.
        if (c && c->m_enableCalled) c->RunDisable();
        if (!self) return;
    }
    for (auto& ref : SnapshotChildren(*this)) {
        if (SceneObject* child = ref.Get()) child->DisableTree();
        if (!self) return;
    }
}

// Runs after DisableTree has finished with the whole tree, so no destroy callback comes before a
// disable callback of a descendant. Parents go before their children.
void SceneObject::DestroyTree() {
    Ref<SceneObject> self(this);
    for (auto& ref : SnapshotComponents(m_components)) {
        if (Component* c = ref.Get()) c->RunDestroy();
        if (!self) return;
    }
    for (auto& ref : SnapshotChildren(*this)) {
        if (SceneObject* child = ref.Get()) child->DestroyTree();
        if (!self) return;
    }
}

// Runs no lifecycle callbacks itself. The whole tree is marked before DestroyNow frees any part of
// it.
void SceneObject::MarkTreeDestroyed() {
    for (auto& c : m_components) {
        c->m_messageHandlers.clear();
        c->MarkDestroyed();
    }
    for (auto& child : m_children) child->MarkTreeDestroyed();
    MarkDestroyed();
}

void SceneObject::DestroyNow() {
    CRAYON_ASSERT_MAIN_THREAD("DestroyImmediate(SceneObject)");
    // A callback that destroys this object again during its own teardown ends here.
    if (m_destroying || !IsAlive()) return;
    Ref<SceneObject> self(this);
    // Everything below is disabled first, then destroyed, then freed.
    DisableTree();
    if (!self) return;
    DestroyTree();
    if (!self) return;
    MarkTreeDestroyed();
    // Taken out of its list only now, so callbacks still found the object in its place among its
    // siblings. No member may be used after this function's end, which deletes `this`.
    std::unique_ptr<SceneObject> owned = DetachFromOwner();
    // `owned` frees the tree here.
}

}  // namespace engine
