// Parents, children, sibling order, lookups and component queries.

#include <gtest/gtest.h>

#include "engine/core/Behaviour.h"
#include "engine/core/SceneObject.h"
#include "engine/log/LogSinks.h"
#include "engine/scene/SceneManager.h"
#include "tests/support/World.h"

namespace engine::test {
namespace {

// The value makes tags distinguishable in a debugger, but the tests compare addresses, so equal
// values would not matter.
class Tag : public Behaviour {
public:
    explicit Tag(int v = 0) : value(v) {}
    int value;
};

// Joins the names in sibling order, so with one-letter names a whole ordering can be compared as
// one short string.
std::string ChildNames(const SceneObject& o) {
    std::string names;
    for (std::size_t i = 0; i < o.ChildCount(); ++i) names += o.Child(i).Name();
    return names;
}

TEST(Hierarchy, SiblingOrderAndMoves) {
    World world;
    auto& root = world.Spawn("Root");
    auto& a = root.CreateChild("a");
    auto& b = root.CreateChild("b");
    auto& c = root.CreateChild("c");
    EXPECT_EQ(ChildNames(root), "abc");
    EXPECT_EQ(c.GetSiblingIndex(), 2);

    // Moving a child keeps the others in their relative order: abc becomes cab, and moving a to
    // the end then gives cba.
    c.SetAsFirstSibling();
    EXPECT_EQ(ChildNames(root), "cab");
    a.SetAsLastSibling();
    EXPECT_EQ(ChildNames(root), "cba");
    // Out of range is not an error: b goes to the last place, turning cba into cab.
    b.SetSiblingIndex(99);  // clamped
    EXPECT_EQ(ChildNames(root), "cab");
    EXPECT_EQ(&b.Parent()->Root(), &root);

    auto& other = world.Spawn("Other");
    // Reparenting removes b from its old list and appends it to the new one, leaving "ca" and "b".
    b.SetParent(&other);
    EXPECT_EQ(ChildNames(root), "ca");
    EXPECT_EQ(ChildNames(other), "b");
    // A null parent makes the object a root of the scene, placed after the existing roots.
    b.SetParent(nullptr);
    EXPECT_EQ(b.Parent(), nullptr);
    EXPECT_EQ(b.GetSiblingIndex(), 2);  // roots: Root, Other, b
    EXPECT_EQ(SceneManager::GetActiveScene().RootCount(), 3u);
}

TEST(Hierarchy, RefusesCycles) {
    // Declared before the world, so it is already collecting when the refused calls are logged and
    // is destroyed after the world.
    MemorySink sink;
    World world;
    auto& root = world.Spawn("Root");
    auto& child = root.CreateChild("Child");
    auto& grandchild = child.CreateChild("Grandchild");
    // Root is already above Grandchild, so accepting this would close a loop that walks up or down
    // the tree could never leave. An object as its own parent is the shortest such loop.
    root.SetParent(&grandchild);
    root.SetParent(&root);
    EXPECT_EQ(root.Parent(), nullptr);
    EXPECT_EQ(grandchild.Parent(), &child);
    // One message for each refused call, and the parent links stay as they were.
    EXPECT_EQ(sink.CountContaining("its own ancestor"), 2u);
}

TEST(Hierarchy, FindByNameAndPath) {
    World world;
    auto& canvas = world.Spawn("Canvas");
    auto& panel = canvas.CreateChild("Panel");
    auto& button = panel.CreateChild("Button");
    // Shares a prefix with "Button", so a lookup that compared only the beginning of a name could
    // pick the wrong child.
    panel.CreateChild("Button2");
    EXPECT_EQ(canvas.FindChild("Panel"), &panel);
    EXPECT_EQ(canvas.FindChild("Button"), nullptr);  // not a direct child
    EXPECT_EQ(canvas.Find("Panel/Button"), &button);
    EXPECT_EQ(canvas.Find("Panel/Missing"), nullptr);
    // The transform's Find follows the same path and returns the transform of the object found.
    EXPECT_EQ(canvas.GetTransform().Find("Panel/Button"), &button.GetTransform());
    EXPECT_EQ(button.Path(), "Canvas/Panel/Button");

    // A name without a slash is searched for at any depth, whereas one with a slash is followed
    // from a root.
    EXPECT_EQ(FindSceneObject("Button"), &button);
    EXPECT_EQ(FindSceneObject("Canvas/Panel/Button"), &button);
    EXPECT_EQ(FindSceneObject("Panel/Button"), nullptr);  // a path starts at a root
    panel.SetActive(false);
    // Button itself was not switched off; its inactive parent is enough to hide it from the
    // search.
    EXPECT_EQ(FindSceneObject("Button"), nullptr);  // inactive objects are not found
}

TEST(Hierarchy, ActiveInHierarchyFollowsParents) {
    World world;
    auto& a = world.Spawn("a");
    auto& b = a.CreateChild("b");
    auto& c = b.CreateChild("c");
    b.SetActive(false);
    EXPECT_TRUE(a.ActiveInHierarchy());
    EXPECT_FALSE(b.ActiveInHierarchy());
    EXPECT_FALSE(c.ActiveInHierarchy());
    // The object's own flag is untouched by its parent, so it becomes active again as soon as
    // nothing above it is inactive.
    EXPECT_TRUE(c.ActiveSelf());

    auto& d = b.CreateChild("d");  // born under an inactive parent
    EXPECT_FALSE(d.ActiveInHierarchy());
    // Moving out from under b changes the effective state without any SetActive call, and so does
    // making c a root below.
    d.SetParent(&a);
    EXPECT_TRUE(d.ActiveInHierarchy());
    c.SetParent(nullptr);
    EXPECT_TRUE(c.ActiveInHierarchy());
}

TEST(Hierarchy, ComponentQueries) {
    World world;
    auto& root = world.Spawn("Root");
    auto& mid = root.CreateChild("Mid");
    auto& leaf = mid.CreateChild("Leaf");
    auto& t1 = mid.AddComponent<Tag>(1);
    auto& t2 = leaf.AddComponent<Tag>(2);
    auto& t3 = leaf.AddComponent<Tag>(3);

    EXPECT_EQ(root.GetComponent<Tag>(), nullptr);
    // Parents are searched before their children, so the tag on Mid comes ahead of those on Leaf.
    EXPECT_EQ(root.GetComponentInChildren<Tag>(), &t1);
    // The search upwards begins with the object itself: Leaf's own first tag is found before the
    // one on Mid.
    EXPECT_EQ(leaf.GetComponentInParent<Tag>(), &t2);
    // Several components of one type may sit on the same object, and they come back in the order
    // they were added.
    EXPECT_EQ(leaf.GetComponents<Tag>(), (std::vector<Tag*>{&t2, &t3}));
    EXPECT_EQ(root.GetComponentsInChildren<Tag>().size(), 3u);
    EXPECT_EQ(t2.GetComponentInParent<Tag>(), &t2);
    EXPECT_EQ(leaf.GetComponent<Transform>(), &leaf.GetTransform());

    mid.SetActive(false);
    // Switching off Mid hides the tags on Leaf too. Passing true includes inactive objects and
    // gives the same results as before.
    EXPECT_EQ(root.GetComponentInChildren<Tag>(), nullptr);
    EXPECT_EQ(root.GetComponentInChildren<Tag>(true), &t1);
    EXPECT_EQ(root.GetComponentsInChildren<Tag>(true).size(), 3u);
    EXPECT_EQ(FindObjectOfType<Tag>(), nullptr);
    EXPECT_EQ(FindObjectOfType<Tag>(true), &t1);
    // Nothing was removed while inactive, so all three tags are found again.
    mid.SetActive(true);
    EXPECT_EQ(FindObjectsOfType<Tag>().size(), 3u);
}

TEST(Hierarchy, LayerAndName) {
    World world;
    auto& o = world.Spawn("Name");
    o.SetLayer(5);
    o.SetName("Renamed");
    EXPECT_EQ(o.Layer(), 5);
    EXPECT_EQ(o.Name(), "Renamed");
}

}  // namespace
}  // namespace engine::test
