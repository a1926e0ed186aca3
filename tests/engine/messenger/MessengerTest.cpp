/*
 * Checks how named events travel from Broadcast to their listeners, both typed ones, whose
 * arguments are converted first, and dynamic ones, which receive the raw list of values. Listeners
 * are called in the order they were added. Much of the file covers changes made while a broadcast
 * is running: removal, addition, cleanup and the destruction of a listener's owner. Except for the
 * last test, each one uses its own Messenger, so no listeners carry over.
 */
#include "engine/messenger/Messenger.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/Behaviour.h"
#include "engine/core/SceneObject.h"
#include "engine/log/LogSinks.h"
#include "tests/support/World.h"

namespace {

using engine::ListenerId;
using engine::Messenger;
using engine::Value;
using engine::ValueArgs;

TEST(Messenger, BroadcastReachesListenersOfThatEventOnly) {
    Messenger messenger;
    std::vector<std::string> calls;
    messenger.AddListener("a", [&] { calls.push_back("a1"); });
    messenger.AddListener("a", [&] { calls.push_back("a2"); });
    messenger.AddListener("b", [&] { calls.push_back("b"); });
    messenger.AddListener<std::string>("text", [&](const std::string& s) { calls.push_back("text:" + s); });
    messenger.AddListener<int>("number", [&](int n) { calls.push_back("number:" + std::to_string(n)); });

    messenger.Broadcast("a");
    messenger.Broadcast("text", "hi");
    messenger.Broadcast("number", 7);
    // An event without listeners is accepted, with or without arguments.
    messenger.Broadcast("nobody listens");
    messenger.Broadcast("nobody listens either", 3.5);

    EXPECT_EQ(calls, (std::vector<std::string>{"a1", "a2", "text:hi", "number:7"}));
}

// A dynamic listener (as a script registers) and a typed native one share
// an event, whoever broadcasts.
TEST(Messenger, NativeAndDynamicListenersShareAnEvent) {
    Messenger messenger;
    std::vector<std::string> calls;
    messenger.AddListener<std::string, int>("progress", [&](const std::string& name, int percent) {
        calls.push_back("native " + name + " " + std::to_string(percent));
    });
    // The explicit Listener type registers the callback as a dynamic one, which gets the arguments
    // as they come, whatever their number or type.
    messenger.AddListener("progress", Messenger::Listener([&](ValueArgs args) {
        std::string text = "dynamic";
        for (const Value& arg : args) text += " " + arg.ToString();
        calls.push_back(text);
    }));

    messenger.Broadcast("progress", std::string("zip"), 40);
    // A script hands numbers over as doubles; whole ones reach an int.
    const std::vector<Value> fromScript{Value("zip"), Value(50.0)};
    // The vector is taken as the argument list itself and not as one argument, so the typed
    // listener gets a name and a number. The double 50.0 is whole and arrives as the int 50.
    messenger.Broadcast("progress", fromScript);

    EXPECT_EQ(calls, (std::vector<std::string>{"native zip 40", "dynamic zip 40", "native zip 50", "dynamic zip 50"}));
}

TEST(Messenger, ArgumentsThatDoNotFitATypedListenerAreLoggedAndSkipIt) {
    engine::MemorySink log;
    Messenger messenger;
    int typed = 0;
    int dynamic = 0;
    messenger.AddListener<int>("e", [&](int) { ++typed; });
    messenger.AddListener("e", Messenger::Listener([&](ValueArgs) { ++dynamic; }));

    messenger.Broadcast("e");                    // too few
    messenger.Broadcast("e", std::string("x"));  // not an int
    messenger.Broadcast("e", 2.5);               // not whole
    messenger.Broadcast("e", 1, 2);              // too many
    // Each of the four broadcasts fails for the typed listener alone: it logs one error apiece,
    // and the dynamic listener after it is still called.
    EXPECT_EQ(typed, 0);
    EXPECT_EQ(dynamic, 4);
    EXPECT_EQ(log.Count(engine::LogKind::Error), 4u);
    EXPECT_TRUE(log.Contains("\"e\" takes 1 argument, the broadcast gave (text): expected int32, got text"));

    // A refused broadcast does not unregister the listener; the next one that fits reaches it.
    messenger.Broadcast("e", 1);
    EXPECT_EQ(typed, 1);
}

TEST(Messenger, RemovedListenerIsNotCalledAndStaleIdsDoNothing) {
    Messenger messenger;
    int a = 0;
    int b = 0;
    const ListenerId idA = messenger.AddListener("e", [&] { ++a; });
    const ListenerId idB = messenger.AddListener("other", [&] { ++b; });
    // An id is only good for its own event.
    EXPECT_FALSE(messenger.RemoveListener("e", idB));
    EXPECT_TRUE(messenger.RemoveListener("e", idA));
    EXPECT_FALSE(messenger.RemoveListener("e", idA));
    messenger.Broadcast("e");
    messenger.Broadcast("other");
    EXPECT_EQ(a, 0);
    // The failed removal under the wrong event name left the listener of "other" in place.
    EXPECT_EQ(b, 1);
    EXPECT_EQ(messenger.ListenerCount("e"), 0u);
}

TEST(Messenger, CleanupKeepsOnlyPermanentEvents) {
    Messenger messenger;
    int kept = 0;
    int dropped = 0;
    // The mark belongs to the event name and can be set before there is a listener.
    messenger.MarkAsPermanent("kept");
    messenger.AddListener("kept", [&] { ++kept; });
    messenger.AddListener("kept", [&] { ++kept; });
    messenger.AddListener("dropped", [&] { ++dropped; });

    messenger.Cleanup();
    messenger.Broadcast("kept");
    messenger.Broadcast("dropped");
    EXPECT_EQ(kept, 2);
    EXPECT_EQ(dropped, 0);

    // The permanent mark outlives the cleanup and applies to later listeners.
    EXPECT_TRUE(messenger.IsPermanent("kept"));
    messenger.AddListener("kept", [&] { kept += 10; });
    messenger.Cleanup();
    messenger.Broadcast("kept");
    // The two first listeners survived both cleanups, so this broadcast adds 1 + 1 + 10 to the 2
    // from before.
    EXPECT_EQ(kept, 14);

    // Clear goes further than Cleanup: it also drops the permanent marks and the listeners under
    // them.
    messenger.Clear();
    EXPECT_FALSE(messenger.IsPermanent("kept"));
    EXPECT_EQ(messenger.ListenerCount("kept"), 0u);
}

TEST(Messenger, ListenerRemovedDuringABroadcastIsNotCalledInIt) {
    Messenger messenger;
    std::vector<std::string> calls;
    // Both ids are captured by reference and get their values after the lambda is created, so they
    // must be read when the broadcast runs and not earlier.
    ListenerId second = 0;
    ListenerId self = 0;
    // The callback goes on using its captures after it has removed itself, so the messenger must
    // keep the running callback alive until it returns.
    self = messenger.AddListener("e", [&] {
        calls.push_back("first");
        // Remove itself and the next listener, add a new one.
        messenger.RemoveListener("e", self);
        messenger.RemoveListener("e", second);
        messenger.AddListener("e", [&] { calls.push_back("added"); });
    });
    second = messenger.AddListener("e", [&] { calls.push_back("second"); });

    messenger.Broadcast("e");
    // The removed listener is skipped; the added one waits for the next broadcast.
    EXPECT_EQ(calls, (std::vector<std::string>{"first"}));
    calls.clear();
    messenger.Broadcast("e");
    EXPECT_EQ(calls, (std::vector<std::string>{"added"}));
}

TEST(Messenger, CleanupDuringABroadcastStopsIt) {
    Messenger messenger;
    int after = 0;
    // The event is not marked permanent, so Cleanup removes both listeners, including the one that
    // is running and the one whose turn has not come.
    messenger.AddListener("e", [&] { messenger.Cleanup(); });
    messenger.AddListener("e", [&] { ++after; });
    messenger.Broadcast("e");
    EXPECT_EQ(after, 0);
    EXPECT_FALSE(messenger.HasListeners("e"));
    messenger.Broadcast("e");
    EXPECT_EQ(after, 0);
}

// The usual pattern: a component subscribes in Awake and unsubscribes in
// OnDestroy. An earlier listener that destroys it must not have the
// broadcast go on into the destroyed component (a use after free).
class Subscriber : public engine::Behaviour {
public:
    // Neither pointer is owned. Both must be set before Subscribe, and the messenger must still
    // exist when OnDestroy runs.
    Messenger* messenger = nullptr;
    std::vector<std::string>* log = nullptr;

