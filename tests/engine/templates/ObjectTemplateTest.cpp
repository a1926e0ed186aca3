/*
 * Parses JSON templates, instantiates them and checks the resulting object trees, field values,
 * references, lifecycle calls and error messages. The component, record and asset classes expose
 * their fields through Reflect, and the fixture registers them under the type names that the JSON
 * uses, which has to happen before a document is parsed. Awake and OnEnable append to one shared
 * call log, cleared before each test, so the order of its entries can be compared. Refused
 * documents are also measured by object count, to show that a failure leaves the scene unchanged.
 */
#include "engine/scene/ObjectTemplate.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/Reflector.h"
#include "engine/log/LogSinks.h"
#include "engine/loop/Engine.h"
#include "engine/scene/SceneManager.h"

namespace {

using namespace engine;

// Entries have the form "Awake Title", a hook followed by its object's name. Comparisons use the
// whole vector, so an extra, missing or reordered call fails a test.
std::vector<std::string> g_calls;

// Brings together the field kinds a template must fill: object and component references, a list of
// references, an integer, a float and a vector.
class Controller : public Behaviour {
public:
    Ref<SceneObject> luaCom;
    Ref<SceneObject> btnBack;
    // The class keyword declares Label here, ahead of its definition further down.
    Ref<class Label> label;
    Ref<Transform> anchor;
    std::vector<Ref<SceneObject>> items;
    std::int32_t count = 0;
    float speed = 0;
    Vector2 size;
    bool sawFieldsInAwake = false;

