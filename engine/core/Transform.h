#pragma once
// Position, rotation and scale of a scene object relative to its parent.
// The hierarchy itself lives in SceneObject; the Transform's parent/children
// calls are views of it.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine/core/Component.h"
#include "engine/math/Matrix4x4.h"
#include "engine/math/Quaternion.h"
#include "engine/math/Vector3.h"

namespace engine {

enum class Space { Self, World };

class Transform : public Component {
public:
    Transform();

    Vector3 LocalPosition() const { return m_localPosition; }
    void SetLocalPosition(Vector3 p) {
        m_localPosition = p;
        NoteChange();
    }
    Quaternion LocalRotation() const { return m_localRotation; }
    void SetLocalRotation(Quaternion q) {
        m_localRotation = q;
        NoteChange();
    }
    Vector3 LocalScale() const { return m_localScale; }
    void SetLocalScale(Vector3 s) {
        m_localScale = s;
        NoteChange();
    }
    Vector3 LocalEulerAngles() const { return m_localRotation.EulerAngles(); }
    void SetLocalEulerAngles(Vector3 degrees) { SetLocalRotation(Quaternion::Euler(degrees)); }

    Vector3 Position() const;
    void SetPosition(Vector3 p);
    Quaternion Rotation() const;
    void SetRotation(Quaternion q);
    Vector3 EulerAngles() const { return Rotation().EulerAngles(); }
    void SetEulerAngles(Vector3 degrees) { SetRotation(Quaternion::Euler(degrees)); }
    // World scale, exact without skew (rotated non-uniform parents skew).
    Vector3 LossyScale() const;

    Vector3 Right() const { return Rotation() * Vector3::Right(); }
    Vector3 Up() const { return Rotation() * Vector3::Up(); }
    Vector3 Forward() const { return Rotation() * Vector3::Forward(); }

    Matrix4x4 LocalMatrix() const { return Matrix4x4::TRS(m_localPosition, m_localRotation, m_localScale); }
    Matrix4x4 LocalToWorldMatrix() const;
    Matrix4x4 WorldToLocalMatrix() const { return LocalToWorldMatrix().Inverse(); }

    Vector3 TransformPoint(Vector3 p) const { return LocalToWorldMatrix().MultiplyPoint3x4(p); }
    Vector3 InverseTransformPoint(Vector3 p) const { return WorldToLocalMatrix().MultiplyPoint3x4(p); }
    // Rotation only.
    Vector3 TransformDirection(Vector3 d) const { return Rotation() * d; }
    Vector3 InverseTransformDirection(Vector3 d) const { return Quaternion::Inverse(Rotation()) * d; }
    // Rotation and scale, no translation.
    Vector3 TransformVector(Vector3 v) const { return LocalToWorldMatrix().MultiplyVector(v); }
    Vector3 InverseTransformVector(Vector3 v) const { return WorldToLocalMatrix().MultiplyVector(v); }

    void Translate(Vector3 delta, Space relativeTo = Space::Self);
    void Rotate(Vector3 eulerDegrees, Space relativeTo = Space::Self);

    // Hierarchy views (see SceneObject).
    Transform* Parent() const;
    // worldPositionStays keeps the world position, rotation and scale;
    // otherwise the local values are kept as they are.
    void SetParent(Transform* parent, bool worldPositionStays = true);
    std::size_t ChildCount() const;
    // Throws std::out_of_range past the last child.
    Transform& GetChild(std::size_t index) const;
    // A child by name, or a path of names ("Panel/Button").
    Transform* Find(std::string_view path) const;
    int GetSiblingIndex() const;
    void SetSiblingIndex(int index);
    void SetAsFirstSibling();
    void SetAsLastSibling();
    Transform& Root() const;
    bool IsChildOf(const Transform& ancestor) const;

    // Grows whenever any transform changes or any object changes parent, so
    // caches of world-space data (physics) can tell cheaply that nothing moved.
    static std::uint64_t ChangeStamp() { return s_changeStamp; }
    static void NoteChange() { ++s_changeStamp; }

private:
    static inline std::uint64_t s_changeStamp = 0;
    Vector3 m_localPosition{0, 0, 0};
    Quaternion m_localRotation{};
    Vector3 m_localScale{1, 1, 1};
};

}  // namespace engine
