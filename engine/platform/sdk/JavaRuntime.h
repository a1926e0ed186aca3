#pragma once
// What answers the Java bridge: on a phone the Java VM, here the simulated
// SDK. The bridge hands it object ids it made itself and never frees them
// twice; it may fail any operation with a message (it must not throw, but a
// throw is caught by the bridge and reported as a failure all the same).

#include <span>
#include <string>
#include <string_view>

#include "engine/platform/sdk/JavaValue.h"

namespace engine {

struct JavaCall {
    JavaObjectId self = 0;
    std::string_view className;  // of `self`
    std::string_view method;
    std::string_view signature;  // empty when the caller gave none
    std::span<const JavaValue> args;
    JavaType result = JavaType::Void;
};

class JavaRuntime {
public:
    virtual ~JavaRuntime() = default;

    // The object in a class's static field ("instance"); 0 when the field is null.
    virtual JavaResult<JavaObjectId> GetStaticObject(std::string_view className, std::string_view field) = 0;
    // The Android activity the app runs in.
    virtual JavaResult<JavaObjectId> CurrentActivity() = 0;
    virtual JavaResult<JavaObjectId> NewObject(std::string_view className, std::span<const JavaValue> args) = 0;
    // The result must be of call.result's kind (null is allowed for String).
    virtual JavaResult<JavaValue> Call(const JavaCall& call) = 0;
    virtual std::string ClassOf(JavaObjectId object) = 0;
    virtual void Release(JavaObjectId object) = 0;

    // Once per engine frame on the main thread, before messages are delivered.
    virtual void OnFrame() {}
};

}  // namespace engine