    // The strings are the keys accepted under "fields" in JSON. Only Access::Template entries can
    // be set there; "scriptOnly" is registered with ScriptRead so that a test can see it refused.
    static void Reflect(Reflector<Controller>& r) {
        r.Field("luaCom", &Controller::luaCom, Access::Template)
            .Field("btnBack", &Controller::btnBack, Access::Template)
            .Field("label", &Controller::label, Access::Template)
            .Field("anchor", &Controller::anchor, Access::Template)
            .Field("items", &Controller::items, Access::Template)
            .Field("count", &Controller::count, Access::Template)
            .Field("speed", &Controller::speed, Access::Template)
            .Field("size", &Controller::size, Access::Template)
            .Field("scriptOnly", &Controller::sawFieldsInAwake, Access::ScriptRead);
    }

protected:
    void Awake() override {
        // Both members start out empty or zero, so this is true only if the template filled them
        // before Awake ran. A document that relies on the flag must therefore set luaCom and a
        // non-zero count.
        sawFieldsInAwake = static_cast<bool>(luaCom) && count != 0;
        g_calls.push_back("Awake " + GetSceneObject().Name());
    }
    void OnEnable() override { g_calls.push_back("OnEnable " + GetSceneObject().Name()); }
};

class Label : public Behaviour {
public:
    std::string text;
    static void Reflect(Reflector<Label>& r) { r.Field("text", &Label::text, Access::Template); }

protected:
    void Awake() override { g_calls.push_back("Awake " + GetSceneObject().Name()); }
    void OnEnable() override { g_calls.push_back("OnEnable " + GetSceneObject().Name()); }
};

// Has no fields of its own. Declaring the base is what lets a template set the inherited "text"
// and lets the component fit a Ref<Label>.
class FancyLabel : public Label {
public:
    static void Reflect(Reflector<FancyLabel>& r) { r.Base<Label>(); }
};

// Registered under a dotted name unlike its C++ name, so templates find it by the registered
// string alone.
class Script : public Behaviour {
public:
    std::string luaPath;
    static void Reflect(Reflector<Script>& r) { r.Field("luaPath", &Script::luaPath, Access::Template); }

protected:
    void Awake() override { g_calls.push_back("Awake " + GetSceneObject().Name()); }
    void OnEnable() override { g_calls.push_back("OnEnable " + GetSceneObject().Name()); }
};

// No enabled flag.
class Marker : public Component {};

// Has no default constructor, yet it can be registered, because a resolver supplies the instances.
class Picture : public Asset {
public:
    explicit Picture(std::string name) : Asset(std::move(name)) {}
};

// An asset unrelated to Picture, used to show that a resolved asset of the wrong class is refused.
class Tune : public Asset {};

// A plain record with a reference inside, in a list.
struct Entry {
    std::string path;
    Ref<SceneObject> anchor;
    // Entry is neither a component nor an asset, but it still needs Reflect and a registration,
    // since its fields are read by name when it appears as a list item.
    static void Reflect(Reflector<Entry>& r) {
        r.Field("path", &Entry::path, Access::Template).Field("anchor", &Entry::anchor, Access::Template);
    }
};

// Covers the field kinds that Controller lacks: records, a shared asset, a map, bytes and an
// enumeration.
class Gallery : public Behaviour {
public:
    // The implicit values are Stretch 0 and Contain 1. A test that sets the field by number
    // depends on this order.
    enum class Fit { Stretch, Contain };
    std::vector<Entry> entries;
    std::shared_ptr<Picture> cover;
    std::map<std::string, int> counts;
    std::vector<std::uint8_t> seed;
    // Starts as Stretch, so tests set Contain to tell a written value from the default.
    Fit fit = Fit::Stretch;
    // The Enum call gives the names their values. Error messages then call the type
    // Test.Gallery.Fit, after the registered owner.
    static void Reflect(Reflector<Gallery>& r) {
        r.Field("entries", &Gallery::entries, Access::Template)
            .Field("cover", &Gallery::cover, Access::Template)
            .Field("counts", &Gallery::counts, Access::Template)
            .Field("seed", &Gallery::seed, Access::Template)
            .Field("fit", &Gallery::fit, Access::Template)
            .Enum<Fit>("Fit", {{"Stretch", Fit::Stretch}, {"Contain", Fit::Contain}});
    }
};

// Inactive objects are counted as well, so a leftover that was built but not yet activated would
// still be noticed.
std::size_t CountObjects() {
    std::size_t count = 0;
    SceneManager::ForEachObject([&](SceneObject&) { ++count; }, /*includeInactive=*/true);
    return count;
}

// A chain of `depth` objects, each the only child of the one before: the
// document is nested 2 * depth - 1 levels deep.
std::string Nested(int depth) {
    // Each outer object opens one brace and one bracket, and the leaf opens one more brace. A
    // depth of 32 gives 63 levels, within the limit of 64; a depth of 33 gives 65 and is refused.
    // The two loops must run equally often to keep the brackets balanced.
    std::string text;
    for (int i = 1; i < depth; ++i) text += R"({ "name": "N", "children": [ )";
    text += R"({ "name": "Leaf" })";
    for (int i = 1; i < depth; ++i) text += " ] }";
    return text;
}

// As a member, the engine exists before SetUp registers the types and lasts until after the test
// body, so each test starts with a new one.
class ObjectTemplateTest : public ::testing::Test {
protected:
    void SetUp() override {
        TypeRegistry::Register<Controller>("Test.Controller");
        TypeRegistry::Register<Label>("Test.Label");
        TypeRegistry::Register<FancyLabel>("Test.FancyLabel");
        TypeRegistry::Register<Script>("LuaFramework.LuaBehaviour");
        TypeRegistry::Register<Marker>("Test.Marker");
        TypeRegistry::Register<Entry>("Test.Entry");
        TypeRegistry::Register<Picture>("Test.Picture");
        TypeRegistry::Register<Tune>("Test.Tune");
        TypeRegistry::Register<Gallery>("Test.Gallery");
        // The log is a global and outlives a single test, so entries from an earlier one have to
        // be dropped here.
        g_calls.clear();
    }

    // For documents expected to be valid. No asset resolver is passed, so a document that names an
    // asset has to go through ObjectTemplate::Parse directly.
    ObjectTemplate Parse(const std::string& text) {
        std::string error;
        auto parsed = ObjectTemplate::Parse(text, error);
        EXPECT_TRUE(parsed.has_value()) << error;
        return std::move(*parsed);
    }

