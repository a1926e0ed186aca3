#pragma once
// The engine's Java bridge: finds the SDK's objects, creates Java objects,
// and carries the SDK's callbacks to scene objects.
//
// Calls are main-thread only and answer JavaResults (see JavaValue.h). The
// bridge exists only on the device profiles (Android, iOS) and only once a
// runtime is installed; elsewhere every operation fails with "no Java bridge
// on this platform".
//
// Callbacks are named messages: the SDK posts (receiver object name, method
// name, one text argument) from any thread, and the bridge delivers them on
// the main thread at the start of the next frame (input phase), as
// SceneObject::SendMessage with the text as argument. A message for a scene
// object that does not exist, or that no component handles, is logged and
// dropped; a handler that throws is logged by the object and the next
// message still goes out.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/platform/sdk/JavaRuntime.h"
#include "engine/platform/sdk/JavaValue.h"

namespace engine {

struct JavaMessage {
    std::string receiver;
    std::string method;
    std::string arg;
};

class JavaBridge {
public:
    // The runtime that answers from now on (nullptr removes it). Objects of
    // an earlier runtime become dead: their calls fail.
    static void Install(std::shared_ptr<JavaRuntime> runtime);
    static JavaRuntime* Runtime();
    // A runtime is installed and the device profile is Android or iOS.
    static bool Exists();

    // The object held in a class's static field; a null field is a failure
    // ("... has no instance").
    static JavaResult<JavaObject> GetStatic(std::string_view className, std::string_view field);
    static JavaResult<JavaObject> CurrentActivity();
    static JavaResult<JavaObject> NewObject(std::string_view className, std::vector<JavaValue> args = {});

    // Any thread.
    static void PostMessage(std::string receiver, std::string method, std::string arg);
    static std::size_t PendingMessages();
    // Main thread: delivers what was posted so far (messages posted while
    // delivering wait for the next call). Returns how many were delivered
    // to a handler.
    static std::size_t DeliverMessages();
    // The runtime's frame hook, then DeliverMessages. The bridge runs it in
    // every frame's input phase of the engine alive when it was installed or
    // created later.
    static void Frame();

    // No runtime, no pending messages.
    static void Reset();

private:
    friend class JavaObject;
    static JavaResult<JavaValue> Call(const JavaObject& self, JavaMethod method, std::vector<JavaValue> args,
                                      JavaType result);
    static JavaObject Wrap(JavaObjectId id, std::string className);
};

}  // namespace engine
