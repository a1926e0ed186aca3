/*
 * Tests two families of pools: a scene component that keeps idle scene objects in lists looked up
 * by a string key, and plain C++ pools that hand out raw pointers from a stack. The scene tests
 * share a fixture that builds a fresh world, holder object, manager and template each time, then
 * read the outcome from the holder's children, the idle lists and the active flags. The plain
 * tests need no world and look at counts, reuse order and callbacks. Two of these pools are
 * reached through static calls, so objects released there outlive the test that released them.
 */
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "engine/core/Reflector.h"
#include "engine/core/SceneObject.h"
#include "engine/core/TypeInfo.h"
#include "engine/log/LogSinks.h"
#include "engine/scene/ObjectTemplate.h"
#include "resources/ObjectPool.h"
#include "resources/PoolManager.h"
#include "tests/support/World.h"

namespace {

using engine::ObjectTemplate;
using engine::SceneObject;
using engine::Transform;

class PoolSticker : public engine::Behaviour {
public:
    int awakeCount = 0;
    static void Reflect(engine::Reflector<PoolSticker>&) {}

protected:
    void Awake() override { ++awakeCount; }
};

// The function-local static runs the registration once per process, ahead of the first parse, so
// the type name used in the JSON is already known and later calls do not register it again.
ObjectTemplate MakeTemplate(const std::string& json) {
    static const bool registered = [] {
        engine::TypeRegistry::Register<PoolSticker>("PoolTest.Sticker");
        return true;
    }();
    (void)registered;
    std::string error;
    auto parsed = ObjectTemplate::Parse(json, error);
    EXPECT_TRUE(parsed) << error;
    return *parsed;
}

class Pools : public ::testing::Test {
protected:
    // Must stay the first member: members are initialised in declaration order, and holder is
    // spawned from world, then pool is added to holder.
    engine::test::World world;
    SceneObject& holder = world.Spawn("Pools");
    PoolManager& pool = holder.AddComponent<PoolManager>();
    ObjectTemplate star = MakeTemplate(R"({"name": "Star", "components": [{"type": "PoolTest.Sticker"}]})");

