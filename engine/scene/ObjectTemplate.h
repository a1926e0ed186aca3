#pragma once
// An object template: a tree of scene objects described in JSON, checked
// once and instantiated any number of times.
//
//   { "name": "Launch", "active": true, "layer": 5,
//     "transform": { "position": [0, 1, 0], "rotation": [0, 0, 90], "scale": [1, 1, 1] },
//     "components": [ { "type": "MainAppLaunchController", "enabled": true,
//                       "fields": { "luaCom": { "ref": "LuaRoot" },
//                                   "bar": { "ref": "Bar", "component": "Image" } } } ],
//     "children": [ { "name": "LuaRoot", "active": false }, { "name": "Bar", ... } ] }
//
// Transforms are local to the parent; rotation is in Euler degrees.
// Field values follow TemplateValues.h; assets are named as
// {"asset": "name"} and found by the AssetResolver given to Parse, and the
// template holds them until it is gone.
// Components are registered types (TypeRegistry) and their fields must allow
// Access::Template. A reference names another object of the same template:
// a plain name finds the one object of that name (root included), a path
// ("Panel/Button") goes down from the root. With "component" it refers to
// that component of the object; without, a component field takes the first
// component of the object that fits it.
//
// Parsing checks everything (JSON syntax, nesting depth, duplicate keys,
// types, fields, values, references) before anything is created; a failure names the problem and
// the object path where it is, and creation never starts. Instantiation
// builds the whole tree inactive, sets the fields, then activates it, so
// Awake runs with every field and reference already set, and components of
// objects that stay inactive get Awake only when they are activated.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "engine/scene/TemplateValues.h"

namespace engine {

class SceneObject;

class ObjectTemplate {
public:
    // Nothing (and `error` set) when the text is not a valid template.
    static std::optional<ObjectTemplate> Parse(std::string_view jsonText, std::string& error,
                                               const AssetResolver& assets = {});
    static std::optional<ObjectTemplate> FromJson(const nlohmann::json& root, std::string& error,
                                                  const AssetResolver& assets = {});

    // Name of the root object.
    const std::string& Name() const;

    // Creates the objects in the active scene, or as the last child of
    // `parent` (keeping the template's local transform values).
    SceneObject& Instantiate(SceneObject* parent = nullptr) const;

    // Parse and instantiate in one go: nullptr (with the error logged and
    // copied to `error` when given) when the template is not valid.
    static SceneObject* Instantiate(std::string_view jsonText, SceneObject* parent = nullptr,
                                    std::string* error = nullptr, const AssetResolver& assets = {});

    struct Node;
    struct Plan;

private:
    explicit ObjectTemplate(std::shared_ptr<const Plan> plan) : m_plan(std::move(plan)) {}
    std::shared_ptr<const Plan> m_plan;
};

}  // namespace engine