    Engine engine{std::make_unique<VirtualClock>()};
};

// Shows the forms a reference can take: a bare name found at any depth ("Back"), a path below the
// root ("Panel/Back"), a path that starts with the root's own name ("Launch/Panel/Title"), and a
// name with an explicit component. Vectors appear both as arrays and as objects with x, y and z.
const char* const kLaunch = R"({
  "name": "Launch", "layer": 5,
  "transform": { "position": [1, 2, 3], "rotation": [0, 0, 90], "scale": {"x": 2, "y": 2, "z": 1} },
  "components": [ { "type": "Test.Controller",
                    "fields": { "luaCom": { "ref": "LuaRoot" }, "btnBack": { "ref": "Panel/Back" },
                                "label": { "ref": "Launch/Panel/Title" },
                                "anchor": { "ref": "Back", "component": "Transform" },
                                "items": [ { "ref": "Title" }, null, { "ref": "Launch" } ],
                                "count": 3, "size": [640, 480] } } ],
  "children": [ { "name": "LuaRoot", "active": false,
                  "components": [ { "type": "LuaFramework.LuaBehaviour", "fields": { "luaPath": "Comm/Start" } } ] },
                { "name": "Panel", "children": [
                    { "name": "Title", "components": [ { "type": "Test.Label", "fields": { "text": "Hello" } } ] },
                    { "name": "Back", "transform": { "position": { "x": 0, "y": -1, "z": 0 } } } ] } ]
})";

TEST_F(ObjectTemplateTest, BuildsTheTreeWithFieldsAndReferences) {
    const ObjectTemplate launchTemplate = Parse(kLaunch);
    EXPECT_EQ(launchTemplate.Name(), "Launch");
    SceneObject& root = launchTemplate.Instantiate();

    // No parent is given, so the tree goes into the active scene.
    EXPECT_EQ(&root.GetScene(), &SceneManager::GetActiveScene());
    EXPECT_EQ(root.Name(), "Launch");
    EXPECT_EQ(root.Layer(), 5);
    EXPECT_TRUE(root.ActiveSelf());
    ASSERT_EQ(root.ChildCount(), 2u);
    SceneObject* luaRoot = root.Find("LuaRoot");
    SceneObject* title = root.Find("Panel/Title");
    SceneObject* back = root.Find("Panel/Back");
    // The pointers are dereferenced below, so the test stops here if a lookup failed.
    ASSERT_TRUE(luaRoot && title && back);
    EXPECT_FALSE(luaRoot->ActiveSelf());
    EXPECT_TRUE(title->ActiveInHierarchy());

    const Transform& transform = root.GetTransform();
    EXPECT_FLOAT_EQ(transform.LocalPosition().y, 2.0f);
    // The angle is compared with a tolerance instead of the float equality used for position and
    // scale.
    EXPECT_NEAR(transform.LocalEulerAngles().z, 90.0f, 1e-3);
    EXPECT_FLOAT_EQ(transform.LocalScale().x, 2.0f);
    EXPECT_FLOAT_EQ(back->GetTransform().LocalPosition().y, -1.0f);

    auto* controller = root.GetComponent<Controller>();
    ASSERT_NE(controller, nullptr);
    EXPECT_EQ(controller->luaCom.Get(), luaRoot);
    EXPECT_EQ(controller->btnBack.Get(), back);
    // The reference names only an object; the field's type, Ref<Label>, decides which component on
    // it is stored.
    EXPECT_EQ(controller->label.Get(), title->GetComponent<Label>());
    // Here "component": "Transform" in the document selects the component explicitly.
    EXPECT_EQ(controller->anchor.Get(), &back->GetTransform());
    // The null item keeps its place as an empty reference, so the list has three entries and
    // "Launch" stays at index 2.
    ASSERT_EQ(controller->items.size(), 3u);
    EXPECT_EQ(controller->items[0].Get(), title);
    EXPECT_FALSE(controller->items[1]);
    EXPECT_EQ(controller->items[2].Get(), &root);
    EXPECT_EQ(controller->count, 3);
    EXPECT_FLOAT_EQ(controller->size.x, 640.0f);
    EXPECT_EQ(luaRoot->GetComponent<Script>()->luaPath, "Comm/Start");
    EXPECT_EQ(title->GetComponent<Label>()->text, "Hello");
}