    // Takes a snapshot in child order, which the tests read as the order of creation. The pointers
    // do not keep the objects alive.
    std::vector<SceneObject*> Children() const {
        std::vector<SceneObject*> out;
        for (std::size_t i = 0; i < holder.ChildCount(); ++i) out.push_back(&holder.Child(i));
        return out;
    }
};

// A copy that is handed out stays a child of the holder, so five children remain while the idle
// list drops to four.
TEST_F(Pools, GetOnANewTemplateMakesFiveCopiesAndHandsOutTheFirst) {
    EXPECT_EQ(PoolManager::Instance(), &pool);
    Transform* taken = pool.Get(star);
    ASSERT_NE(taken, nullptr);
    const auto children = Children();
    ASSERT_EQ(children.size(), 5u);
    EXPECT_EQ(&taken->GetSceneObject(), children[0]);  // the oldest copy
    EXPECT_TRUE(taken->GetSceneObject().ActiveSelf());
    for (std::size_t i = 1; i < children.size(); ++i) {
        EXPECT_FALSE(children[i]->ActiveSelf());
        EXPECT_EQ(children[i]->Name(), "Star");
    }
    const auto idle = pool.Idle("Star");
    ASSERT_EQ(idle.size(), 4u);
    EXPECT_EQ(&idle[0]->GetSceneObject(), children[1]);
    // Idle copies keep their order: the next Get takes the second copy.
    EXPECT_EQ(&pool.Get(star)->GetSceneObject(), children[1]);
}

// Init compares the idle count with size and, when it is lower, adds size new copies instead of
// filling up the difference. With 2 idle and size 3 the result is 2 + 3 = 5; with 3 or 4 idle
// nothing is added. Zero and negative sizes, down to INT_MIN, leave the list as it was.
TEST_F(Pools, InitGrowsAShortListBySizeAndLeavesAFullOneAlone) {
    struct Case {
        int idleBefore;
        int size;
        std::size_t idleAfter;
    };
    const Case cases[] = {{0, 3, 3}, {2, 3, 5}, {3, 3, 3}, {4, 3, 4}, {1, 0, 1}, {0, -1, 0}, {2, INT_MIN, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.idleBefore << " idle, Init " << c.size);
        // Each case gets its own key, such as Key2_3, because all cases run against the same
        // manager and would otherwise add to one another's lists.
        const std::string key = "Key" + std::to_string(c.idleBefore) + "_" + std::to_string(c.size);
        const ObjectTemplate templ = MakeTemplate(R"({"name": ")" + key + R"("})");
        if (c.idleBefore > 0) pool.Init(templ, c.idleBefore);
        ASSERT_EQ(pool.Idle(key).size(), static_cast<std::size_t>(c.idleBefore));
        pool.Init(templ, c.size);
        EXPECT_EQ(pool.Idle(key).size(), c.idleAfter);
    }
}

TEST_F(Pools, ReturnedObjectsComeBackInOrderAndOnlyOnce) {
    SceneObject& a = world.Spawn("A");
    SceneObject& b = world.Spawn("B");
    // Objects the pool did not make are adopted: they move under the holder, are switched off and
    // take the key as their name.
    pool.BackToPool("Piece", &a.GetTransform());
    pool.BackToPool("Piece", &b.GetTransform());
    pool.BackToPool("Piece", &a.GetTransform());  // already idle: not twice
    EXPECT_EQ(pool.Idle("Piece").size(), 2u);
    EXPECT_EQ(a.Parent(), &holder);
    EXPECT_FALSE(a.ActiveSelf());
    EXPECT_EQ(a.Name(), "Piece");

    const ObjectTemplate piece = MakeTemplate(R"({"name": "Piece"})");
    EXPECT_EQ(&pool.Get(piece)->GetSceneObject(), &a);
    EXPECT_EQ(&pool.Get(piece)->GetSceneObject(), &b);
    EXPECT_TRUE(b.ActiveSelf());
    EXPECT_EQ(holder.ChildCount(), 2u);  // nothing new was made
    // Empty again: the next Get makes five.
    pool.Get(piece);
    EXPECT_EQ(holder.ChildCount(), 7u);
}

// The key comes from the type and not from the template, so copies of Star land in a list that
// Get(star) without a type does not look at.
TEST_F(Pools, TypedOperationsUseTheTypeNameAsKey) {
    const std::string key = PoolManager::TypeKey(typeid(PoolSticker));
    EXPECT_NE(key.find("PoolSticker"), std::string::npos);
    pool.Init<PoolSticker>(star, 2);
    EXPECT_EQ(pool.Idle(key).size(), 2u);
    EXPECT_TRUE(pool.Idle("Star").empty());
    PoolSticker* sticker = pool.Get<PoolSticker>(star);
    ASSERT_NE(sticker, nullptr);
    EXPECT_EQ(sticker->GetSceneObject().Name(), key);
    EXPECT_EQ(pool.Idle(key).size(), 1u);
    pool.BackToPool(sticker);
    EXPECT_EQ(pool.Idle(key).size(), 2u);
    EXPECT_FALSE(sticker->GetSceneObject().ActiveSelf());
}

TEST_F(Pools, IdleCopiesDestroyedElsewhereAreNotHandedOut) {
    pool.Init(star, 2);
    // The object is destroyed without telling the pool, whose list must then skip the dead entry.
    engine::DestroyImmediate(pool.Idle("Star")[0]->GetSceneObject());
    EXPECT_EQ(pool.Idle("Star").size(), 1u);
    Transform* first = pool.Get(star);
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->GetSceneObject().ActiveSelf());
}

