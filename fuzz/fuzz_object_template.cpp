// Object templates from arbitrary bytes: parsing must either refuse with a
// reason or give a template that instantiates cleanly - the tree it
// describes, every field set without error, and nothing left behind once
// the root is destroyed.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/core/Reflector.h"
#include "engine/core/SceneObject.h"
#include "engine/core/Transform.h"
#include "engine/log/Log.h"
#include "engine/scene/ObjectTemplate.h"
#include "engine/scene/SceneManager.h"
#include "engine/scene/SingletonComponent.h"
#include "fuzz/FuzzCheck.h"
#include "tests/support/World.h"

namespace {

using namespace engine;
using nlohmann::json;

enum class Mode : std::uint8_t { Off, On, Auto };
// Not registered in LLVMFuzzerInitialize, unlike Mode, so the depth field runs the conversion of
// an enum without registered names, here with a negative value and a 64-bit base.
enum class Depth : std::int64_t { Shallow = -1, Deep = 1 };

class FuzzLabel : public Behaviour {
public:
    std::string text;
    std::int32_t size = 12;
    Color color;

    static void Reflect(Reflector<FuzzLabel>& r) {
        r.Field("text", &FuzzLabel::text, Access::Template)
            .Field("size", &FuzzLabel::size, Access::Template)
            .Field("color", &FuzzLabel::color, Access::Template);
    }

protected:
    void Awake() override { touched += text.size(); }

public:
    std::size_t touched = 0;
};

// Gives Ref<FuzzLabel> fields a derived type to point at, and tests that the fields of a base are
// reachable through the derived type.
class FuzzFancyLabel : public FuzzLabel {
public:
    float glow = 0;
    static void Reflect(Reflector<FuzzFancyLabel>& r) {
        r.Base<FuzzLabel>().Field("glow", &FuzzFancyLabel::glow, Access::Template);
    }
};

// A plain record with a reference inside, in a list.
struct FuzzEntry {
    std::string path;
    float weight = 0;
    // A reference inside a record inside a list: resolving it means descending through FuzzPanel's
    // entries, not just its direct fields.
    Ref<SceneObject> anchor;
    static void Reflect(Reflector<FuzzEntry>& r) {
        r.Field("path", &FuzzEntry::path, Access::Template)
            .Field("weight", &FuzzEntry::weight, Access::Template)
            .Field("anchor", &FuzzEntry::anchor, Access::Template);
    }
};

// Every kind of reflected field, so each conversion and reference rule runs.
class FuzzPanel : public Behaviour {
public:
    bool visible = false;
    std::int32_t count = 0;
    std::int64_t big = 0;
    float alpha = 0;
    double weight = 0;
    std::string title;
    Mode mode = Mode::Off;
    Depth depth = Depth::Shallow;
    Vector2 size;
    Vector3 offset;
    Vector4 margins;
    Color tint;
    Ref<SceneObject> target;
    Ref<FuzzLabel> label;
    Ref<Transform> anchor;
    // Typed as the base class, so it can refer to components of unrelated types.
    Ref<Component> anyComponent;
    std::vector<std::int32_t> ids;
    std::vector<Ref<SceneObject>> items;
    std::vector<Ref<FuzzLabel>> labels;
    std::vector<Color> palette;
    std::vector<std::vector<float>> grid;
    std::vector<FuzzEntry> entries;
    std::map<std::string, std::int32_t> scores;
    std::vector<std::uint8_t> seed;
    Value anything;
    // Reflected for script reading only, unlike the template fields around it, so a template that
    // names it meets the access rule.
    bool secret = false;

    float Opacity() const { return m_opacity; }
    void SetOpacity(float value) { m_opacity = value; }
    int Revision() const { return 7; }

