#pragma once
// Runs engine code that calls out to listeners, builders or hooks: an
// exception it throws is logged with `where` as its stack text and goes no
// further, so one faulty listener cannot stop the frame loop.

#include <string_view>

#include "engine/log/Log.h"
#include "engine/log/StackTrace.h"

namespace engine {

template <typename F>
void RunGuarded(std::string_view where, F&& f) {
    try {
        f();
    } catch (...) {
        Log::Exception(DescribeCurrentException(), where);
    }
}

}  // namespace engine
