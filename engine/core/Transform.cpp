/*
 * Derives world-space position, rotation and scale from the local values by recursing up the
 * parent chain, and converts world values back to local ones when they are set. No world value is
 * cached, so each read walks to the root. The parent is looked up through the scene object, which
 * owns the hierarchy, and the hierarchy calls forward there. Setters store a local value, then
 * bump the shared change stamp.
 */
#include "engine/core/Transform.h"

#include <stdexcept>

#include "engine/core/SceneObject.h"

namespace engine {

Transform::Transform() { SetReceivesFrameCalls(false); }

Transform* Transform::Parent() const {
    SceneObject* parent = GetSceneObject().Parent();
    return parent ? &parent->GetTransform() : nullptr;
}

Matrix4x4 Transform::LocalToWorldMatrix() const {
    const Transform* parent = Parent();
    return parent ? parent->LocalToWorldMatrix() * LocalMatrix() : LocalMatrix();
}

Vector3 Transform::Position() const {
    const Transform* parent = Parent();
    // Its own rotation and scale play no part: under an unrotated parent at (10,0,0) with scale 2,
    // local (1,0,0) gives (12,0,0).
    return parent ? parent->TransformPoint(m_localPosition) : m_localPosition;
}

void Transform::SetPosition(Vector3 p) {
    const Transform* parent = Parent();
    m_localPosition = parent ? parent->InverseTransformPoint(p) : p;
    NoteChange();
}

Quaternion Transform::Rotation() const {
    const Transform* parent = Parent();
    return parent ? parent->Rotation() * m_localRotation : m_localRotation;
}

void Transform::SetRotation(Quaternion q) {
    const Transform* parent = Parent();
    // World rotation is parent * local, so the parent's inverse must multiply from the left;
    // quaternion products do not commute.
    m_localRotation = parent ? Quaternion::Inverse(parent->Rotation()) * q : q;
    NoteChange();
}

Vector3 Transform::LossyScale() const {
    const Transform* parent = Parent();
    return parent ? Vector3::Scale(parent->LossyScale(), m_localScale) : m_localScale;
}

void Transform::Translate(Vector3 delta, Space relativeTo) {
    // A Self delta is rotated but not scaled, so its length stays in world units.
    SetPosition(Position() + (relativeTo == Space::Self ? TransformDirection(delta) : delta));
}

void Transform::Rotate(Vector3 eulerDegrees, Space relativeTo) {
    const Quaternion q = Quaternion::Euler(eulerDegrees);
    // Multiplying on the right turns about the object's own axes, on the left about the world's.
    if (relativeTo == Space::Self) SetLocalRotation(m_localRotation * q);
    else SetRotation(q * Rotation());
}

void Transform::SetParent(Transform* parent, bool worldPositionStays) {
    GetSceneObject().SetParent(parent ? &parent->GetSceneObject() : nullptr, worldPositionStays);
}

std::size_t Transform::ChildCount() const { return GetSceneObject().ChildCount(); }

Transform& Transform::GetChild(std::size_t index) const {
    // Indices come from scripts too.
    if (index >= ChildCount()) throw std::out_of_range("Transform child out of bounds");
    return GetSceneObject().Child(index).GetTransform();
}

Transform* Transform::Find(std::string_view path) const {
    SceneObject* found = GetSceneObject().Find(path);
    return found ? &found->GetTransform() : nullptr;
}

int Transform::GetSiblingIndex() const { return GetSceneObject().GetSiblingIndex(); }
void Transform::SetSiblingIndex(int index) { GetSceneObject().SetSiblingIndex(index); }
void Transform::SetAsFirstSibling() { GetSceneObject().SetAsFirstSibling(); }
void Transform::SetAsLastSibling() { GetSceneObject().SetAsLastSibling(); }
Transform& Transform::Root() const { return GetSceneObject().Root().GetTransform(); }
bool Transform::IsChildOf(const Transform& ancestor) const {
    return GetSceneObject().IsChildOf(ancestor.GetSceneObject());
}

}  // namespace engine
