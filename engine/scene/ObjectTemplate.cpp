#include "engine/scene/ObjectTemplate.h"

#include <map>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/core/Behaviour.h"
#include "engine/core/Reflector.h"
#include "engine/core/SceneObject.h"
#include "engine/core/Transform.h"
#include "engine/log/Log.h"
#include "engine/scene/SceneManager.h"

namespace engine {

using nlohmann::json;

namespace {

constexpr int kMaxLayer = 31;
// Parsing recurses once per level; a crafted template nested thousands of
// levels deep would otherwise overflow the stack.
constexpr std::size_t kMaxDepth = 256;
// Refers to the object's Transform rather than to one of its listed components.
constexpr int kTransformSlot = -1;
constexpr int kObjectSlot = -2;

struct ComponentEntry {
    const TypeInfo* type = nullptr;
    std::optional<bool> enabled;
    std::vector<std::pair<const FieldInfo*, json>> fields;
};

const TypeInfo& TransformType() {
    static const TypeInfo& info = TypeRegistry::Register<Transform>("Transform");
    return info;
}

// Where a check failed: "Launch/LuaRoot: component LuaBehaviour: field luaPath: ..."
struct Failure {
    std::string message;
};

}  // namespace

struct ObjectTemplate::Node {
    std::string name;
    std::string path;  // from the root, root name included, for messages
    bool active = true;
    int layer = 0;
    std::optional<Vector3> position;
    std::optional<Vector3> rotation;
    std::optional<Vector3> scale;
    std::vector<ComponentEntry> components;
    std::vector<Node> children;
};

namespace {

using Node = ObjectTemplate::Node;

[[noreturn]] void Throw(const std::string& where, const std::string& what) {
    throw Failure{where.empty() ? what : where + ": " + what};
}

std::string Quote(std::string_view text) { return "\"" + std::string(text) + "\""; }

Vector3 ReadVector3(const json& j, const std::string& where, const char* key) {
    FieldValue value;
    std::string error;
    if (!FieldValueFromJson(FieldType(FieldKind::Vector3), j, nullptr, value, error)) {
        Throw(where, std::string("transform ") + key + ": " + error);
    }
    return *value.Get<Vector3>();
}

void ParseTransform(const json& j, Node& node) {
    if (!j.is_object()) Throw(node.path, "\"transform\" must be an object");
    for (const auto& [key, value] : j.items()) {
        if (key == "position") node.position = ReadVector3(value, node.path, "position");
        else if (key == "rotation") node.rotation = ReadVector3(value, node.path, "rotation");
        else if (key == "scale") node.scale = ReadVector3(value, node.path, "scale");
        else Throw(node.path, "unknown transform key " + Quote(key) + " (position, rotation, scale)");
    }
}

ComponentEntry ParseComponent(const json& j, const Node& node, std::size_t index) {
    const std::string where = node.path + ": component " + std::to_string(index);
    if (!j.is_object()) Throw(where, "must be an object with \"type\"");
    const auto typeIt = j.find("type");
    if (typeIt == j.end() || !typeIt->is_string()) Throw(where, "needs a \"type\" text");
    const std::string typeName = typeIt->get<std::string>();
    const std::string at = node.path + ": component " + Quote(typeName);

    ComponentEntry planned;
    planned.type = TypeRegistry::Find(typeName);
    if (!planned.type) Throw(node.path, "unknown component type " + Quote(typeName));
    if (planned.type == &TransformType()) Throw(at, "the Transform is given with the \"transform\" key");
    if (!planned.type->CanAdd()) Throw(at, "this type cannot be created by a template");

    for (const auto& [key, value] : j.items()) {
        if (key == "type") continue;
        if (key == "enabled") {
            if (!value.is_boolean()) Throw(at, "\"enabled\" must be true or false");
            if (!planned.type->IsBehaviour()) Throw(at, "has no enabled flag");
            planned.enabled = value.get<bool>();
        } else if (key == "fields") {
            if (!value.is_object()) Throw(at, "\"fields\" must be an object");
            for (const auto& [fieldName, fieldValue] : value.items()) {
                const FieldInfo* field = planned.type->FindField(fieldName);
                if (!field) Throw(at, "unknown field " + Quote(fieldName));
                if (!HasAccess(field->access, Access::Template)) {
                    Throw(at, "field " + Quote(fieldName) + " cannot be set by a template");
                }
                planned.fields.emplace_back(field, fieldValue);
            }
        } else {
            Throw(at, "unknown key " + Quote(key) + " (type, enabled, fields)");
        }
    }
    return planned;
}

Node ParseNode(const json& j, const std::string& parentPath, std::size_t index, std::size_t depth) {
    const std::string where = parentPath.empty() ? std::string("root") : parentPath + ": child " + std::to_string(index);
    if (!j.is_object()) Throw(where, "an object must be a JSON object");
    if (depth > kMaxDepth) Throw(where, "objects are nested more than " + std::to_string(kMaxDepth) + " levels deep");
    const auto nameIt = j.find("name");
    if (nameIt == j.end() || !nameIt->is_string() || nameIt->get_ref<const std::string&>().empty()) {
        Throw(where, "needs a non-empty \"name\"");
    }
    Node node;
    node.name = nameIt->get<std::string>();
    if (node.name.find('/') != std::string::npos) Throw(where, "name " + Quote(node.name) + " contains '/'");
    node.path = parentPath.empty() ? node.name : parentPath + "/" + node.name;

    for (const auto& [key, value] : j.items()) {
        if (key == "name") continue;
        if (key == "active") {
            if (!value.is_boolean()) Throw(node.path, "\"active\" must be true or false");
            node.active = value.get<bool>();
        } else if (key == "layer") {
            if (!value.is_number_integer() || value.get<std::int64_t>() < 0 || value.get<std::int64_t>() > kMaxLayer) {
                Throw(node.path, "\"layer\" must be an integer from 0 to " + std::to_string(kMaxLayer));
            }
            node.layer = value.get<int>();
        } else if (key == "transform") {
            ParseTransform(value, node);
        } else if (key == "components") {
            if (!value.is_array()) Throw(node.path, "\"components\" must be an array");
            bool hasTransformType = false;
            for (std::size_t i = 0; i < value.size(); ++i) {
                node.components.push_back(ParseComponent(value[i], node, i));
                if (node.components.back().type->IsTransform()) {
                    if (hasTransformType) Throw(node.path, "more than one Transform component");
                    hasTransformType = true;
                }
            }
        } else if (key == "children") {
            if (!value.is_array()) Throw(node.path, "\"children\" must be an array");
            for (std::size_t i = 0; i < value.size(); ++i)
                node.children.push_back(ParseNode(value[i], node.path, i, depth + 1));
        } else {
            Throw(node.path, "unknown key " + Quote(key) + " (name, active, layer, transform, components, children)");
        }
    }
    return node;
}

void CollectByName(const Node& node, std::string_view name, std::vector<const Node*>& out) {
    if (node.name == name) out.push_back(&node);
    for (const Node& child : node.children) CollectByName(child, name, out);
}

const Node* FindByPath(const Node& root, std::string_view path) {
    const Node* current = &root;
    std::size_t start = 0;
    while (start <= path.size()) {
        const std::size_t end = std::min(path.find('/', start), path.size());
        const std::string_view segment = path.substr(start, end - start);
        const Node* next = nullptr;
        for (const Node& child : current->children) {
            if (child.name == segment) {
                next = &child;
                break;
            }
        }
        if (!next) return nullptr;
        current = next;
        start = end + 1;
    }
    return current;
}

struct Target {
    const Node* node = nullptr;
    int slot = kObjectSlot;  // kObjectSlot, kTransformSlot or a component index
};

// Finds what a {"ref": ..., "component": ...} names; false with a reason.
bool ResolveRef(const Node& root, const json& ref, const FieldType& type, Target& target, std::string& error) {
    for (const auto& [key, value] : ref.items()) {
        if (key != "ref" && key != "component") {
            error = "unknown reference key " + Quote(key) + " (ref, component)";
            return false;
        }
    }
    const json& refName = ref.at("ref");
    if (!refName.is_string() || refName.get_ref<const std::string&>().empty()) {
        error = "\"ref\" must be a non-empty text";
        return false;
    }
    const std::string& name = refName.get_ref<const std::string&>();
    if (name.find('/') == std::string::npos) {
        std::vector<const Node*> found;
        CollectByName(root, name, found);
        if (found.empty()) {
            error = "no object named " + Quote(name) + " in the template";
            return false;
        }
        if (found.size() > 1) {
            error = "reference " + Quote(name) + " is ambiguous (" + found[0]->path + ", " + found[1]->path +
                    "); use a path";
            return false;
        }
        target.node = found.front();
    } else {
        target.node = FindByPath(root, name);
        // The path may also start with the root's own name.
        const std::string rootPrefix = root.name + "/";
        if (!target.node && name.rfind(rootPrefix, 0) == 0) {
            target.node = FindByPath(root, std::string_view(name).substr(rootPrefix.size()));
        }
        if (!target.node) {
            error = "no object at path " + Quote(name) + " in the template";
            return false;
        }
    }

    const auto componentIt = ref.find("component");
    if (type.kind == FieldKind::ObjectRef) {
        if (componentIt != ref.end()) {
            error = "the field holds an object, not a component; drop \"component\"";
            return false;
        }
        target.slot = kObjectSlot;
        return true;
    }

    if (componentIt != ref.end()) {
        if (!componentIt->is_string()) {
            error = "\"component\" must be a text";
            return false;
        }
        const std::string& componentName = componentIt->get_ref<const std::string&>();
        const TypeInfo* wanted = TypeRegistry::Find(componentName);
        if (!wanted) {
            error = "unknown component type " + Quote(componentName);
            return false;
        }
        if (!type.acceptsComponent(*wanted)) {
            error = "the field holds " + type.Describe() + "; " + componentName + " does not fit";
            return false;
        }
        if (wanted == &TransformType()) {
            target.slot = kTransformSlot;
            return true;
        }
        for (std::size_t i = 0; i < target.node->components.size(); ++i) {
            if (target.node->components[i].type == wanted) {
                target.slot = static_cast<int>(i);
                return true;
            }
        }
        error = "object " + target.node->path + " has no component " + Quote(componentName);
        return false;
    }

    for (std::size_t i = 0; i < target.node->components.size(); ++i) {
        if (type.acceptsComponent(*target.node->components[i].type)) {
            target.slot = static_cast<int>(i);
            return true;
        }
    }
    if (type.acceptsComponent(TransformType())) {
        target.slot = kTransformSlot;
        return true;
    }
    error = "object " + target.node->path + " has no component that fits " + type.Describe();
    return false;
}

void CheckFields(const Node& root, const Node& node) {
    for (const ComponentEntry& planned : node.components) {
        for (const auto& [field, value] : planned.fields) {
            FieldValue converted;
            std::string error;
            const JsonRefResolver check = [&root](const json& ref, const FieldType& type, Object*& out,
                                                  std::string& reason) {
                Target target;
                out = nullptr;
                return ResolveRef(root, ref, type, target, reason);
            };
            if (!FieldValueFromJson(field->type, value, check, converted, error)) {
                Throw(node.path, "component " + Quote(planned.type->Name()) + ": field " + Quote(field->name) + ": " +
                                     error);
            }
        }
    }
    for (const Node& child : node.children) CheckFields(root, child);
}

struct Created {
    SceneObject* object = nullptr;
    std::vector<Component*> components;
};

void Build(const Node& node, SceneObject& object, bool isRoot, std::map<const Node*, Created>& created) {
    object.SetLayer(node.layer);
    // The root stays inactive until the whole tree is ready.
    if (!isRoot && !node.active) object.SetActive(false);
    Transform& transform = object.GetTransform();
    if (node.position) transform.SetLocalPosition(*node.position);
    if (node.rotation) transform.SetLocalEulerAngles(*node.rotation);
    if (node.scale) transform.SetLocalScale(*node.scale);

    Created& entry = created[&node];
    entry.object = &object;
    for (const ComponentEntry& planned : node.components) {
        Component& component = planned.type->AddTo(object);
        if (planned.enabled) {
            if (auto* behaviour = dynamic_cast<Behaviour*>(&component)) behaviour->SetEnabled(*planned.enabled);
        }
        entry.components.push_back(&component);
    }
    for (const Node& child : node.children) Build(child, object.CreateChild(child.name), false, created);
}

void ApplyFields(const Node& root, const Node& node, const std::map<const Node*, Created>& created) {
    const Created& entry = created.at(&node);
    const JsonRefResolver resolve = [&](const json& ref, const FieldType& type, Object*& out, std::string& error) {
        Target target;
        if (!ResolveRef(root, ref, type, target, error)) return false;
        const Created& to = created.at(target.node);
        if (target.slot == kObjectSlot) out = to.object;
        else if (target.slot == kTransformSlot) out = &to.object->GetTransform();
        else out = to.components[static_cast<std::size_t>(target.slot)];
        return true;
    };
    for (std::size_t i = 0; i < node.components.size(); ++i) {
        const ComponentEntry& planned = node.components[i];
        Component* component = entry.components[i];
        // A component may already be gone (a duplicate singleton removes itself).
        if (!component->IsAlive()) continue;
        for (const auto& [field, value] : planned.fields) {
            FieldValue converted;
            std::string error;
            if (!FieldValueFromJson(field->type, value, resolve, converted, error) ||
                !planned.type->SetField(*component, *field, converted, error)) {
                // Checked at parse time; reaching this is a bug worth seeing.
                Log::Error("[ObjectTemplate] " + node.path + ": field " + field->name + ": " + error);
            }
        }
    }
    for (const Node& child : node.children) ApplyFields(root, child, created);
}

}  // namespace

std::optional<ObjectTemplate> ObjectTemplate::Parse(std::string_view jsonText, std::string& error) {
    json root;
    try {
        root = json::parse(jsonText);
    } catch (const json::exception& e) {
        // Not only syntax errors: a number beyond double range is out_of_range.
        error = std::string("malformed JSON: ") + e.what();
        return std::nullopt;
    }
    return FromJson(root, error);
}

std::optional<ObjectTemplate> ObjectTemplate::FromJson(const json& root, std::string& error) {
    TransformType();  // references to "Transform" need it registered
    try {
        auto node = std::make_shared<Node>(ParseNode(root, "", 0, 0));
        CheckFields(*node, *node);
        return ObjectTemplate(std::move(node));
    } catch (const Failure& failure) {
        error = failure.message;
    } catch (const json::exception& e) {
        error = std::string("invalid template: ") + e.what();
    }
    return std::nullopt;
}

const std::string& ObjectTemplate::Name() const { return m_root->name; }

SceneObject& ObjectTemplate::Instantiate(SceneObject* parent) const {
    SceneObject& root = CreateSceneObject(m_root->name, parent);
    root.SetActive(false);
    std::map<const Node*, Created> created;
    Build(*m_root, root, true, created);
    ApplyFields(*m_root, *m_root, created);
    // Awake and OnEnable run now, with every field set.
    if (m_root->active) root.SetActive(true);
    return root;
}

SceneObject* ObjectTemplate::Instantiate(std::string_view jsonText, SceneObject* parent, std::string* error) {
    std::string reason;
    const auto parsed = Parse(jsonText, reason);
    if (!parsed) {
        Log::Error("[ObjectTemplate] " + reason);
        if (error) *error = reason;
        return nullptr;
    }
    return &parsed->Instantiate(parent);
}

}  // namespace engine
