#pragma once
// A hub test: a virtual-time world, the hub's message files from the source
// tree as built-in resources, and (on demand) the Android profile with a
// simulated SDK whose calls the test reads back.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/audio/AudioListener.h"
#include "engine/bundle/Resources.h"
#include "engine/platform/Application.h"
#include "engine/platform/sdk/JavaBridge.h"
#include "engine/platform/sdk/SdkScript.h"
#include "engine/platform/sdk/SimulatedSdk.h"
#include "platform/PluginManager.h"
#include "tests/platform/hub/LogCapture.h"
#include "tests/support/World.h"

namespace hubtest {

inline constexpr const char* kInternal = "com.common.android.InternalInterfaceManager";
inline constexpr const char* kAds = "com.common.android.ads.AdsManager";
inline constexpr const char* kPermission = "com.common.android.permission.PermissionHelper";

class HubTest : public ::testing::Test {
protected:
    engine::test::World world;
    std::shared_ptr<engine::SimulatedSdk> sdk;

    HubTest() {
        engine::AudioListener::Reset();
        engine::Resources::SetFolder(std::string(CRAYON_SOURCE_DIR) + "/platform/Resources");
        // Off the device nothing answers calls, but callbacks still travel
        // as messages once a runtime is there.
        sdk = engine::SimulatedSdk::Install();
    }
    ~HubTest() override { engine::AudioListener::Reset(); }

    // The device profile with a simulated SDK answering from `script`.
    void OnAndroid(std::string_view script = "{}") {
        engine::Application::SetDeviceProfile(engine::DeviceProfile::Android);
        auto parsed = engine::ParseSdkScript(script);
        ASSERT_TRUE(parsed.script) << parsed.error;
        sdk = engine::SimulatedSdk::Install(std::move(*parsed.script));
    }

    PluginManager& Hub() { return PluginManager::Instance(); }

    // A callback as the SDK sends it; delivered at the next frame.
    void Send(const std::string& method, const std::string& arg) {
        engine::JavaBridge::PostMessage("[PluginManager]", method, arg);
        world.RunFrames(1);
    }

    // The recorded calls of "Class.method", each as
    // `Class.method(int 2722) -> boolean true`.
    std::vector<std::string> Calls(const std::string& className, const std::string& method) const {
        std::vector<std::string> texts;
        if (!sdk) return texts;
        for (const auto& record : sdk->CallsTo(className + "." + method)) texts.push_back(record.ToString());
        return texts;
    }
    std::size_t CountCalls(const std::string& className, const std::string& method) const {
        return Calls(className, method).size();
    }
};

}  // namespace hubtest
