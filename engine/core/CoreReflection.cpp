// The reflection of the core classes that every other class builds on.

#include "engine/core/Reflector.h"

namespace engine::detail {
namespace {

void ReflectObject(Reflector<Object>& r) {
    r.Property("name", &Object::Name, &Object::SetName, Access::Script)
        .Property("instanceID", &Object::GetInstanceID, Access::ScriptRead)
        .Method("GetInstanceID", &Object::GetInstanceID);
}

void ReflectSceneObject(Reflector<SceneObject>& r) {
    r.Property("activeSelf", &SceneObject::ActiveSelf, Access::ScriptRead)
        .Property("activeInHierarchy", &SceneObject::ActiveInHierarchy, Access::ScriptRead)
        .Property("layer", &SceneObject::Layer, &SceneObject::SetLayer, Access::Script)
        .Property("transform", &SceneObject::GetTransform, Access::ScriptRead)
        .Method("SetActive", &SceneObject::SetActive)
        .Method("Find", &SceneObject::Find)
        .Method("SendMessage", &SceneObject::SendMessage)
        .Method("BroadcastMessage", &SceneObject::BroadcastMessage);
}

void ReflectComponent(Reflector<Component>& r) {
    r.Property("gameObject", &Component::GetSceneObject, Access::ScriptRead)
        .Property("transform", &Component::GetTransform, Access::ScriptRead)
        .Method("IsActiveAndEnabled", &Component::IsActiveAndEnabled);
}

void ReflectBehaviour(Reflector<Behaviour>& r) {
    r.Property("enabled", &Behaviour::Enabled, &Behaviour::SetEnabled, Access::All);
}

void ReflectTransform(Reflector<Transform>& r) {
    r.Property("localPosition", &Transform::LocalPosition, &Transform::SetLocalPosition, Access::Script)
        .Property("localEulerAngles", &Transform::LocalEulerAngles, &Transform::SetLocalEulerAngles, Access::Script)
        .Property("localScale", &Transform::LocalScale, &Transform::SetLocalScale, Access::Script)
        .Property("position", &Transform::Position, &Transform::SetPosition, Access::Script)
        .Property("eulerAngles", &Transform::EulerAngles, &Transform::SetEulerAngles, Access::Script)
        .Property("lossyScale", &Transform::LossyScale, Access::ScriptRead)
        .Property("childCount", &Transform::ChildCount, Access::ScriptRead)
        .Method("Translate", &Transform::Translate)
        .Method("Translate", [](Transform& t, Vector3 delta) { t.Translate(delta); })
        .Method("Rotate", &Transform::Rotate)
        .Method("Rotate", [](Transform& t, Vector3 eulerDegrees) { t.Rotate(eulerDegrees); })
        .Method("TransformPoint", &Transform::TransformPoint)
        .Method("InverseTransformPoint", &Transform::InverseTransformPoint)
        .Method("GetChild", &Transform::GetChild)
        .Method("Find", &Transform::Find)
        .Method("SetAsFirstSibling", &Transform::SetAsFirstSibling)
        .Method("SetAsLastSibling", &Transform::SetAsLastSibling)
        .Method("GetSiblingIndex", &Transform::GetSiblingIndex)
        .Method("SetSiblingIndex", &Transform::SetSiblingIndex);
}

}  // namespace

void RegisterCoreTypes() {
    TypeRegistry::Register<Object>("Object", &ReflectObject);
    TypeRegistry::Register<SceneObject>("SceneObject", &ReflectSceneObject);
    TypeRegistry::Register<Component>("Component", &ReflectComponent);
    TypeRegistry::Register<Behaviour>("Behaviour", &ReflectBehaviour);
    TypeRegistry::Register<Transform>("Transform", &ReflectTransform);
    TypeRegistry::Register<Asset>("Asset");
    TypeRegistry::RegisterEnum<Space>("Space", {{"Self", Space::Self}, {"World", Space::World}});
}

}  // namespace engine::detail