TEST_F(ObjectTemplateTest, AwakeRunsWithFieldsSetAndOnlyOnActiveObjects) {
    // The template is a temporary that is gone after this statement; the objects it made live on
    // in the scene.
    SceneObject& root = Parse(kLaunch).Instantiate();
    auto* controller = root.GetComponent<Controller>();
    // Holds because kLaunch sets both luaCom and a count of 3, and does so before Awake.
    EXPECT_TRUE(controller->sawFieldsInAwake);
    // The inactive LuaRoot's script has not woken.
    EXPECT_EQ(g_calls, (std::vector<std::string>{"Awake Launch", "OnEnable Launch", "Awake Title", "OnEnable Title"}));

    // Clearing first leaves only the calls caused by the activation. The skipped Awake runs now,
    // followed by OnEnable, on LuaRoot alone.
    g_calls.clear();
    root.Find("LuaRoot")->SetActive(true);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"Awake LuaRoot", "OnEnable LuaRoot"}));
}

TEST_F(ObjectTemplateTest, InactiveRootAndDisabledComponents) {
    SceneObject& root = Parse(R"({ "name": "Hidden", "active": false,
        "components": [ { "type": "Test.Label", "enabled": false } ],
        "children": [ { "name": "Child", "components": [ { "type": "Test.Label" } ] } ] })")
                            .Instantiate();
    EXPECT_FALSE(root.ActiveSelf());
    // Child is active in its own right, but its inactive parent keeps it from waking.
    EXPECT_TRUE(g_calls.empty());

    // Activating the root reaches the child too. Parents come before children, and an object's
    // OnEnable comes directly after its own Awake instead of after the whole tree has woken.
    root.SetActive(true);
    // The disabled component wakes but is not enabled.
    EXPECT_EQ(g_calls, (std::vector<std::string>{"Awake Hidden", "Awake Child", "OnEnable Child"}));
    EXPECT_FALSE(root.GetComponent<Label>()->Enabled());
}

// One template is instantiated twice under the same parent, so references bound to the first copy
// would show up in the second.
TEST_F(ObjectTemplateTest, EachInstanceReferencesItsOwnObjects) {
    const ObjectTemplate launchTemplate = Parse(kLaunch);
    SceneObject& parent = CreateSceneObject("Canvas");
    // With the parent at x = 100, the template's local x of 1 becomes 101 in world space, which
    // tells local placement from world placement.
    parent.GetTransform().SetLocalPosition(Vector3(100, 0, 0));
    SceneObject& first = launchTemplate.Instantiate(&parent);
    SceneObject& second = launchTemplate.Instantiate(&parent);

    EXPECT_EQ(parent.ChildCount(), 2u);
    EXPECT_EQ(first.Parent(), &parent);
    // Template values are local to the parent.
    EXPECT_FLOAT_EQ(first.GetTransform().LocalPosition().x, 1.0f);
    EXPECT_FLOAT_EQ(first.GetTransform().Position().x, 101.0f);
    // References are resolved within the copy being built, so each controller points at the
    // LuaRoot below its own root.
    EXPECT_EQ(first.GetComponent<Controller>()->luaCom.Get(), first.Find("LuaRoot"));
    EXPECT_EQ(second.GetComponent<Controller>()->luaCom.Get(), second.Find("LuaRoot"));
    EXPECT_NE(first.Find("LuaRoot"), second.Find("LuaRoot"));
}

