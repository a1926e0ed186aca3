/*
 * Turns a JSON description of an object tree into a checked plan and creates scene objects from
 * that plan. ParseNode first builds the whole Node tree; only then does ConvertFields turn the
 * field JSON into values, because a reference may name an object further on in the tree.
 * References are kept as indices into the plan's targets, and a node's index leads to its objects
 * in the table of one instance. Instantiating takes two passes: Build creates objects and
 * components, ApplyFields sets the fields, and the root is activated last. Failures are thrown up
 * to FromJson.
 */
#include "engine/scene/ObjectTemplate.h"

#include <map>
#include <unordered_set>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/core/Behaviour.h"
#include "engine/core/Reflector.h"
#include "engine/core/SceneObject.h"
#include "engine/core/Transform.h"
#include "engine/log/Log.h"
#include "engine/log/ModuleLog.h"
#include "engine/scene/SceneManager.h"
#include "engine/scene/TemplateValues.h"

namespace engine {

using nlohmann::json;

namespace {

constexpr int kMaxLayer = 31;
// Parsing recurses once per level; a crafted template nested thousands of
// levels deep would otherwise overflow the stack. The JSON document as a
// whole is held to this depth while it is parsed, before a deep value exists.
constexpr int kMaxJsonDepth = 64;
// Limits object nesting separately, because FromJson also accepts a document that did not go
// through ParseDocument. In parsed text each child level costs two JSON levels, the "children"
// array and the object in it, so there the document limit is reached first.
constexpr std::size_t kMaxDepth = kMaxJsonDepth;
// Refers to the object's Transform rather than to one of its listed components.
constexpr int kTransformSlot = -1;
// Refers to the scene object itself. Both special slots are negative, so they cannot collide with
// a component index, which starts at 0.
constexpr int kObjectSlot = -2;

struct PlannedField {
    const FieldInfo* field = nullptr;
    // Points into the caller's document, which must therefore outlive parsing; ConvertFields
    // clears it.
    const json* source = nullptr;  // while parsing only
    // For a field that holds objects this carries indices into the plan's targets, not objects, so
    // one plan can serve many instances.
    Value value;
    bool holdsObjects = false;
};

struct ComponentEntry {
    const TypeInfo* type = nullptr;
    // Unset when the template does not mention it; the component then keeps the state it was
    // created with.
    std::optional<bool> enabled;
    std::vector<PlannedField> fields;
};

// The lookup result is dereferenced unchecked, so Transform has to be registered before a template
// is parsed.
const TypeInfo& TransformType() { return *TypeRegistry::Find<Transform>(); }

// Where a check failed: "Launch/LuaRoot: component LuaBehaviour: field luaPath: ..."
struct Failure {
    std::string message;
};

}  // namespace

struct ObjectTemplate::Node {
    std::string name;
    // Slot of this node in the Created table. Numbers are handed out parent first: the root is 0,
    // its first child 1, that child's own child 2, the root's second child 3.
    std::size_t index = 0;  // in creation order
    std::string path;  // from the root, root name included, for messages
    bool active = true;
    int layer = 0;
    // An unset transform part is not touched in Build, so the new object keeps its own starting
    // value.
    std::optional<Vector3> position;
    std::optional<Vector3> rotation;
    std::optional<Vector3> scale;
    std::vector<ComponentEntry> components;
    std::vector<Node> children;
};

namespace {

using Node = ObjectTemplate::Node;

// Leaves the whole parsing recursion at once; FromJson catches the Failure and hands its message
// to the caller.
[[noreturn]] void Throw(const std::string& where, const std::string& what) {
    throw Failure{where.empty() ? what : where + ": " + what};
}

std::string Quote(std::string_view text) { return "\"" + std::string(text) + "\""; }

// Uses the same conversion as component fields, with empty resolvers, since a vector has no
// reference or asset to look up.
Vector3 ReadVector3(const json& j, const std::string& where, const char* key) {
    Value value;
    std::string error;
    if (!ValueFromJson(TypeDesc(TypeKind::Vector3), j, {}, value, error)) {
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

// Checks the type and the field names but only notes where each field's JSON is. The values wait
// for ConvertFields, as the objects they refer to may not be parsed yet.
ComponentEntry ParseComponent(const json& j, const Node& node, std::size_t index) {
    const std::string where = node.path + ": component " + std::to_string(index);
    if (!j.is_object()) Throw(where, "must be an object with \"type\"");
    const auto typeIt = j.find("type");
    if (typeIt == j.end() || !typeIt->is_string()) Throw(where, "needs a \"type\" text");
    const std::string typeName = typeIt->get<std::string>();
    // Messages name the component by its position until the type is known, and by its type from
    // here on.
    const std::string at = node.path + ": component " + Quote(typeName);

    ComponentEntry planned;
    planned.type = TypeRegistry::Find(typeName);
    if (!planned.type) Throw(node.path, "unknown component type " + Quote(typeName));
    // Each scene object already has a Transform, and ResolveRef relies on a plain one never being
    // in the component list: it gives it kTransformSlot instead.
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
                // Both conditions are checked now so that a field closed to templates fails the
                // parse and not a later instantiation.
                if (!HasAccess(field->access, Access::Template) || !field->CanWrite()) {
                    Throw(at, "field " + Quote(fieldName) + " cannot be set by a template");
                }
                PlannedField entry;
                entry.field = field;
                // The address is that of the element inside the document, not of a loop copy, so
                // it stays valid after the loop.
                entry.source = &fieldValue;
                planned.fields.push_back(std::move(entry));
            }
        } else {
            Throw(at, "unknown key " + Quote(key) + " (type, enabled, fields)");
        }
    }
    return planned;
}

// Parses one object and, by recursion, its children. The root comes with depth 0 and an empty
// parent path; count is shared by the whole tree and ends as the number of nodes.
Node ParseNode(const json& j, const std::string& parentPath, std::size_t index, std::size_t depth,
               std::size_t& count) {
    const std::string where = parentPath.empty() ? std::string("root") : parentPath + ": child " + std::to_string(index);
    if (!j.is_object()) Throw(where, "an object must be a JSON object");
    if (depth > kMaxDepth) Throw(where, "objects are nested more than " + std::to_string(kMaxDepth) + " levels deep");
    // The name is read ahead of the other keys because messages, components and children need
    // node.path, and the loop below meets keys in the document's own order, where "children" can
    // come before "name".
    const auto nameIt = j.find("name");
    if (nameIt == j.end() || !nameIt->is_string() || nameIt->get_ref<const std::string&>().empty()) {
        Throw(where, "needs a non-empty \"name\"");
    }
    Node node;
    // Taken before the children are parsed, so a parent's index is lower than those of its
    // descendants.
    node.index = count++;
    node.name = nameIt->get<std::string>();
    // The slash separates path segments in references, so a name containing one could not be told
    // from a path.
    if (node.name.find('/') != std::string::npos) Throw(where, "name " + Quote(node.name) + " contains '/'");
    node.path = parentPath.empty() ? node.name : parentPath + "/" + node.name;

    for (const auto& [key, value] : j.items()) {
        if (key == "name") continue;
        if (key == "active") {
            if (!value.is_boolean()) Throw(node.path, "\"active\" must be true or false");
            node.active = value.get<bool>();
        } else if (key == "layer") {
            // A number written as 5.0 is a float to the parser and is refused. An unsigned value
            // too big for int64 turns negative in the conversion and fails the first range test.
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
                // ParseComponent has already turned away the plain Transform, so this counts other
                // types that report themselves as transforms: one is accepted, a second is an
                // error.
                if (node.components.back().type->IsTransform()) {
                    if (hasTransformType) Throw(node.path, "more than one Transform component");
                    hasTransformType = true;
                }
            }
        } else if (key == "children") {
            if (!value.is_array()) Throw(node.path, "\"children\" must be an array");
            for (std::size_t i = 0; i < value.size(); ++i)
                node.children.push_back(ParseNode(value[i], node.path, i, depth + 1, count));
        } else {
            Throw(node.path, "unknown key " + Quote(key) + " (name, active, layer, transform, components, children)");
        }
    }
    // Nodes are still moved into their parent's vector after this, so no pointer to a Node may be
    // kept until the whole tree is parsed.
    return node;
}

