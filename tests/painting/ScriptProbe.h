#pragma once
// A Lua state with every registered class exposed that keeps what the
// script prints, one entry per print call.

#include <string>
#include <vector>

#include "engine/lua/LuaState.h"

namespace painting_test {

struct ScriptProbe {
    ScriptProbe() {
        lua.ExposeAll();
        lua.SetPrintSink([this](const std::string& line) { printed.push_back(line); });
    }
    ScriptProbe(const ScriptProbe&) = delete;
    ScriptProbe& operator=(const ScriptProbe&) = delete;

    engine::LuaState lua;
    std::vector<std::string> printed;
};

}  // namespace painting_test
