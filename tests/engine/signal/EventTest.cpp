#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/signal/Event.h"
#include "engine/signal/Slot.h"

namespace {

TEST(Event, RaisesListenersInOrderWithArguments) {
    engine::Event<int, const std::string&> event;
    std::vector<std::string> calls;
    event.Add([&](int n, const std::string& s) { calls.push_back("a" + std::to_string(n) + s); });
    event.Add([&](int n, const std::string& s) { calls.push_back("b" + std::to_string(n) + s); });
    event.Raise(7, "x");
    EXPECT_EQ(calls, (std::vector<std::string>{"a7x", "b7x"}));
}

TEST(Event, RemoveByIdAndUnknownId) {
    engine::Event<> event;
    int a = 0, b = 0;
    const auto idA = event.Add([&] { ++a; });
    event.Add([&] { ++b; });
    EXPECT_TRUE(event.Remove(idA));
    EXPECT_FALSE(event.Remove(idA));
    event.Raise();
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 1);
    EXPECT_EQ(event.Count(), 1u);
}

// Listeners added during a raise run from the next raise on; listeners
// removed during a raise are not called by it.
TEST(Event, AddsWaitForTheNextRaiseRemovalsTakeEffectAtOnce) {
    engine::Event<> event;
    std::vector<std::string> calls;
    engine::ListenerId second = 0;
    event.Add([&] {
        calls.push_back("first");
        event.Remove(second);
        event.Add([&] { calls.push_back("added"); });
    });
    second = event.Add([&] { calls.push_back("second"); });

    event.Raise();
    EXPECT_EQ(calls, (std::vector<std::string>{"first"}));

    calls.clear();
    event.Raise();
    // The first listener adds one more each time it runs.
    EXPECT_EQ(calls, (std::vector<std::string>{"first", "added"}));
}

// The usual shape: a listener's owner unsubscribes when it is destroyed, and
// an earlier listener of the same raise destroys that owner (or clears the
// event). Calling the later listener then would reach a dead owner.
TEST(Event, ListenerRemovedByAnEarlierListenerIsNotCalled) {
    struct Owner {
        Owner(engine::Event<>& e, int& calledDead) : event(e) {
            id = event.Add([life = alive, &calledDead] {
                if (!*life) ++calledDead;
            });
        }
        ~Owner() {
            *alive = false;
            event.Remove(id);
        }
        engine::Event<>& event;
        std::shared_ptr<bool> alive = std::make_shared<bool>(true);
        engine::ListenerId id = 0;
    };
    for (const bool clear : {false, true}) {
        engine::Event<> event;
        int calledDead = 0;
        std::unique_ptr<Owner> owner;
        event.Add([&] {
            if (clear) event.Clear();
            owner.reset();
        });
        owner = std::make_unique<Owner>(event, calledDead);
        event.Raise();
        EXPECT_EQ(calledDead, 0) << (clear ? "cleared" : "removed") << " during the raise, yet called";
        EXPECT_EQ(event.Count(), clear ? 0u : 1u);
    }
}

TEST(Event, ListenerMayRemoveItselfAndClearAll) {
    engine::Event<> event;
    int self = 0, other = 0;
    engine::ListenerId selfId = 0;
    selfId = event.Add([&] {
        ++self;
        event.Remove(selfId);
    });
    event.Add([&] {
        ++other;
        event.Clear();
    });
    event.Raise();
    event.Raise();
    EXPECT_EQ(self, 1);
    EXPECT_EQ(other, 1);
    EXPECT_TRUE(event.Empty());
}

TEST(Slot, AssignReplacesClearEmpties) {
    engine::Slot<void(float)> slot;
    EXPECT_FALSE(slot);
    slot(0.5f);  // empty: nothing happens

    float first = -1, second = -1;
    slot = [&](float p) { first = p; };
    slot = [&](float p) { second = p; };
    slot(0.25f);
    EXPECT_EQ(first, -1);
    EXPECT_EQ(second, 0.25f);

    slot.Clear();
    EXPECT_FALSE(slot);
}

TEST(Slot, EmptySlotReturnsDefaultAndCallableMayClearItself) {
    engine::Slot<int()> answer;
    EXPECT_EQ(answer(), 0);

    engine::Slot<int()> once;
    once = [&] {
        once.Clear();
        return 42;
    };
    EXPECT_EQ(once(), 42);
    EXPECT_FALSE(once);
}

// The running callable outlives its slot's changes: its captures stay valid
// after it replaced the slot's callable or destroyed the slot's owner.
TEST(Slot, CallableSurvivesReplacingItsSlotAndDestroyingItsOwner) {
    struct Owner {
        engine::Slot<int(int)> slot;
    };
    auto owner = std::make_unique<Owner>();
    const std::string label(64, 'x');  // held on the heap by the callable's copy
    owner->slot = [&, label](int x) {
        owner->slot = [](int y) { return -y; };
        return x + static_cast<int>(label.size());
    };
    EXPECT_EQ(owner->slot(1), 65);
    EXPECT_EQ(owner->slot(1), -1);

    owner->slot = [&, label](int x) {
        owner.reset();
        return x + static_cast<int>(label.size());
    };
    EXPECT_EQ(owner->slot(2), 66);
    EXPECT_EQ(owner, nullptr);
}

TEST(Slot, CopiesHoldTheirOwnCallable) {
    engine::Slot<int()> counter = [n = 0]() mutable { return ++n; };
    EXPECT_EQ(counter(), 1);
    engine::Slot<int()> copy = counter;
    EXPECT_EQ(copy(), 2);
    EXPECT_EQ(copy(), 3);
    EXPECT_EQ(counter(), 2);  // untouched by the copy's calls
    counter = std::function<int()>();  // an empty callable empties the slot
    EXPECT_FALSE(counter);
    EXPECT_TRUE(copy);
}

}  // namespace