// Gathers every match, the starting node included, so that the caller can tell a unique name from
// an ambiguous one.
void CollectByName(const Node& node, std::string_view name, std::vector<const Node*>& out) {
    if (node.name == name) out.push_back(&node);
    for (const Node& child : node.children) CollectByName(child, name, out);
}

// Walks down one child per segment, starting below the root. For "Panel/Button" the first segment
// ends at 5, the second runs from 6 to 12, and start becomes 13, past the size, which ends the
// loop. An empty segment, as in "Panel/", matches nothing because names are never empty. Among
// siblings of the same name the first is taken.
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
bool ResolveRef(const Node& root, const json& ref, const TypeDesc& type, Target& target, std::string& error) {
    // Works in two steps: first the object is found by name or path, then the slot in it is chosen
    // from the field's type and the optional "component". Unknown keys are refused first, so a
    // misspelt "component" does not silently change the choice.
    for (const auto& [key, value] : ref.items()) {
        if (key != "ref" && key != "component") {
            error = "unknown reference key " + Quote(key) + " (ref, component)";
            return false;
        }
    }
    const TypeInfo* wanted = type.Info();
    if (!wanted) {
        error = type.Describe() + " names a type that is not registered";
        return false;
    }
    const json& refName = ref.at("ref");
    if (!refName.is_string() || refName.get_ref<const std::string&>().empty()) {
        error = "\"ref\" must be a non-empty text";
        return false;
    }
    const std::string& name = refName.get_ref<const std::string&>();
    // Without a slash the whole tree is searched and the name must occur once; with one, the path
    // is followed and uniqueness is not asked for.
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
        // Tried second, so a child named like the root wins. With root "Launch", the path
        // "Launch/Bar" finds no child "Launch", loses its prefix and is looked up as "Bar".
        if (!target.node && name.rfind(rootPrefix, 0) == 0) {
            target.node = FindByPath(root, std::string_view(name).substr(rootPrefix.size()));
        }
        if (!target.node) {
            error = "no object at path " + Quote(name) + " in the template";
            return false;
        }
    }

    // A field that can hold the scene object itself (Ref<SceneObject>,
    // Ref<Object>) refers to it unless a component is named.
    const bool takesObject = TypeRegistry::Find<SceneObject>()->IsA(*wanted);
    const auto componentIt = ref.find("component");
    // A field that accepts scene objects never falls through to the search for a fitting
    // component; it gets a component only when one is named.
    if (componentIt == ref.end() && takesObject) {
        target.slot = kObjectSlot;
        return true;
    }
    if (!takesObject && !wanted->IsComponent() && wanted != TypeRegistry::Find<Object>()) {
        error = "the field holds " + type.Describe() + ", which a template cannot refer to";
        return false;
    }

    if (componentIt != ref.end()) {
        if (wanted == TypeRegistry::Find<SceneObject>()) {
            error = "the field holds an object, not a component; drop \"component\"";
            return false;
        }
        if (!componentIt->is_string()) {
            error = "\"component\" must be a text";
            return false;
        }
        const std::string& componentName = componentIt->get_ref<const std::string&>();
        const TypeInfo* named = TypeRegistry::Find(componentName);
        if (!named || !named->IsComponent()) {
            error = "unknown component type " + Quote(componentName);
            return false;
        }
        // The named type must be the field's type or derive from it, otherwise the object could
        // not be stored in the field.
        if (!named->IsA(*wanted)) {
            error = "the field holds " + type.Describe() + "; " + componentName + " does not fit";
            return false;
        }
        // The plain Transform is not in the component list, so it is answered before the search
        // below.
        if (named == &TransformType()) {
            target.slot = kTransformSlot;
            return true;
        }
        for (std::size_t i = 0; i < target.node->components.size(); ++i) {
            // Compares exact types: naming a base type does not find a component derived from it.
            // Of two components of the same type the first listed is taken.
            if (target.node->components[i].type == named) {
                target.slot = static_cast<int>(i);
                return true;
            }
        }
        error = "object " + target.node->path + " has no component " + Quote(componentName);
        return false;
    }

    // With no component named, derived types count too, and the listed order decides.
    for (std::size_t i = 0; i < target.node->components.size(); ++i) {
        if (target.node->components[i].type->IsA(*wanted)) {
            target.slot = static_cast<int>(i);
            return true;
        }
    }
    // The Transform is the last resort: a field of a more general type gets a listed component if
    // one fits.
    if (TransformType().IsA(*wanted)) {
        target.slot = kTransformSlot;
        return true;
    }
    error = "object " + target.node->path + " has no component that fits " + type.Describe();
    return false;
}

