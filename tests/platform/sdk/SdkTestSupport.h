#pragma once
// Shared by the platform suites: a World on a chosen device profile with a
// simulated SDK installed, and the log lines written meanwhile.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/log/Log.h"
#include "engine/platform/Application.h"
#include "engine/platform/sdk/JavaBridge.h"
#include "engine/platform/sdk/SdkScript.h"
#include "engine/platform/sdk/SimulatedSdk.h"
#include "tests/support/World.h"

namespace platform_test {

class LogLines {
public:
    LogLines() {
        m_id = engine::Log::Subscribe(
            [this](const std::string& text, const std::string&, engine::LogKind kind) {
                m_lines.push_back({kind, text});
            },
            engine::LogDelivery::AnyThread);
    }
    ~LogLines() { engine::Log::Unsubscribe(m_id); }

    // Lines of at least this severity that contain `part`.
    int Count(std::string_view part, engine::LogKind atLeast = engine::LogKind::Info) const {
        int n = 0;
        for (const auto& [kind, text] : m_lines)
            if (kind >= atLeast && text.find(part) != std::string::npos) ++n;
        return n;
    }
    std::string All() const {
        std::string all;
        for (const auto& line : m_lines) all += line.second + "\n";
        return all;
    }

private:
    engine::Log::SubscriptionId m_id = 0;
    std::vector<std::pair<engine::LogKind, std::string>> m_lines;
};

// The script text must parse; a failure stops the test with its reason.
inline engine::SdkScript Script(const std::string& text) {
    engine::SdkScriptParse parsed = engine::ParseSdkScript(text);
    if (!parsed.script) throw std::runtime_error("bad test script: " + parsed.error);
    return std::move(*parsed.script);
}

struct DeviceWorld {
    explicit DeviceWorld(engine::DeviceProfile profile = engine::DeviceProfile::Android,
                         const std::string& script = "{}") {
        engine::Application::SetDeviceProfile(profile);
        sdk = engine::SimulatedSdk::Install(Script(script));
    }
    engine::test::World world;  // constructed first: it resets the process state
    std::shared_ptr<engine::SimulatedSdk> sdk;
};

}  // namespace platform_test
