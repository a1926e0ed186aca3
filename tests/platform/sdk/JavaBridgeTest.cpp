/*
 * Exercises the JavaBridge from lookup to result: an object comes from GetStatic, a typed call on
 * it goes to the installed runtime, and the answer or the failure returns as a value. Scripted
 * tests hand DeviceWorld a JSON table of answers and afterwards read the simulated SDK's call
 * records. Messages take the opposite path: they are queued under a scene object's name and reach
 * a Receiver on that object when a frame runs, so a test must register its handlers before running
 * frames. The runtime and the queue are reached through static functions, so each test builds its
 * own world first.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

#include "engine/core/Behaviour.h"
#include "engine/loop/Time.h"
#include "engine/scene/SceneManager.h"
#include "tests/platform/sdk/SdkTestSupport.h"

namespace {

using engine::JavaBridge;
using engine::JavaString;
using engine::LogKind;
using engine::Time;
using platform_test::DeviceWorld;
using platform_test::LogLines;

// Records the SDK messages it is sent.
class Receiver : public engine::Behaviour {
public:
    // Frame and thread are taken while the handler runs, so a test can check when and where a
    // message was delivered as well as what it said.
    struct Got {
        std::string method;
        std::string arg;
        std::uint64_t frame;
        std::thread::id thread;
    };
    std::vector<Got> got;

    void Listen(const std::string& method) {
        // The name is copied into the handler, which runs in a later frame when the argument of
        // Listen may be gone. Names passed as const char* become temporaries that end with the
        // Listen call.
        OnMessage(method, [this, method](const engine::Value& arg) {
            got.push_back({method, arg.AsText(), Time::frameCount, std::this_thread::get_id()});
        });
    }
};

TEST(JavaBridge, NoBridgeOffTheDevice) {
    for (auto profile : {engine::DeviceProfile::Desktop, engine::DeviceProfile::Editor}) {
        DeviceWorld w(profile);
        EXPECT_FALSE(JavaBridge::Exists());
        const auto found = JavaBridge::GetStatic("com.common.android.InternalInterfaceManager", "instance");
        EXPECT_FALSE(found.Ok());
        EXPECT_EQ(found.Error(), "no Java bridge on this platform");
        // The lookup is refused before it gets to the SDK: even the simulated one in this world
        // has recorded nothing.
        EXPECT_TRUE(w.sdk->Calls().empty());
    }
}

TEST(JavaBridge, DeviceProfilesHaveOneOnceInstalled) {
    for (auto profile : {engine::DeviceProfile::Android, engine::DeviceProfile::Ios}) {
        // A bare World, not a DeviceWorld, lets the profile and the runtime be set in separate
        // steps with a check between them. It lives inside the loop because the second pass again
        // expects no runtime at the start.
        engine::test::World world;
        engine::Application::SetDeviceProfile(profile);
        EXPECT_FALSE(JavaBridge::Exists()) << "no runtime yet";
        engine::SimulatedSdk::Install();
        EXPECT_TRUE(JavaBridge::Exists());
    }
}

TEST(JavaBridge, TypedCallsAndTheirRecords) {
    DeviceWorld w(engine::DeviceProfile::Android, R"({ "calls": {
        "com.x.Area.count": 7, "com.x.Area.name": "crayons", "com.x.Area.scale": 1.5,
        "com.x.Area.flag": [false, true], "com.x.Area.nothing": null } })");
    const auto area = JavaBridge::GetStatic("com.x.Area", "instance");
    ASSERT_TRUE(area.Ok()) << area.Error();
    // The C++ type of each argument picks the Java type in the record. A bare 4 is an int, so the
    // cast to 64 bits is what makes the third argument a long.
    EXPECT_EQ(area.Get().Call<std::int32_t>("count", std::string("a"), std::int32_t(3), std::int64_t(4), true).Get(), 7);
    EXPECT_EQ(area.Get().Call<JavaString>("name").Get(), JavaString("crayons"));
    // A Java null stays distinct from any text: it is a successful call whose JavaString holds no
    // value.
    EXPECT_EQ(area.Get().Call<JavaString>("nothing").Get(), std::nullopt);
    EXPECT_FLOAT_EQ(area.Get().Call<float>("scale").Get(), 1.5f);
    // A sequence answers in order and then keeps its last answer.
    EXPECT_FALSE(area.Get().Call<bool>("flag").Get());
    EXPECT_TRUE(area.Get().Call<bool>("flag").Get());
    EXPECT_TRUE(area.Get().Call<bool>("flag").Get());
    // Unscripted methods answer their type's default.
    EXPECT_EQ(area.Get().Call<std::int32_t>("other").Get(), 0);

    const auto counts = w.sdk->CallsTo("com.x.Area.count");
    ASSERT_EQ(counts.size(), 1u);
    EXPECT_EQ(counts[0].argTypes, (std::vector<std::string>{"String", "int", "long", "boolean"}));
    EXPECT_EQ(counts[0].ToString(), R"(com.x.Area.count(String "a", int 3, long 4, boolean true) -> int 7)");
}

TEST(JavaBridge, FailuresReachTheCallerAsResults) {
    // With strict set, a method or class the script doesn't name fails with the matching Java
    // error, where the previous test got a default of 0. The number for size is 2^64 - 1, about
    // twice the largest signed 64-bit value.
    DeviceWorld w(engine::DeviceProfile::Android, R"({ "strict": true, "calls": {
        "com.x.Area.boom": { "throws": "java.lang.IllegalStateException: not now" },
        "com.x.Area.count": "seven", "com.x.Area.scale": 1e300, "com.x.Area.size": 18446744073709551615 } })");
    const auto area = JavaBridge::GetStatic("com.x.Area", "instance");
    ASSERT_TRUE(area.Ok());
    const auto thrown = area.Get().Call("boom");
    // A scripted Java exception is passed on word for word. An exception thrown in C++ by the
    // runtime gets the method name in front, as a later test shows.
    EXPECT_EQ(thrown.Error(), "java.lang.IllegalStateException: not now");
    const auto missing = area.Get().Call<bool>("isTablet");
    EXPECT_EQ(missing.Error(), "java.lang.NoSuchMethodError: com.x.Area.isTablet");
    // The scripted answer is text, and asking for an int reports the mismatch instead of
    // converting it or giving 0.
    const auto wrongType = area.Get().Call<std::int32_t>("count");
    EXPECT_NE(wrongType.Error().find("which returns int"), std::string::npos) << wrongType.Error();
    // 1e300 is a finite double, but a float ends near 3.4e38, so narrowing must fail and not yield
    // infinity.
    EXPECT_FALSE(area.Get().Call<float>("scale").Ok()) << "beyond a float";
    EXPECT_FALSE(area.Get().Call<std::int64_t>("size").Ok()) << "beyond a long";
    const auto unknownClass = JavaBridge::GetStatic("com.x.Nowhere", "instance");
    EXPECT_EQ(unknownClass.Error(), "java.lang.ClassNotFoundException: com.x.Nowhere");
    EXPECT_FALSE(JavaBridge::GetStatic("com.x.Area", "other").Ok());
    EXPECT_FALSE(engine::JavaObject().Call("anything").Ok()) << "a null object calls nothing";
}

// A runtime that breaks its promise not to throw.
class ThrowingRuntime final : public engine::JavaRuntime {
public:
    // This one has to succeed, since a test needs a live object before it can reach the throwing
    // Call.
    engine::JavaResult<engine::JavaObjectId> GetStaticObject(std::string_view, std::string_view) override {
        return engine::JavaResult<engine::JavaObjectId>::Success(1);
    }
    engine::JavaResult<engine::JavaObjectId> CurrentActivity() override { throw std::runtime_error("no activity"); }
    engine::JavaResult<engine::JavaObjectId> NewObject(std::string_view, std::span<const engine::JavaValue>) override {
        // An int is not a std::exception, so a handler for that type alone would let this one
        // through.
        throw 42;
    }
    engine::JavaResult<engine::JavaValue> Call(const engine::JavaCall&) override {
        throw std::runtime_error("JNI exploded");
    }
    std::string ClassOf(engine::JavaObjectId) override { return "X"; }
    void Release(engine::JavaObjectId) override {}
    void OnFrame() override { throw std::logic_error("frame hook"); }
};

TEST(JavaBridge, ARuntimeThatThrowsIsAFailureNotACrash) {
    engine::test::World world;
    LogLines log;
    engine::Application::SetDeviceProfile(engine::DeviceProfile::Android);
    JavaBridge::Install(std::make_shared<ThrowingRuntime>());
    const auto object = JavaBridge::GetStatic("X", "instance");
    ASSERT_TRUE(object.Ok());
    const auto call = object.Get().Call<bool>("isTablet");
    EXPECT_EQ(call.Error(), "isTablet threw: JNI exploded");
    // A method name that is a view into a longer text names only itself.
    const std::string names = "isTabletOrPhone";
    // The view covers the first 8 characters, "isTablet", with no terminator after them. Code that
    // treated its data as a C string would report isTabletOrPhone in the error.
    const auto viewed = object.Get().Call<bool>(std::string_view(names).substr(0, 8));
    EXPECT_EQ(viewed.Error(), "isTablet threw: JNI exploded");
    EXPECT_FALSE(JavaBridge::CurrentActivity().Ok());
    EXPECT_FALSE(JavaBridge::NewObject("java.util.HashMap").Ok());
    world.RunFrames(2);
    // Two frames give two errors: a throw neither stops the frame loop nor switches the hook off.
    EXPECT_EQ(log.Count("SDK frame hook threw: frame hook", LogKind::Error), 2);
}

TEST(JavaBridge, CallbacksArriveOnTheMainThreadAfterTheirFrames) {
    // A rule with "when" is triggered by that call, while the one without it is sent unprompted at
    // the start. The two rules for the same call differ in delay, so they arrive in the reverse of
    // their listed order.
    DeviceWorld w(engine::DeviceProfile::Android, R"({ "after": [
        { "when": "com.x.T.vexaIsReady", "send": { "to": "[PluginManager]", "method": "OnNetworkIsReady", "arg": "wifi" },
          "delayFrames": 3 },
        { "when": "com.x.T.vexaIsReady", "send": { "to": "[PluginManager]", "method": "OnAdsLoaded", "arg": {"adType": 2724} } },
        { "send": { "to": "[PluginManager]", "method": "OnStart" } } ] })");
    auto& receiver = w.world.Spawn("[PluginManager]").AddComponent<Receiver>();
    // Handlers must be in place before the first frame, because OnStart goes out then and a
    // message without a handler is dropped.
    for (const char* m : {"OnNetworkIsReady", "OnAdsLoaded", "OnStart"}) receiver.Listen(m);

    w.world.RunFrames(1);
    ASSERT_EQ(receiver.got.size(), 1u);
    EXPECT_EQ(receiver.got[0].method, "OnStart");

    const auto ready = JavaBridge::GetStatic("com.x.T", "instance");
    ASSERT_TRUE(ready.Ok());
    ASSERT_TRUE(ready.Get().Call("vexaIsReady").Ok());
    // No frame has run since the call, so this is the frame in which it was made.
    const std::uint64_t callFrame = Time::frameCount;
    EXPECT_EQ(receiver.got.size(), 1u) << "never inside the call";
    // The last message is due at callFrame + 4, so five frames leave one spare in which a
    // duplicate would show up.
    w.world.RunFrames(5);
    ASSERT_EQ(receiver.got.size(), 3u);
    EXPECT_EQ(receiver.got[1].method, "OnAdsLoaded");
    EXPECT_EQ(receiver.got[1].arg, R"({"adType":2724})");
    EXPECT_EQ(receiver.got[1].frame, callFrame + 1);
    EXPECT_EQ(receiver.got[2].method, "OnNetworkIsReady");
    EXPECT_EQ(receiver.got[2].arg, "wifi");
    // A message goes out on the next frame at the earliest, and delayFrames adds to that: 1 + 3 =
    // 4.
    EXPECT_EQ(receiver.got[2].frame, callFrame + 4) << "three frames run without it";
}

TEST(JavaBridge, MessagesPostedOnAnotherThreadAreDeliveredOnTheMainOne) {
    DeviceWorld w;
    auto& receiver = w.world.Spawn("Receiver").AddComponent<Receiver>();
    receiver.Listen("OnShareSuccessed");
    std::thread sdkThread([] {
        for (int i = 0; i < 50; ++i) JavaBridge::PostMessage("Receiver", "OnShareSuccessed", std::to_string(i));
    });
    // Joining first means all 50 posts are finished, so the empty list below proves that posting
    // only queues and isn't a matter of timing.
    sdkThread.join();
    EXPECT_TRUE(receiver.got.empty());
    w.world.RunFrames(1);
    ASSERT_EQ(receiver.got.size(), 50u);
    for (int i = 0; i < 50; ++i) {
        EXPECT_EQ(receiver.got[i].arg, std::to_string(i)) << "in posting order";
        EXPECT_EQ(receiver.got[i].thread, std::this_thread::get_id());
    }
}

TEST(JavaBridge, BadMessagesAreLoggedAndTheRestStillGoOut) {
    DeviceWorld w;
    LogLines log;
    auto& receiver = w.world.Spawn("Receiver").AddComponent<Receiver>();
    receiver.Listen("OnGood");
    receiver.OnMessage("OnThrow", [](const engine::Value&) { throw std::runtime_error("listener broke"); });
    // The three bad messages are queued ahead of the good one, which therefore arrives only if
    // delivery carries on past each of them.
    JavaBridge::PostMessage("Nobody", "OnGood", "");
    JavaBridge::PostMessage("Receiver", "OnUnknown", "x");
    JavaBridge::PostMessage("Receiver", "OnThrow", "x");
    JavaBridge::PostMessage("Receiver", "OnGood", "after");
    w.world.RunFrames(1);
    ASSERT_EQ(receiver.got.size(), 1u);
    EXPECT_EQ(receiver.got[0].arg, "after");
    EXPECT_EQ(log.Count("SDK message OnGood for a missing scene object \"Nobody\" dropped", LogKind::Warning), 1);
    EXPECT_EQ(log.Count("SDK message OnUnknown to \"Receiver\" has no handler; dropped", LogKind::Warning), 1);
    EXPECT_EQ(log.Count("listener broke", LogKind::Exception), 1) << log.All();
    // Dropped and failed messages leave the queue too; none is kept for another try.
    EXPECT_EQ(JavaBridge::PendingMessages(), 0u);

    // A receiver that destroys its own object and then throws: the throw is
    // reported without reading the freed handler, and the next message
    // still goes out.
    auto& doomed = w.world.Spawn("Doomed").AddComponent<Receiver>();
    doomed.OnMessage("OnQuit", [&doomed](const engine::Value&) {
        // This destroys the receiver that owns the running handler, so nothing captured may be
        // used after it. The throw needs only a literal.
        engine::DestroyImmediate(doomed.GetSceneObject());
        throw std::runtime_error("gone and broke");
    });
    JavaBridge::PostMessage("Doomed", "OnQuit", "");
    JavaBridge::PostMessage("Receiver", "OnGood", "still");
    w.world.RunFrames(1);
    EXPECT_FALSE(engine::FindSceneObject("Doomed"));
    ASSERT_EQ(receiver.got.size(), 2u);
    EXPECT_EQ(receiver.got[1].arg, "still");
    EXPECT_EQ(log.Count("gone and broke", LogKind::Exception), 1) << log.All();
}

TEST(JavaBridge, ObjectsOfAReplacedRuntimeAreDead) {
    DeviceWorld w;
    const auto old = JavaBridge::GetStatic("com.x.Area", "instance");
    ASSERT_TRUE(old.Ok());
    engine::SimulatedSdk::Install();
    // Each runtime hands out its own object ids, as ThrowingRuntime does with 1, so an old id
    // passed to a new runtime could name a different object. The call has to fail instead.
    EXPECT_FALSE(old.Get().Call("ping").Ok());
    EXPECT_TRUE(w.sdk->CallsTo("com.x.Area.ping").empty());
}

}  // namespace