// Converts every field's JSON to its value, resolving references to
// indices into `targets`.
void ConvertFields(const Node& root, Node& node, std::vector<Target>& targets, const AssetResolver& assets) {
    TemplateRefs refs;
    refs.asset = assets;
    // Adds one target per reference, so the first in the tree gets index 0 and the next 1, even
    // when both name the same object.
    refs.object = [&](const json& ref, const TypeDesc& type, std::int64_t& index, std::string& reason) {
        Target target;
        if (!ResolveRef(root, ref, type, target, reason)) return false;
        index = static_cast<std::int64_t>(targets.size());
        // The target keeps the address of a Node, which is sound only because the tree is complete
        // and stays in place inside the plan from now on.
        targets.push_back(target);
        return true;
    };
    for (ComponentEntry& planned : node.components) {
        for (PlannedField& entry : planned.fields) {
            std::string error;
            if (!ValueFromJson(entry.field->type, *entry.source, refs, entry.value, error)) {
                Throw(node.path, "component " + Quote(planned.type->Name()) + ": field " + Quote(entry.field->name) +
                                     ": " + error);
            }
            entry.source = nullptr;  // the JSON is not kept
            // Worked out once here so that ApplyFields can pass plain values on without copying
            // them.
            entry.holdsObjects = HoldsObjects(entry.field->type);
        }
    }
    for (Node& child : node.children) ConvertFields(root, child, targets, assets);
}

