// Named messages sent to the components of a scene object.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/Behaviour.h"
#include "engine/core/SceneObject.h"
#include "engine/log/LogSinks.h"
#include "tests/support/World.h"

namespace engine::test {
namespace {

class Listener : public Behaviour {
public:
    std::vector<std::string> received;

protected:
    void Awake() override {
        OnMessage("OnNetworkIsReady", [this](const MessageArg& arg) { received.push_back("ready:" + arg.ToString()); });
        OnMessage("OnCount", [this](const MessageArg& arg) { received.push_back("count:" + std::to_string(arg.AsInt())); });
        OnMessage("Throw", [](const MessageArg&) { throw std::runtime_error("handler failed"); });
    }
};

TEST(Message, ReachesEveryHandlingComponent) {
    World world;
    auto& o = world.Spawn("[PluginManager]");
    auto& a = o.AddComponent<Listener>();
    auto& b = o.AddComponent<Listener>();
    b.SetEnabled(false);  // disabled components still receive messages

    EXPECT_TRUE(o.SendMessage("OnNetworkIsReady", ""));
    EXPECT_TRUE(o.SendMessage("OnNetworkIsReady", "wifi"));
    EXPECT_TRUE(o.SendMessage("OnCount", 7));
    EXPECT_EQ(a.received, (std::vector<std::string>{"ready:", "ready:wifi", "count:7"}));
    EXPECT_EQ(b.received, a.received);
}

TEST(Message, UnhandledOrInactiveIsIgnored) {
    MemorySink sink;
    World world;
    auto& o = world.Spawn("Target");
    auto& a = o.AddComponent<Listener>();
    EXPECT_FALSE(o.SendMessage("NobodyListens", 1.5f));
    o.SetActive(false);
    EXPECT_FALSE(o.SendMessage("OnNetworkIsReady"));
    EXPECT_TRUE(a.received.empty());
    EXPECT_EQ(sink.Size(), 0u) << "an unhandled message must stay silent";
}

TEST(Message, ArgumentKinds) {
    struct Case {
        MessageArg arg;
        const char* text;
        int asInt;
        float asFloat;
        bool asBool;
    };
    const Case cases[] = {
        {MessageArg(), "", 0, 0.0f, false},
        {MessageArg("abc"), "abc", 0, 0.0f, false},
        {MessageArg(std::string("x")), "x", 0, 0.0f, false},
        {MessageArg(42), "42", 42, 42.0f, false},
        {MessageArg(2.5f), "2.5", 2, 2.5f, false},
        {MessageArg(true), "true", 0, 0.0f, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.arg.ToString(), c.text);
        EXPECT_EQ(c.arg.AsInt(), c.asInt) << c.text;
        EXPECT_FLOAT_EQ(c.arg.AsFloat(), c.asFloat) << c.text;
        EXPECT_EQ(c.arg.AsBool(), c.asBool) << c.text;
    }
    EXPECT_TRUE(MessageArg().IsNone());
    EXPECT_TRUE(MessageArg("s").IsString());
    EXPECT_TRUE(MessageArg(true).IsBool());
}

TEST(Message, HandlerExceptionIsLoggedAndOthersStillRun) {
    MemorySink sink;
    World world;
    auto& o = world.Spawn("Target");
    o.AddComponent<Listener>();
    auto& second = o.AddComponent<Listener>();
    EXPECT_TRUE(o.SendMessage("Throw"));
    EXPECT_EQ(sink.CountContaining("handler failed"), 2u);
    EXPECT_TRUE(o.SendMessage("OnCount", 1));
    EXPECT_EQ(second.received.size(), 1u);
}

TEST(Message, BroadcastReachesActiveDescendants) {
    World world;
    auto& root = world.Spawn("Root");
    auto& r = root.AddComponent<Listener>();
    auto& child = root.CreateChild("Child");
    auto& c = child.AddComponent<Listener>();
    auto& hidden = root.CreateChild("Hidden");
    hidden.SetActive(false);
    auto& h = hidden.AddComponent<Listener>();
    EXPECT_TRUE(root.BroadcastMessage("OnCount", 3));
    EXPECT_EQ(r.received.size(), 1u);
    EXPECT_EQ(c.received.size(), 1u);
    EXPECT_TRUE(h.received.empty());
}

TEST(Message, RemovedOrDestroyedHandlersAreNotCalled) {
    World world;
    auto& o = world.Spawn("Target");
    auto& a = o.AddComponent<Listener>();
    a.RemoveMessageHandler("OnCount");
    EXPECT_FALSE(o.SendMessage("OnCount", 1));
    EXPECT_TRUE(o.SendMessage("OnNetworkIsReady"));
    DestroyImmediate(a);
    EXPECT_FALSE(o.SendMessage("OnNetworkIsReady"));
}

}  // namespace
}  // namespace engine::test