TEST_F(ObjectTemplateTest, ComponentReferencesPickAFittingComponent) {
    // The Marker is listed first on purpose: taking the object's first component would give the
    // wrong one.
    SceneObject& root = Parse(R"({ "name": "Root",
        "components": [ { "type": "Test.Controller",
                          "fields": { "luaCom": { "ref": "Root" }, "label": { "ref": "Fancy" } } } ],
        "children": [ { "name": "Fancy", "components": [ { "type": "Test.Marker" }, { "type": "Test.FancyLabel",
                                                          "fields": { "text": "inherited" } } ] } ] })")
                            .Instantiate();
    auto* controller = root.GetComponent<Controller>();
    auto* fancy = root.Find("Fancy")->GetComponent<FancyLabel>();
    ASSERT_NE(fancy, nullptr);
    // A Ref<Label> takes the derived FancyLabel and skips the Marker.
    EXPECT_EQ(controller->label.Get(), fancy);
    EXPECT_EQ(fancy->text, "inherited");
}

// Each document is refused by both the parse step and the one-step form. Messages start with the
// path of the offending object, such as "A/B", or with "root" where no name could be read.
TEST_F(ObjectTemplateTest, InvalidTemplatesNameTheProblemAndCreateNothing) {
    struct Case {
        const char* name;
        std::string json;
        // Matched as a substring, so a case can leave out the leading path when that is not what
        // it checks.
        std::string error;  // expected part of the message
    };
    // An opening fragment that ends where the value of "fields" begins. A case appends that value
    // and must then close the component, the list and the root object itself.
    const std::string controller = R"("components": [ { "type": "Test.Controller", "fields": )";
    std::string tooDeep;
    // 5000 wrappers of two levels each plus the leaf make 10,001 levels. The opening and closing
    // loops must have the same count, or the document would be malformed in another way.
    for (int i = 0; i < 5000; ++i) tooDeep += R"({ "name": "A", "children": [ )";
    tooDeep += R"({ "name": "Leaf" })";
    for (int i = 0; i < 5000; ++i) tooDeep += " ] }";
    // A value nested 100,000 levels deep inside a field.
    const std::string deepValue = R"({ "name": "A", )" + controller + R"({ "items": )" + std::string(100000, '[') +
                                  std::string(100000, ']') + " } } ] }";
    // The numeric cases separate layers of checking: 1e39 is a valid double but too large for a
    // float, 3000000000 is a valid integer but above the int32 maximum of 2147483647, and -9e999
    // exceeds even a double, so it counts as malformed JSON. Misspelled keys are refused rather
    // than ignored, and an ambiguous name lists its candidates in the message.
    const std::vector<Case> cases{
        {"malformed JSON", R"({ "name": "A", )", "malformed JSON"},
        {"nested too deep", tooDeep, "the document is nested more than 64 levels deep"},
        {"one level past the limit", Nested(33), "the document is nested more than 64 levels deep"},
        {"deep value in a field", deepValue, "the document is nested more than 64 levels deep"},
        {"duplicate key", R"({ "name": "A", "layer": 1, "layer": 2 })", "duplicate key \"layer\""},
        {"duplicate field", R"({ "name": "A", )" + controller + R"({ "count": 1, "count": 2 } } ] })",
         "duplicate key \"count\""},
        {"float out of range", R"({ "name": "A", )" + controller + R"({ "speed": 1e39 } } ] })",
         "A: component \"Test.Controller\": field \"speed\": value 1e+39 is out of range for float"},
        {"vector component out of range", R"({ "name": "A", "transform": { "position": [0, -1e39, 0] } })",
         "A: transform position: value -1e+39 is out of range for float"},
        {"asset without a resolver", R"({ "name": "A", "components": [ { "type": "Test.Gallery",
                                        "fields": { "cover": { "asset": "sun" } } } ] })",
         "field \"cover\": assets cannot be named here"},
        {"unknown record field", R"({ "name": "A", "components": [ { "type": "Test.Gallery",
                                     "fields": { "entries": [ { "pth": "x" } ] } } ] })",
         "field \"entries\": item 0: unknown field \"pth\" in Test.Entry"},
        {"unknown enum name", R"({ "name": "A", "components": [ { "type": "Test.Gallery",
                                  "fields": { "fit": "Cover" } } ] })",
         "field \"fit\": text \"Cover\" is not a value of Test.Gallery.Fit"},
        {"byte out of range", R"({ "name": "A", "components": [ { "type": "Test.Gallery",
                                 "fields": { "seed": [1, 256] } } ] })",
         "field \"seed\": item 1: expected a byte (0 to 255), got integer 256"},
        {"number beyond double range", R"({ "name": "A", "layer": -9e999 })", "malformed JSON"},
        {"not an object", R"([1, 2])", "root: an object must be a JSON object"},
        {"missing name", R"({ "active": true })", "root: needs a non-empty \"name\""},
        {"unknown key", R"({ "name": "A", "chidren": [] })", "A: unknown key \"chidren\""},
        {"unknown component type",
         R"({ "name": "A", "children": [ { "name": "B", "components": [ { "type": "Nope" } ] } ] })",
         "A/B: unknown component type \"Nope\""},
        {"unknown field", R"({ "name": "A", )" + controller + R"({ "cuont": 1 } } ] })",
         "A: component \"Test.Controller\": unknown field \"cuont\""},
        {"field not settable by templates", R"({ "name": "A", )" + controller + R"({ "scriptOnly": true } } ] })",
         "field \"scriptOnly\" cannot be set by a template"},
        {"wrong type", R"({ "name": "A", )" + controller + R"({ "count": "three" } } ] })",
         "A: component \"Test.Controller\": field \"count\": expected int32, got text \"three\""},
        {"fraction for an integer", R"({ "name": "A", )" + controller + R"({ "count": 1.5 } } ] })",
         "field \"count\": expected int32, got number 1.5"},
        {"out of range", R"({ "name": "A", )" + controller + R"({ "count": 3000000000 } } ] })",
         "value 3000000000 is out of range for int32"},
        {"vector arity", R"({ "name": "A", )" + controller + R"({ "size": [1, 2, 3] } } ] })",
         "field \"size\": expected Vector2, got an array of 3"},
        {"list item", R"({ "name": "A", )" + controller + R"({ "items": [ null, 5 ] } } ] })",
         "field \"items\": item 1: expected Ref<SceneObject> as {\"ref\": \"Name\"} or null, got integer 5"},
        {"unresolved reference", R"({ "name": "A", )" + controller + R"({ "luaCom": { "ref": "Ghost" } } } ] })",
         "field \"luaCom\": no object named \"Ghost\" in the template"},
        {"unresolved path", R"({ "name": "A", )" + controller + R"({ "luaCom": { "ref": "B/Ghost" } } } ],
                                "children": [ { "name": "B" } ] })",
         "no object at path \"B/Ghost\""},
        {"ambiguous reference", R"({ "name": "A", )" + controller + R"({ "luaCom": { "ref": "Twin" } } } ],
                                "children": [ { "name": "Twin" }, { "name": "B", "children": [ { "name": "Twin" } ] } ] })",
         "reference \"Twin\" is ambiguous (A/Twin, A/B/Twin)"},
        {"component missing on target", R"({ "name": "A", )" + controller +
                                            R"({ "label": { "ref": "B", "component": "Test.Label" } } } ],
                                "children": [ { "name": "B" } ] })",
         "object A/B has no component \"Test.Label\""},
        {"no fitting component", R"({ "name": "A", )" + controller + R"({ "label": { "ref": "B" } } } ],
                                "children": [ { "name": "B", "components": [ { "type": "Test.Marker" } ] } ] })",
         "object A/B has no component that fits Ref<Test.Label>"},
        {"component of the wrong type", R"({ "name": "A", )" + controller +
                                            R"({ "label": { "ref": "A", "component": "Test.Controller" } } } ] })",
         "the field holds Ref<Test.Label>; Test.Controller does not fit"},
        {"component on an object field", R"({ "name": "A", )" + controller +
                                             R"({ "luaCom": { "ref": "A", "component": "Test.Controller" } } } ] })",
         "the field holds an object, not a component"},
        {"enabled without a flag", R"({ "name": "A", "components": [ { "type": "Test.Marker", "enabled": false } ] })",
         "A: component \"Test.Marker\": has no enabled flag"},
        {"layer out of range", R"({ "name": "A", "layer": 32 })", "A: \"layer\" must be an integer from 0 to 31"},
        {"bad transform", R"({ "name": "A", "transform": { "positon": [0, 0, 0] } })",
         "A: unknown transform key \"positon\""},
        {"bad rotation", R"({ "name": "A", "transform": { "rotation": "90" } })",
         "A: transform rotation: expected Vector3, got text \"90\""},
        {"deep error path", R"({ "name": "A", "children": [ { "name": "Panel", "children": [
                                  { "name": "Button", "active": "yes" } ] } ] })",
         "A/Panel/Button: \"active\" must be true or false"},
    };

    // Taken once before the loop. Since no case may create anything, the same figure holds after
    // each of them.
    const std::size_t before = CountObjects();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        EXPECT_FALSE(ObjectTemplate::Parse(c.json, error).has_value());
        // On a mismatch the actual message is printed, and SCOPED_TRACE tells which case it
        // belongs to.
        EXPECT_NE(error.find(c.error), std::string::npos) << "error was: " << error;

        // The one-step form logs the same error and creates nothing.
        MemorySink log;
        std::string again;
        // The static form takes the text, a parent and an error pointer. It returns a null pointer
        // on failure, unlike the member form, which returns a reference because its template has
        // already been parsed.
        EXPECT_EQ(ObjectTemplate::Instantiate(c.json, nullptr, &again), nullptr);
        EXPECT_EQ(again, error);
        // The sink is created anew in each pass, so a message logged for an earlier case cannot
        // satisfy this check.
        EXPECT_TRUE(log.Contains(error));
        EXPECT_EQ(CountObjects(), before);
    }
    // No component woke even briefly during the refused attempts; an object built and then removed
    // could have left an entry here.
    EXPECT_TRUE(g_calls.empty());
}

