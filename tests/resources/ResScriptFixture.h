#pragma once
// The resource managers' fixture with a Lua state that sees the managers'
// bound classes, for tests that drive them the way scripts do.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/audio/AudioReflection.h"
#include "engine/lua/LuaState.h"
#include "engine/render/RenderReflection.h"
#include "resources/ResourcesTypes.h"
#include "tests/engine/audio/AudioTestSupport.h"
#include "tests/resources/ResManagerTestSupport.h"

namespace restest {

class ResScriptFixture : public ResManagerFixture {
protected:
    void SetUp() override {
        ResManagerFixture::SetUp();
        engine::RegisterRenderTypes();
        engine::RegisterAudioTypes();
        RegisterResourcesTypes();
        lua = std::make_unique<engine::LuaState>();
        lua->ExposeAll();
        lua->SetPrintSink([this](const std::string& line) { printed.push_back(line); });
    }
    void TearDown() override {
        lua.reset();
        ResManagerFixture::TearDown();
    }
    void Run(const std::string& code) { ASSERT_TRUE(lua->DoString(code, "test.lua")) << lua->LastError(); }

    audiotest::MixerScope mixer{8000, 1};
    std::unique_ptr<engine::LuaState> lua;
    std::vector<std::string> printed;
};

}  // namespace restest
