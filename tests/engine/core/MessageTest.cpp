// Named messages sent to the components of a scene object.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/Behaviour.h"
#include "engine/core/SceneObject.h"
#include "engine/log/LogSinks.h"
#include "tests/support/World.h"

namespace engine::test {
namespace {

// Registers its handlers in Awake, so it can answer messages once its object has been active and
// not before. The handlers write what they receive into the component's own fields, where the
// tests read it.
class Listener : public Behaviour {
public:
    std::vector<std::string> received;
    Value last;

protected:
    void Awake() override {
        OnMessage("OnNetworkIsReady", [this](const Value& arg) { received.push_back("ready:" + arg.ToString()); });
        OnMessage("OnCount", [this](const Value& arg) { received.push_back("count:" + std::to_string(arg.AsInteger())); });
        OnMessage("Throw", [](const Value&) { throw std::runtime_error("handler failed"); });
        // Keeps the argument, so that a test can look at it after SendMessage has returned.
        OnMessage("OnValue", [this](const Value& arg) { last = arg; });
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
    // The messages arrive in the order they were sent. The 7 travels as an integer and becomes
    // text in the handler.
    EXPECT_EQ(a.received, (std::vector<std::string>{"ready:", "ready:wifi", "count:7"}));
    EXPECT_EQ(b.received, a.received);
}

TEST(Message, UnhandledOrInactiveIsIgnored) {
    MemorySink sink;
    World world;
    auto& o = world.Spawn("Target");
    auto& a = o.AddComponent<Listener>();
    // The result tells whether a handler took the message. It is false for a name that no
    // component registered and, below, for an inactive object whose listener does have the
    // handler.
    EXPECT_FALSE(o.SendMessage("NobodyListens", 1.5f));
    o.SetActive(false);
    EXPECT_FALSE(o.SendMessage("OnNetworkIsReady"));
    EXPECT_TRUE(a.received.empty());
    EXPECT_EQ(sink.Size(), 0u) << "an unhandled message must stay silent";
}

TEST(Message, ArgumentKinds) {
    // One argument and what each accessor must read from it. Kinds do not convert freely: in these
    // rows just numbers give a nonzero AsInteger or AsFloat, and just a Bool gives a true AsBool,
    // so true reads as 0 and 42 reads as false.
    struct Case {
        Value arg;
        ValueKind kind;
        const char* text;
        // Fractions are cut toward zero, so -2.5 gives -2 and not -3. A value out of range is
        // clamped: 1e300 gives INT64_MAX.
        std::int64_t asInteger;
        // A double too large for a float becomes infinity, as 1e300 does.
        float asFloat;
        bool asBool;
    };
    const Case cases[] = {
        {Value(), ValueKind::Nil, "", 0, 0.0f, false},
        {Value("abc"), ValueKind::Text, "abc", 0, 0.0f, false},
        {Value(std::string("x")), ValueKind::Text, "x", 0, 0.0f, false},
        {Value(42), ValueKind::Integer, "42", 42, 42.0f, false},
        {Value(2.5f), ValueKind::Number, "2.5", 2, 2.5f, false},
        {Value(-2.5), ValueKind::Number, "-2.5", -2, -2.5f, false},
        {Value(1e300), ValueKind::Number, "1e+300", INT64_MAX, INFINITY, false},
        {Value(true), ValueKind::Bool, "true", 0, 0.0f, true},
        {Value(Vector3(1, 2, 3)), ValueKind::Vector3, "(1, 2, 3)", 0, 0.0f, false},
        {Value(Value::List{1, "a"}), ValueKind::List, "[1, a]", 0, 0.0f, false},
        {Value(Value::Record{{"x", 1}, {"y", true}}), ValueKind::Record, "{x: 1, y: true}", 0, 0.0f, false},
        {Value(Value::Bytes{1, 2, 3}), ValueKind::Bytes, "3 bytes", 0, 0.0f, false},
    };
    for (const auto& c : cases) {
        // Names the row in a failure message, since all rows share the checks below.
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.arg.Kind(), c.kind);
        EXPECT_EQ(c.arg.ToString(), c.text);
        EXPECT_EQ(c.arg.AsInteger(), c.asInteger);
        EXPECT_FLOAT_EQ(c.arg.AsFloat(), c.asFloat);
        EXPECT_EQ(c.arg.AsBool(), c.asBool);
    }
}

// Messages carry object references, lists and records; a reference held in
// a message reads empty once its object is gone.
TEST(Message, CarriesReferencesListsAndRecords) {
    World world;
    auto& target = world.Spawn("Target");
    auto& listener = target.AddComponent<Listener>();
    auto& dragged = world.Spawn("Dragged");

    ASSERT_TRUE(target.SendMessage("OnValue", Value::Record{{"item", dragged}, {"path", Value::List{1, 2.5, "x"}}}));
    // Refers into listener.last instead of copying it, so the later checks read the stored message
    // itself. Another OnValue message would overwrite it.
    const Value::Record& record = listener.last.AsRecord();
    EXPECT_EQ(record["item"].AsObject<SceneObject>(), &dragged);
    ASSERT_EQ(record["path"].AsList().size(), 3u);
    EXPECT_EQ(record["path"].AsList()[2].AsText(), "x");
    EXPECT_TRUE(record["missing"].IsNil());

    DestroyImmediate(dragged);
    EXPECT_EQ(record["item"].AsObject(), nullptr);
    // The kind stays Object after the target is gone, so a handler cannot tell a dead reference by
    // Kind and has to test AsObject for null.
    EXPECT_EQ(record["item"].Kind(), ValueKind::Object);
    EXPECT_EQ(record["item"].ToString(), "null");
}

TEST(Message, HandlerExceptionIsLoggedAndOthersStillRun) {
    MemorySink sink;
    World world;
    auto& o = world.Spawn("Target");
    o.AddComponent<Listener>();
    auto& second = o.AddComponent<Listener>();
    // Both listeners throw, so two errors are logged. The message still counts as handled, hence
    // true.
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
    // Switched off before the listener is added, so that listener gets no Awake, registers no
    // handlers and must stay empty after the broadcast.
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
    // Removes one handler by name. The listener keeps the others, as the next message shows.
    a.RemoveMessageHandler("OnCount");
    EXPECT_FALSE(o.SendMessage("OnCount", 1));
    EXPECT_TRUE(o.SendMessage("OnNetworkIsReady"));
    // With its one listener gone, the object has nothing left to handle the message.
    DestroyImmediate(a);
    EXPECT_FALSE(o.SendMessage("OnNetworkIsReady"));
}

}  // namespace
}  // namespace engine::test