// Accepted values that sit next to refused ones: layer 31 against 32, 32 nested objects against
// 33, and the largest float against 1e39. An enumeration may also be given by its number instead
// of its name.
TEST_F(ObjectTemplateTest, AcceptedEdgeCases) {
    struct Case {
        const char* name;
        std::string json;
        // Receives the root of the new instance, so a case can examine it in its own way.
        std::function<void(SceneObject&)> check;
    };
    const std::vector<Case> cases{
        {"top layer", R"({ "name": "A", "layer": 31 })", [](SceneObject& root) { EXPECT_EQ(root.Layer(), 31); }},
        {"bottom layer", R"({ "name": "A", "layer": 0 })", [](SceneObject& root) { EXPECT_EQ(root.Layer(), 0); }},
        {"deepest nesting", Nested(32),
         [](SceneObject& root) {
             // Starts at 1 to count the root, then follows the first child down. 32 objects
             // correspond to 63 levels of JSON.
             int depth = 1;
             for (SceneObject* o = &root; o->ChildCount() > 0; o = &o->Child(0)) ++depth;
             EXPECT_EQ(depth, 32);
         }},
        {"largest float", R"({ "name": "A", "components": [ { "type": "Test.Controller",
                             "fields": { "speed": 3.4028234e38 } } ] })",
         [](SceneObject& root) { EXPECT_FLOAT_EQ(root.GetComponent<Controller>()->speed, 3.4028234e38f); }},
        {"enum by value", R"({ "name": "A", "components": [ { "type": "Test.Gallery", "fields": { "fit": 1 } } ] })",
         [](SceneObject& root) { EXPECT_EQ(root.GetComponent<Gallery>()->fit, Gallery::Fit::Contain); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        auto parsed = ObjectTemplate::Parse(c.json, error);
        ASSERT_TRUE(parsed.has_value()) << error;
        // Earlier instances stay in the scene, which does no harm because a check looks only at
        // the root it is given.
        c.check(parsed->Instantiate());
    }
}

