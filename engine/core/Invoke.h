#pragma once
// Calls a component callback so that an exception it throws is logged (with
// the component and the callback named) and goes no further.

#include <memory>
#include <string>

#include "engine/core/Component.h"
#include "engine/log/Log.h"
#include "engine/log/StackTrace.h"

namespace engine::detail {

std::string DescribeCallback(const Component& component, const char* callback);

template <typename F>
void InvokeGuarded(Component& component, const char* callback, F&& f) {
    // Held so the report can tell whether the callback destroyed its own
    // component before throwing.
    std::shared_ptr<Lifeline> life = component.GetLifeline();
    try {
        f();
    } catch (...) {
        const std::string text = DescribeCurrentException();
        Log::Exception(text, life->object ? DescribeCallback(component, callback) : std::string("at ") + callback);
    }
}

}  // namespace engine::detail
