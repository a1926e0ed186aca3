/*
 * Describes the static members of Time to the reflection registry, from which the Lua binding
 * resolves reads and writes such as Time.timeScale by name.
 */
#include "engine/loop/LoopReflection.h"

#include <cstdint>

#include "engine/core/Reflector.h"
#include "engine/loop/Time.h"

namespace engine {
namespace {

// Entries bind to the statics themselves, so a script's write changes the value C++ code sees and
// lasts until Time::Reset. frameCount instead goes through a getter, which casts the unsigned
// counter to std::int64_t on each read.
void ReflectTime(Reflector<Time>& r) {
    // What the engine writes each frame is read-only for scripts; the knobs
    // code may set are read/write.
    r.StaticField("deltaTime", &Time::deltaTime, Access::ScriptRead)
        .StaticField("unscaledDeltaTime", &Time::unscaledDeltaTime, Access::ScriptRead)
        .StaticField("time", &Time::time, Access::ScriptRead)
        .StaticField("unscaledTime", &Time::unscaledTime, Access::ScriptRead)
        .StaticField("realtimeSinceStartup", &Time::realtimeSinceStartup, Access::ScriptRead)
        .StaticField("fixedTime", &Time::fixedTime, Access::ScriptRead)
        .StaticProperty("frameCount", [] { return static_cast<std::int64_t>(Time::frameCount); }, Access::ScriptRead)
        .StaticField("inFixedTimeStep", &Time::inFixedTimeStep, Access::ScriptRead)
        .StaticField("timeScale", &Time::timeScale, Access::Script)
        .StaticField("fixedDeltaTime", &Time::fixedDeltaTime, Access::Script)
        .StaticField("maximumDeltaTime", &Time::maximumDeltaTime, Access::Script)
        .StaticField("targetFrameRate", &Time::targetFrameRate, Access::Script);
}

}  // namespace

// The string is part of the script API: the Lua binding places a class table at the global path
// given by the type's name.
void RegisterLoopTypes() { TypeRegistry::Register<Time>("Time", &ReflectTime); }

}  // namespace engine