    // The names here are the keys a template's "fields" object uses, and CheckNode looks some of
    // them up by the same spelling. Opacity goes through a getter and setter; revision has no
    // setter at all.
    static void Reflect(Reflector<FuzzPanel>& r) {
        r.Field("visible", &FuzzPanel::visible, Access::Template)
            .Field("count", &FuzzPanel::count, Access::Template)
            .Field("big", &FuzzPanel::big, Access::Template)
            .Field("alpha", &FuzzPanel::alpha, Access::Template)
            .Field("weight", &FuzzPanel::weight, Access::Template)
            .Field("title", &FuzzPanel::title, Access::All)
            .Field("mode", &FuzzPanel::mode, Access::Template)
            .Field("depth", &FuzzPanel::depth, Access::Template)
            .Field("size", &FuzzPanel::size, Access::Template)
            .Field("offset", &FuzzPanel::offset, Access::Template)
            .Field("margins", &FuzzPanel::margins, Access::Template)
            .Field("tint", &FuzzPanel::tint, Access::Template)
            .Field("target", &FuzzPanel::target, Access::Template)
            .Field("label", &FuzzPanel::label, Access::Template)
            .Field("anchor", &FuzzPanel::anchor, Access::Template)
            .Field("anyComponent", &FuzzPanel::anyComponent, Access::Template)
            .Field("ids", &FuzzPanel::ids, Access::Template)
            .Field("items", &FuzzPanel::items, Access::Template)
            .Field("labels", &FuzzPanel::labels, Access::Template)
            .Field("palette", &FuzzPanel::palette, Access::Template)
            .Field("grid", &FuzzPanel::grid, Access::Template)
            .Field("entries", &FuzzPanel::entries, Access::Template)
            .Field("scores", &FuzzPanel::scores, Access::Template)
            .Field("seed", &FuzzPanel::seed, Access::Template)
            .Field("anything", &FuzzPanel::anything, Access::Template)
            .Field("secret", &FuzzPanel::secret, Access::ScriptRead)
            .Property("opacity", &FuzzPanel::Opacity, &FuzzPanel::SetOpacity, Access::Template)
            .Property("revision", &FuzzPanel::Revision, Access::ScriptRead);
    }

