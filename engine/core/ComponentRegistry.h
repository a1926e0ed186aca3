#pragma once
// The components that receive frame calls: every enabled component on an
// active object, in the order they were enabled. The engine runs the frame
// phases through it. Components enabled during a phase join from the next
// one; components removed during a phase are skipped.

#include <cstddef>
#include <vector>

namespace engine {

class Component;

class ComponentRegistry {
public:
    static void RunStarts();  // Start for every registered component not yet started
    static void RunFixedUpdate();
    static void RunUpdate();
    static void RunLateUpdate();
    static void BroadcastPause(bool paused);
    static void BroadcastFocus(bool focused);
    static void BroadcastQuit();

    static std::size_t Count();
    static void Reset();

private:
    friend class Component;
    static void Register(Component& c);
    static void Unregister(Component& c);
    template <typename F>
    static void ForEach(F&& f, bool requireStarted);
    static void Compact();
};

}  // namespace engine