// What one instantiation made for one node. The components stand in the same order as in the node,
// so a target's slot indexes them directly.
struct Created {
    SceneObject* object = nullptr;
    std::vector<Component*> components;
};

// First pass: creates the tree, parents before children, and records what was made. Fields wait
// for ApplyFields because an object they refer to may not exist yet.
void Build(const Node& node, SceneObject& object, bool isRoot, std::vector<Created>& created) {
    object.SetLayer(node.layer);
    // The root stays inactive until the whole tree is ready.
    if (!isRoot && !node.active) object.SetActive(false);
    Transform& transform = object.GetTransform();
    if (node.position) transform.SetLocalPosition(*node.position);
    if (node.rotation) transform.SetLocalEulerAngles(*node.rotation);
    if (node.scale) transform.SetLocalScale(*node.scale);

    // The reference stays valid through the recursion because the table was given its full size
    // beforehand and does not grow.
    Created& entry = created[node.index];
    entry.object = &object;
    for (const ComponentEntry& planned : node.components) {
        Component& component = planned.type->AddTo(object);
        // Set before the tree is activated, so a component the template disables is already
        // disabled at that moment.
        if (planned.enabled) {
            if (auto* behaviour = dynamic_cast<Behaviour*>(&component)) behaviour->SetEnabled(*planned.enabled);
        }
        // Must happen for each planned component without exception, or the slots of later
        // references would shift.
        entry.components.push_back(&component);
    }
    for (const Node& child : node.children) Build(child, object.CreateChild(child.name), false, created);
}

// Second pass: by now every object and component of the instance exists, so references can point
// forwards, backwards or to the object itself.
void ApplyFields(const Node& node, const std::vector<Target>& targets, const std::vector<Created>& created) {
    const Created& entry = created[node.index];
    // Translates a plan index into an object of this instance. A target whose node has index 2 and
    // whose slot is 0 gives created[2].components[0]; the negative slots give the object or its
    // Transform.
    const auto objectAt = [&](std::int64_t index) -> Object* {
        const Target& target = targets[static_cast<std::size_t>(index)];
        const Created& to = created[target.node->index];
        if (target.slot == kObjectSlot) return to.object;
        if (target.slot == kTransformSlot) return &to.object->GetTransform();
        return to.components[static_cast<std::size_t>(target.slot)];
    };
    for (std::size_t i = 0; i < node.components.size(); ++i) {
        const ComponentEntry& planned = node.components[i];
        Component* component = entry.components[i];
        // A component may already be gone (a duplicate singleton removes itself).
        if (!component->IsAlive()) continue;
        for (const PlannedField& field : planned.fields) {
            std::string error;
            bool set = false;
            if (field.holdsObjects) {
                Value resolved = field.value;  // each instance refers to its own objects
                ResolveObjects(field.field->type, resolved, objectAt);
                set = planned.type->SetField(*component, *field.field, resolved, error);
            } else {
                set = planned.type->SetField(*component, *field.field, field.value, error);
            }
            // Checked at parse time; reaching this is a bug worth seeing.
            if (!set) ModuleLog::Error("template " + node.path + ": field " + field.field->name + ": " + error);
        }
    }
    for (const Node& child : node.children) ApplyFields(child, targets, created);
}