TEST_F(Pools, TheLastManagerCreatedIsTheInstanceAndDestroyingOneDropsItsPools) {
    SceneObject& other = world.Spawn("Other");
    PoolManager& second = other.AddComponent<PoolManager>();
    EXPECT_EQ(PoolManager::Instance(), &second);
    PoolManager::SetInstance(&pool);
    EXPECT_EQ(PoolManager::Instance(), &pool);
    pool.Init(star, 3);
    // The destroyed manager is the current instance, so Instance() becomes null. It does not fall
    // back to second, although that one still exists.
    engine::DestroyImmediate(holder);
    EXPECT_EQ(PoolManager::Instance(), nullptr);
}

struct Counted {
    int gets = 0;
    int releases = 0;
    std::vector<int> items;
};

TEST(ObjectPool, CountsCreatesReusesTheLastReleasedAndRunsItsActions) {
    int gets = 0;
    int releases = 0;
    ObjectPool<Counted> pool([&](Counted& c) { ++c.gets, ++gets; }, [&](Counted& c) { ++c.releases, ++releases; });
    Counted* a = pool.Get();
    Counted* b = pool.Get();
    EXPECT_NE(a, b);
    // CountAll grows when an object is created, not when one is reused, and the active count is
    // CountAll less the idle ones: 2 - 0 here, 2 - 2 after both releases.
    EXPECT_EQ(pool.CountAll, 2);
    EXPECT_EQ(pool.CountInactive(), 0);
    EXPECT_EQ(pool.CountActive(), 2);
    pool.Release(a);
    pool.Release(b);
    EXPECT_EQ(pool.CountInactive(), 2);
    EXPECT_EQ(pool.CountActive(), 0);
    EXPECT_EQ(pool.Get(), b);  // a stack: the last released first
    EXPECT_EQ(pool.Get(), a);
    EXPECT_EQ(pool.CountAll, 2);
    EXPECT_EQ(gets, 4);
    EXPECT_EQ(releases, 2);
    EXPECT_EQ(a->gets, 2);
}

TEST(ObjectPool, AReleaseOfTheTopElementIsLoggedAndStillStored) {
    engine::MemorySink log;
    ObjectPool<Counted> pool(nullptr, nullptr);
    Counted* a = pool.Get();
    Counted* b = pool.Get();
    pool.Release(a);
    // The stack now holds a twice, so two entries are idle although b is still out.
    pool.Release(a);
    EXPECT_EQ(log.Count(engine::LogKind::Error), 1u);
    EXPECT_TRUE(log.Contains("Internal error. Trying to destroy object that is already released to pool."));
    EXPECT_EQ(pool.CountInactive(), 2);
    EXPECT_EQ(pool.CountActive(), 0);
    // Only the top is compared: a deeper element released again goes unnoticed.
    pool.Release(b);
    pool.Release(a);
    EXPECT_EQ(log.Count(engine::LogKind::Error), 1u);
    EXPECT_EQ(pool.CountInactive(), 4);
}

TEST(ListPool, HandsBackTheReleasedListEmpty) {
    std::vector<int>* list = ListPool<int>::Get();
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(list->empty());
    list->assign({1, 2, 3});
    ListPool<int>::Release(list);
    std::vector<int>* again = ListPool<int>::Get();
    EXPECT_EQ(again, list);
    EXPECT_TRUE(again->empty());
    EXPECT_NE(ListPool<int>::Get(), list);  // none idle: a new one
}

TEST(Pool, SharesOnePoolPerTypeWithoutActions) {
    Counted* c = Pool<Counted>::Get();
    c->items.push_back(4);
    Pool<Counted>::Release(c);
    Counted* again = Pool<Counted>::Get();
    EXPECT_EQ(again, c);
    EXPECT_EQ(again->items.size(), 1u);  // no release action: kept as it was
    // Handed back with its one item still inside, as the shared pool has no action that would
    // clear it.
    Pool<Counted>::Release(again);
}

}  // namespace
