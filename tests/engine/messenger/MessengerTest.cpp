#include "engine/messenger/Messenger.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/log/LogSinks.h"

namespace {

using engine::ListenerId;
using engine::Messenger;

TEST(Messenger, BroadcastReachesListenersOfThatEventOnly) {
    Messenger messenger;
    std::vector<std::string> calls;
    messenger.AddListener("a", [&] { calls.push_back("a1"); });
    messenger.AddListener("a", [&] { calls.push_back("a2"); });
    messenger.AddListener("b", [&] { calls.push_back("b"); });
    messenger.AddListener<std::string>("text", [&](const std::string& s) { calls.push_back("text:" + s); });
    messenger.AddListener<int>("number", [&](const int& n) { calls.push_back("number:" + std::to_string(n)); });

    messenger.Broadcast("a");
    messenger.Broadcast("text", "hi");
    messenger.Broadcast("number", 7);
    messenger.Broadcast("nobody listens");
    messenger.Broadcast("nobody listens either", 3.5);

    EXPECT_EQ(calls, (std::vector<std::string>{"a1", "a2", "text:hi", "number:7"}));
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
    EXPECT_EQ(b, 1);
    EXPECT_EQ(messenger.ListenerCount("e"), 0u);
}

TEST(Messenger, ArgumentTypeMismatchIsLoggedAndNothingIsCalled) {
    engine::MemorySink log;
    Messenger messenger;
    int calls = 0;
    messenger.AddListener<int>("e", [&](const int&) { ++calls; });
    // A listener of another argument type is refused.
    EXPECT_EQ(messenger.AddListener("e", [&] { ++calls; }), 0u);
    EXPECT_EQ(messenger.ListenerCount("e"), 1u);

    messenger.Broadcast("e");
    messenger.Broadcast("e", std::string("x"));
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(log.Count(engine::LogKind::Error), 3u);

    messenger.Broadcast("e", 1);
    EXPECT_EQ(calls, 1);
}

TEST(Messenger, EmptiedEventAcceptsAnotherArgumentType) {
    Messenger messenger;
    const ListenerId id = messenger.AddListener<int>("e", [](const int&) {});
    ASSERT_TRUE(messenger.RemoveListener("e", id));
    std::string got;
    EXPECT_NE(messenger.AddListener<std::string>("e", [&](const std::string& s) { got = s; }), 0u);
    messenger.Broadcast("e", "now text");
    EXPECT_EQ(got, "now text");
}

TEST(Messenger, CleanupKeepsOnlyPermanentEvents) {
    Messenger messenger;
    int kept = 0;
    int dropped = 0;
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
    EXPECT_EQ(kept, 14);

    messenger.Clear();
    EXPECT_FALSE(messenger.IsPermanent("kept"));
    EXPECT_EQ(messenger.ListenerCount("kept"), 0u);
}

TEST(Messenger, ChangesDuringBroadcastApplyToTheNextOne) {
    Messenger messenger;
    std::vector<std::string> calls;
    ListenerId second = 0;
    ListenerId self = 0;
    self = messenger.AddListener("e", [&] {
        calls.push_back("first");
        // Remove itself and the next listener, add a new one: this broadcast
        // still sees the list as it began.
        messenger.RemoveListener("e", self);
        messenger.RemoveListener("e", second);
        messenger.AddListener("e", [&] { calls.push_back("added"); });
    });
    second = messenger.AddListener("e", [&] { calls.push_back("second"); });

    messenger.Broadcast("e");
    EXPECT_EQ(calls, (std::vector<std::string>{"first", "second"}));
    calls.clear();
    messenger.Broadcast("e");
    EXPECT_EQ(calls, (std::vector<std::string>{"added"}));
}

TEST(Messenger, CleanupDuringBroadcastIsSafe) {
    Messenger messenger;
    int after = 0;
    messenger.AddListener<int>("e", [&](const int&) { messenger.Cleanup(); });
    messenger.AddListener<int>("e", [&](const int& n) { after += n; });
    messenger.Broadcast("e", 5);
    EXPECT_EQ(after, 5);
    EXPECT_FALSE(messenger.HasListeners("e"));
    messenger.Broadcast("e", 5);
    EXPECT_EQ(after, 5);
}

TEST(Messenger, GlobalIsOneInstance) {
    Messenger& global = Messenger::Global();
    EXPECT_EQ(&global, &Messenger::Global());
    int calls = 0;
    const ListenerId id = global.AddListener("MessengerTest.global", [&] { ++calls; });
    Messenger::Global().Broadcast("MessengerTest.global");
    EXPECT_TRUE(global.RemoveListener("MessengerTest.global", id));
    EXPECT_EQ(calls, 1);
}

}  // namespace