    // Reads through every reference, so a dangling one shows under ASan.
    std::size_t Walk() const {
        // The sum has no meaning of its own; it makes each reference get followed. Every one is
        // tested first, because a template may leave it empty and its target may be destroyed
        // later.
        std::size_t n = 0;
        if (target) n += target->Name().size();
        if (label) n += label->text.size();
        if (anchor) n += anchor->GetSceneObject().Name().size();
        if (anyComponent) n += anyComponent->GetSceneObject().ChildCount();
        for (const auto& item : items)
            if (item) n += item->ChildCount();
        for (const auto& l : labels)
            if (l) n += l->text.size();
        for (const auto& e : entries)
            if (e.anchor) n += e.anchor->Name().size();
        n += anything.ToString().size();
        return n;
    }

protected:
    // Walking on waking covers the references as instantiation set them; walking again in Update
    // covers them in later frames, when duplicate services may have taken their objects away.
    void Awake() override { walked += Walk(); }
    void Update() override { walked += Walk(); }

public:
    std::size_t walked = 0;

private:
    float m_opacity = 1;
};

// No enabled flag.
class FuzzMarker : public Component {};

// A Transform subtype replaces the object's Transform when added.
class FuzzRectTransform : public Transform {
public:
    Vector2 pivot;
    static void Reflect(Reflector<FuzzRectTransform>& r) {
        r.Field("pivot", &FuzzRectTransform::pivot, Access::Template);
    }
};

// A second instance removes its own object at the end of the frame.
class FuzzService : public SingletonComponent<FuzzService> {
public:
    static constexpr const char* ClassName = "FuzzService";
    std::int32_t level = 0;
    static void Reflect(Reflector<FuzzService>& r) { r.Field("level", &FuzzService::level, Access::Template); }
};

// Errors and exceptions logged since the last reset, counted by the subscriber set up in
// LLVMFuzzerInitialize.
std::size_t g_errors = 0;
// CRAYON_FUZZ_VERBOSE=1 prints why each input was refused (to check seeds).
bool g_verbose = false;

// Inactive objects are included because a template can create them, and leaving them out would
// break the comparison with CountNodes.
std::size_t CountObjects() {
    std::size_t n = 0;
    SceneManager::ForEachObject([&](SceneObject&) { ++n; }, /*includeInactive=*/true);
    return n;
}

// Counts the node itself plus all its descendants: a root with two childless children gives 3.
std::size_t CountNodes(const json& node) {
    std::size_t n = 1;
    if (const auto it = node.find("children"); it != node.end())
        for (const json& child : *it) n += CountNodes(child);
    return n;
}

// Call it only on accepted templates: the lookup of "type" on a const value requires the key to
// exist.
bool HasService(const json& node) {
    if (const auto it = node.find("components"); it != node.end())
        for (const json& component : *it)
            if (component["type"] == "FuzzService") return true;
    return false;
}

// The node whose service becomes the instance: the first one woken, in the
// order activation reaches them (depth first), among the active ones.
const json* InstanceNode(const json& node) {
    // An inactive node rules out its whole subtree, since nothing below it is active in the
    // hierarchy, whatever the flags of its children say.
    if (!node.value("active", true)) return nullptr;
    // The node is tested before its children, so a service on a parent wins over one further down.
    if (HasService(node)) return &node;
    if (const auto it = node.find("children"); it != node.end())
        for (const json& child : *it)
            if (const json* found = InstanceNode(child)) return found;
    return nullptr;
}

// The instance's object leaves the tree it was created in (it becomes a root
// of the persistent scene); everything else stays where the JSON put it.
const json* g_instanceNode = nullptr;

// The instantiated tree has the shape, names, flags and plain field values
// the accepted JSON describes.
void CheckNode(const json& node, SceneObject& object, bool isRoot) {
    static const json kNone = json::array();
    const json& components = node.contains("components") ? node["components"] : kNone;
    bool renamed = false;  // a singleton names its object itself
    bool replacesTransform = false;
    for (const json& component : components) {
        const std::string& type = component["type"].get_ref<const std::string&>();
        renamed = renamed || type == "FuzzService";
        replacesTransform = replacesTransform || type == "FuzzRectTransform";
    }
    REQUIRE(renamed || object.Name() == node["name"].get_ref<const std::string&>());
    const bool active = node.value("active", true);
    REQUIRE(object.ActiveSelf() == active);
    // Checked for the root alone: a child with its own flag on is still inactive in the hierarchy
    // under an inactive parent.
    REQUIRE(!isRoot || object.ActiveInHierarchy() == active);
    REQUIRE(object.Layer() == node.value("layer", 0));
    // Each object has one Transform besides the listed components, unless a listed subtype
    // replaces it: a label and a marker make 3, a FuzzRectTransform and a label make 2.
    REQUIRE(object.ComponentCount() == components.size() + (replacesTransform ? 0 : 1));

    // Components follow the Transform in the order they are listed; a
    // Transform subtype takes the Transform's place at the front.
    std::size_t next = 1;
    for (const json& declared : components) {
        const bool isTransform = declared["type"] == "FuzzRectTransform";
        // Only ordinary components advance the index: a label, a FuzzRectTransform and a panel are
        // expected at 1, 0 and 2.
        Component& component = object.ComponentAt(isTransform ? 0 : next++);
        REQUIRE(!isTransform || dynamic_cast<FuzzRectTransform*>(&component) != nullptr);
        REQUIRE(&object.GetTransform() == &object.ComponentAt(0));
        if (auto* panel = dynamic_cast<FuzzPanel*>(&component)) {
            static const json kNoFields = json::object();
            const json& fields = declared.contains("fields") ? declared["fields"] : kNoFields;
            // Read as double so that the comparison works for either JSON number form; a double
            // holds each int32 exactly.
            REQUIRE(!fields.contains("count") || panel->count == fields["count"].get<double>());
            REQUIRE(!fields.contains("title") || panel->title == fields["title"].get<std::string>());
            REQUIRE(!fields.contains("visible") || panel->visible == fields["visible"].get<bool>());
            // The reference must be empty exactly when the JSON says null, so a target that was
            // named but not resolved fails here.
            REQUIRE(!fields.contains("target") || fields["target"].is_null() == !panel->target);
            REQUIRE(!fields.contains("items") || panel->items.size() == fields["items"].size());
            REQUIRE(!declared.contains("enabled") || panel->Enabled() == declared["enabled"].get<bool>());
        }
    }

    // Both branches are const lvalues, so this binds to the source document without a copy. The
    // address test below depends on that.
    const json& children = node.contains("children") ? node["children"] : kNone;
    // Counts only the children that stayed. With children A, S and B, where S holds the instance,
    // A is matched with Child(0) and B with Child(1), and the final count must be 2.
    std::size_t at = 0;
    for (const json& child : children) {
        // Compared by address, not by content, since two nodes may have equal JSON and only one of
        // them holds the instance.
        if (&child == g_instanceNode) {
            REQUIRE(FuzzService::HasInstance());
            SceneObject& moved = FuzzService::Instance().GetSceneObject();
            REQUIRE(moved.Parent() == nullptr);
            REQUIRE(&moved.GetScene() == &SceneManager::PersistentScene());
            CheckNode(child, moved, false);
            continue;
        }
        // Checked before Child is called, so a missing child is reported as a broken invariant and
        // not as an index out of range.
        REQUIRE(at < object.ChildCount());
        CheckNode(child, object.Child(at++), false);
    }
    REQUIRE(object.ChildCount() == at);
}

}  // namespace