// Records (with references inside), maps, byte arrays, enumeration names and
// assets; each instance refers to its own objects, and the template holds
// the assets it names.
TEST_F(ObjectTemplateTest, RecordsMapsAndAssets) {
    auto sun = std::make_shared<Picture>("sun");
    const std::weak_ptr<Picture> watch = sun;
    // Three outcomes are possible: the picture for "sun", a new asset of another class for "tune",
    // and a null result with an explanation for other names. The capture is by reference, so "sun"
    // stops resolving once the test drops its pointer.
    const AssetResolver assets = [&](std::string_view name, std::string& error) -> std::shared_ptr<Asset> {
        if (name == "sun" && sun) return sun;
        if (name == "tune") return std::make_shared<Tune>();
        error = "no picture \"" + std::string(name) + "\"";
        return nullptr;
    };
    const char* text = R"({ "name": "Wall",
        "components": [ { "type": "Test.Gallery", "fields": {
            "entries": [ { "path": "a.png", "anchor": { "ref": "Left" } }, { "path": "b.png" } ],
            "cover": { "asset": "sun" },
            "counts": { "red": 2, "blue": 5 },
            "seed": [0, 7, 255],
            "fit": "Contain" } } ],
        "children": [ { "name": "Left" } ] })";
    std::string error;
    auto parsed = ObjectTemplate::Parse(text, error, assets);
    ASSERT_TRUE(parsed.has_value()) << error;
    // The resolver holds only a reference to this pointer, so after the reset the parsed template
    // is what keeps the picture alive.
    sun.reset();
    EXPECT_FALSE(watch.expired());

    SceneObject& first = parsed->Instantiate();
    SceneObject& second = parsed->Instantiate();
    // The two instances get the same expected values, except that their references must lead to
    // different objects.
    for (SceneObject* root : {&first, &second}) {
        const auto* gallery = root->GetComponent<Gallery>();
        ASSERT_NE(gallery, nullptr);
        ASSERT_EQ(gallery->entries.size(), 2u);
        EXPECT_EQ(gallery->entries[0].path, "a.png");
        // A reference inside a record inside a list is resolved per instance too, to the Left
        // below this root.
        EXPECT_EQ(gallery->entries[0].anchor.Get(), root->Find("Left"));
        // The second record leaves out "anchor", so it keeps its default, an empty reference.
        EXPECT_FALSE(gallery->entries[1].anchor);
        // Both instances share the one picture the template holds; it is not cloned.
        EXPECT_EQ(gallery->cover.get(), watch.lock().get());
        // The map orders its keys, so it does not matter that the document lists red before blue.
        EXPECT_EQ(gallery->counts, (std::map<std::string, int>{{"blue", 5}, {"red", 2}}));
        // 0 and 255 are the ends of the accepted byte range; 256 is refused among the invalid
        // templates.
        EXPECT_EQ(gallery->seed, (std::vector<std::uint8_t>{0, 7, 255}));
        EXPECT_EQ(gallery->fit, Gallery::Fit::Contain);
    }

    // Assets the resolver does not know, or of the wrong class, are refused.
    const std::vector<std::pair<std::string, std::string>> refused{
        {"moon", "field \"cover\": no picture \"moon\""},
        {"tune", "field \"cover\": the asset \"tune\" is not a Test.Picture"},
    };
    for (const auto& [name, message] : refused) {
        // Copied afresh in each pass, because the replacement below removes the text it searches
        // for.
        std::string json = text;
        // The five characters are the word sun with its two quotes. They occur once in the
        // document, as the asset's name, so nothing else changes.
        json.replace(json.find("\"sun\""), 5, "\"" + name + "\"");
        EXPECT_FALSE(ObjectTemplate::Parse(json, error, assets).has_value());
        EXPECT_NE(error.find(message), std::string::npos) << error;
    }
}

}  // namespace