    void Subscribe() {
        // The callback holds a bare this, so it may only stay registered as long as the component
        // lives; m_id is kept for the removal in OnDestroy.
        m_id = messenger->AddListener("tap", [this] { log->push_back(GetSceneObject().Name()); });
    }

protected:
    void OnDestroy() override { messenger->RemoveListener("tap", m_id); }

private:
    ListenerId m_id = 0;
};

TEST(Messenger, ListenerWhoseOwnerWasDestroyedEarlierInTheBroadcastIsNotCalled) {
    engine::test::World world;
    Messenger messenger;
    std::vector<std::string> log;
    auto& victimObject = world.Spawn("Victim");

    // Added before the victim subscribes, so it runs first and the victim's listener is still
    // ahead in the same broadcast.
    messenger.AddListener("tap", [&] {
        log.push_back("destroyer");
        // The component's OnDestroy runs inside this call, so its listener is removed in the
        // middle of the broadcast.
        engine::DestroyImmediate(victimObject);
    });
    auto& victim = victimObject.AddComponent<Subscriber>();
    victim.messenger = &messenger;
    victim.log = &log;
    victim.Subscribe();

    messenger.Broadcast("tap");
    // The victim's object and component are gone by now, so only the log and the messenger are
    // looked at. The one remaining listener is the destroyer.
    EXPECT_EQ(log, (std::vector<std::string>{"destroyer"}));
    EXPECT_EQ(messenger.ListenerCount("tap"), 1u);
}

TEST(Messenger, GlobalIsOneInstance) {
    Messenger& global = Messenger::Global();
    EXPECT_EQ(&global, &Messenger::Global());
    int calls = 0;
    // The global instance outlives the test and the callback refers to the local calls, so the
    // listener has to be removed again before the test ends. The long event name keeps clear of
    // other users.
    const ListenerId id = global.AddListener("MessengerTest.global", [&] { ++calls; });
    Messenger::Global().Broadcast("MessengerTest.global");
    EXPECT_TRUE(global.RemoveListener("MessengerTest.global", id));
    EXPECT_EQ(calls, 1);
}

}  // namespace