// libFuzzer calls this once before the first input. The types must be registered by then, as
// templates refer to them by these names.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    g_verbose = std::getenv("CRAYON_FUZZ_VERBOSE") != nullptr;
    TypeRegistry::RegisterEnum<Mode>("FuzzMode", {{"Off", Mode::Off}, {"On", Mode::On}, {"Auto", Mode::Auto}});
    TypeRegistry::Register<FuzzEntry>("FuzzEntry");
    TypeRegistry::Register<FuzzLabel>("FuzzLabel");
    TypeRegistry::Register<FuzzFancyLabel>("FuzzFancyLabel");
    TypeRegistry::Register<FuzzPanel>("FuzzPanel");
    TypeRegistry::Register<FuzzMarker>("FuzzMarker");
    TypeRegistry::Register<FuzzRectTransform>("FuzzRectTransform");
    TypeRegistry::Register<FuzzService>("FuzzService");
    Log::Subscribe([](const std::string&, const std::string&, LogKind kind) {
        if (kind == LogKind::Error || kind == LogKind::Exception) ++g_errors;
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::string error;
    const auto parsed = ObjectTemplate::Parse(text, error);
    if (!parsed) {
        REQUIRE(!error.empty());  // a refusal always says why
        if (g_verbose) std::fprintf(stderr, "refused: %s\n", error.c_str());
        return 0;
    }
    const json source = json::parse(text);  // accepted, so it is valid JSON

    test::World world;
    // Reset after the world is built, so that only messages from this template's life are counted.
    g_errors = 0;
    // The baseline for both object counts: the growth right after instantiation, and the return to
    // the same number at the end.
    const std::size_t before = CountObjects();
    SceneObject& root = parsed->Instantiate();
    REQUIRE(g_errors == 0);  // every field was checked at parse time
    // This holds even with several services, because duplicates leave only at the end of a frame
    // and no frame has run yet.
    REQUIRE(CountObjects() - before == CountNodes(source));
    // Must be set before CheckNode, which compares against it. It points into source, so it is
    // stale once this call returns and is assigned anew for the next accepted input.
    g_instanceNode = InstanceNode(source);
    REQUIRE(FuzzService::HasInstance() == (g_instanceNode != nullptr));
    // Has to come before any frame runs: afterwards duplicate services have removed their objects
    // and the tree no longer matches the JSON.
    CheckNode(source, root, true);

    // Held as a Ref because the frames below may destroy the root; the plain reference could not
    // tell.
    const Ref<SceneObject> rootRef(&root);
    world.RunFrames(2);
    REQUIRE(g_errors == 0);
    // A duplicate singleton on the root takes the whole tree with it.
    if (rootRef) DestroyImmediate(*rootRef);
    // The instance's object may have moved out of the root's tree into the persistent scene, where
    // destroying the root does not reach it.
    if (FuzzService* service = FuzzService::InstanceIfExists()) DestroyImmediate(service->GetSceneObject());
    // One more frame lets removals that wait for a frame's end finish before the objects are
    // counted.
    world.RunFrames(1);
    REQUIRE(CountObjects() == before);
    return 0;
}