// Refuses documents nested too deep (before the deep part is built) and
// objects that repeat a key, which JSON parsers otherwise settle silently.
struct DocumentRefusal {
    std::string message;
};

// Parses with a callback that sees each container and key as it is met. Depth counts from 0 at the
// outermost container, so 64 nested containers pass and the 65th is refused.
json ParseDocument(std::string_view text) {
    std::vector<std::unordered_set<std::string>> keys;  // one set per open object or array
    return json::parse(text, [&keys](int depth, json::parse_event_t event, json& parsed) {
        switch (event) {
            case json::parse_event_t::object_start:
            case json::parse_event_t::array_start:
                if (depth >= kMaxJsonDepth) {
                    throw DocumentRefusal{"the document is nested more than " + std::to_string(kMaxJsonDepth) +
                                          " levels deep"};
                }
                // Arrays get a set too, though they have no keys, so that each end event removes
                // the set its start event added.
                keys.emplace_back();
                break;
            case json::parse_event_t::object_end:
            case json::parse_event_t::array_end:
                if (!keys.empty()) keys.pop_back();
                break;
            case json::parse_event_t::key:
                // The insertion fails when the innermost open object already had this key, as with
                // the second "a" in {"a": 1, "a": 2}. Separate objects may use the same key, since
                // each has its own set.
                if (!keys.empty() && !keys.back().insert(parsed.get<std::string>()).second) {
                    throw DocumentRefusal{"duplicate key " + Quote(parsed.get<std::string>())};
                }
                break;
            case json::parse_event_t::value: break;
        }
        return true;
    });
}

}  // namespace

// The targets point at nodes inside root, so a Plan must not be copied or moved once they are
// filled. Templates share it through a pointer instead.
struct ObjectTemplate::Plan {
    Node root;
    std::size_t nodeCount = 0;
    std::vector<Target> targets;
};

std::optional<ObjectTemplate> ObjectTemplate::Parse(std::string_view jsonText, std::string& error,
                                                    const AssetResolver& assets) {
    json root;
    try {
        root = ParseDocument(jsonText);
    } catch (const DocumentRefusal& refusal) {
        error = refusal.message;
        return std::nullopt;
    } catch (const json::exception& e) {
        // Not only syntax errors: a number beyond double range is out_of_range.
        error = std::string("malformed JSON: ") + e.what();
        return std::nullopt;
    }
    // The local document lives until this call returns, which is as long as the planned fields
    // need it.
    return FromJson(root, error, assets);
}

std::optional<ObjectTemplate> ObjectTemplate::FromJson(const json& root, std::string& error,
                                                       const AssetResolver& assets) {
    try {
        auto plan = std::make_shared<Plan>();
        plan->root = ParseNode(root, "", 0, 0, plan->nodeCount);
        // Needs the finished tree: it passes the root along so that any node can be searched for
        // while a child's fields are converted.
        ConvertFields(plan->root, plan->root, plan->targets, assets);
        return ObjectTemplate(std::move(plan));
    } catch (const Failure& failure) {
        error = failure.message;
    } catch (const json::exception& e) {
        error = std::string("invalid template: ") + e.what();
    }
    return std::nullopt;
}

const std::string& ObjectTemplate::Name() const { return m_plan->root.name; }

SceneObject& ObjectTemplate::Instantiate(SceneObject* parent) const {
    SceneObject& root = CreateSceneObject(m_plan->root.name, parent);
    // Has to come before Build adds components, since an active root would let them wake up with
    // their fields unset.
    root.SetActive(false);
    // One entry per node, reached by the node's index. The table belongs to this call alone, so
    // instances made from one plan share no objects.
    std::vector<Created> created(m_plan->nodeCount);
    Build(m_plan->root, root, true, created);
    ApplyFields(m_plan->root, m_plan->targets, created);
    // Awake and OnEnable run now, with every field set.
    if (m_plan->root.active) root.SetActive(true);
    return root;
}

SceneObject* ObjectTemplate::Instantiate(std::string_view jsonText, SceneObject* parent, std::string* error,
                                         const AssetResolver& assets) {
    std::string reason;
    const auto parsed = Parse(jsonText, reason, assets);
    if (!parsed) {
        ModuleLog::Error("template: " + reason);
        // Written only on failure; on success the caller's text is left as it was.
        if (error) *error = reason;
        return nullptr;
    }
    return &parsed->Instantiate(parent);
}

}  // namespace engine
