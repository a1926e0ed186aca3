// The reflection of the core classes that every other class builds on.

#include <stdexcept>
#include <string>

#include "engine/core/Reflector.h"

namespace engine::detail {
namespace {

// Destroy is registered twice under one name, with and without a delay. The instance ID has only a
// getter, so scripts can read it but not set it.
void ReflectObject(Reflector<Object>& r) {
    r.Property("name", &Object::Name, &Object::SetName, Access::Script)
        .Property("instanceID", &Object::GetInstanceID, Access::ScriptRead)
        .Method("GetInstanceID", &Object::GetInstanceID)
        .StaticMethod("Destroy", [](Object* object) { Destroy(object); })
        .StaticMethod("Destroy", [](Object* object, float delaySeconds) {
            // The delayed Destroy takes a reference, so null must be caught before the
            // dereference; the call then does nothing.
            if (object) Destroy(*object, delaySeconds);
        })
        .StaticMethod("DestroyImmediate", [](Object* object) { DestroyImmediate(object); });
}

// Scripts name component types by their registered names ("AudioSource",
// "RenderTexturePainterEx"); a name that is no component type is an error.
const TypeInfo& ComponentType(std::string_view name) {
    // Both lookups happen on each call, so Component itself has to be registered first; until
    // RegisterCoreTypes has run, no name is accepted.
    const TypeInfo* type = TypeRegistry::Find(name);
    const TypeInfo* component = TypeRegistry::Find<Component>();
    // Being registered is not enough: "Object" is found, but it is a base of Component and not a
    // kind of it, so it throws just as an unknown name does.
    if (!type || !component || !type->IsA(*component))
        throw std::runtime_error("\"" + std::string(name) + "\" is no component type");
    return *type;
}

// Returns the match with the lowest index, or null. The enabled flag is not looked at, so a
// disabled component can be returned, and a component the registry has no type for is passed over.
Component* FirstOfType(const SceneObject& object, const TypeInfo& type) {
    for (std::size_t i = 0; i < object.ComponentCount(); ++i) {
        Component& c = object.ComponentAt(i);
        const TypeInfo* actual = TypeRegistry::Of(c);
        if (actual && actual->IsA(type)) return &c;
    }
    return nullptr;
}

// Searches depth first: the object itself, then each child's whole subtree before the next child.
// With children A and B, a match on a child of A is returned ahead of one on B itself.
Component* FirstInChildren(const SceneObject& object, const TypeInfo& type, bool includeInactive) {
    // An inactive object ends the search of its branch, descendants included, unless
    // includeInactive is set.
    if (!includeInactive && !object.ActiveInHierarchy()) return nullptr;
    if (Component* c = FirstOfType(object, type)) return c;
    for (std::size_t i = 0; i < object.ChildCount(); ++i)
        if (Component* c = FirstInChildren(object.Child(i), type, includeInactive)) return c;
    return nullptr;
}

void ReflectSceneObject(Reflector<SceneObject>& r) {
    r.Property("activeSelf", &SceneObject::ActiveSelf, Access::ScriptRead)
        .Property("activeInHierarchy", &SceneObject::ActiveInHierarchy, Access::ScriptRead)
        .Property("layer", &SceneObject::Layer, &SceneObject::SetLayer, Access::Script)
        .Property("transform", &SceneObject::GetTransform, Access::ScriptRead)
        .Method("SetActive", &SceneObject::SetActive)
        .Method("Find", &SceneObject::Find)
        .Method("SendMessage", &SceneObject::SendMessage)
        .Method("BroadcastMessage", &SceneObject::BroadcastMessage)
        .Method("AddComponent",
                [](SceneObject& object, std::string_view type) -> Component* {
                    // The name is resolved before the object is touched, so a bad name throws and
                    // leaves the object as it was.
                    const TypeInfo& info = ComponentType(type);
                    if (!info.CanAdd())
                        throw std::runtime_error("\"" + std::string(type) + "\" cannot be added to an object");
                    // AddTo gives a reference, so a script gets a component or an error, never
                    // null. GetComponent differs: a valid type that the object lacks yields null.
                    return &info.AddTo(object);
                })
        .Method("GetComponent",
                [](SceneObject& object, std::string_view type) { return FirstOfType(object, ComponentType(type)); })
        .Method("GetComponentInChildren",
                [](SceneObject& object, std::string_view type) {
                    return FirstInChildren(object, ComponentType(type), false);
                })
        .Method("GetComponentInChildren", [](SceneObject& object, std::string_view type, bool includeInactive) {
            return FirstInChildren(object, ComponentType(type), includeInactive);
        });
}

void ReflectComponent(Reflector<Component>& r) {
    r.Property("gameObject", &Component::GetSceneObject, Access::ScriptRead)
        .Property("transform", &Component::GetTransform, Access::ScriptRead)
        .Method("IsActiveAndEnabled", &Component::IsActiveAndEnabled);
}

void ReflectBehaviour(Reflector<Behaviour>& r) {
    // The flag's accessors are protected in Component and public through Behaviour, so the
    // property belongs to this type and not to ReflectComponent.
    r.Property("enabled", &Behaviour::Enabled, &Behaviour::SetEnabled, Access::All);
}

// Translate and Rotate are each registered twice because a member pointer carries no default
// arguments; the lambdas taking one vector let the C++ defaults apply.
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
        .Method("SetSiblingIndex", &Transform::SetSiblingIndex)
        .Property("parent",
                  [](const Transform& t) -> Transform* {
                      // Parent links are read from the scene objects and turned back into a
                      // Transform; null stands for an object without a parent.
                      SceneObject* parent = t.GetSceneObject().Parent();
                      return parent ? &parent->GetTransform() : nullptr;
                  },
                  [](Transform& t, Transform* parent) {
                      // Null is passed on as a null scene object. Leaving out the second argument
                      // keeps the default of SceneObject::SetParent for worldPositionStays, while
                      // the SetParent script method passes the caller's choice.
                      t.GetSceneObject().SetParent(parent ? &parent->GetSceneObject() : nullptr);
                  },
                  Access::Script)
        .Method("SetParent",
                [](Transform& t, Transform* parent, bool worldPositionStays) {
                    t.GetSceneObject().SetParent(parent ? &parent->GetSceneObject() : nullptr, worldPositionStays);
                });
}

}  // namespace

void RegisterCoreTypes() {
    TypeRegistry::Register<Object>("Object", &ReflectObject);
    TypeRegistry::Register<SceneObject>("SceneObject", &ReflectSceneObject);
    TypeRegistry::Register<Component>("Component", &ReflectComponent);
    TypeRegistry::Register<Behaviour>("Behaviour", &ReflectBehaviour);
    TypeRegistry::Register<Transform>("Transform", &ReflectTransform);
    // No reflect function is given, so this registers the type by name without listing members for
    // it.
    TypeRegistry::Register<Asset>("Asset");
    TypeRegistry::RegisterEnum<Space>("Space", {{"Self", Space::Self}, {"World", Space::World}});
}

}  // namespace engine::detail
