#include "tests/support/World.h"

#include <atomic>
#include <random>
#include <system_error>

#include "engine/platform/Application.h"
#include "engine/scene/SceneManager.h"

namespace engine::test {

namespace {
std::filesystem::path MakeTempFolder() {
    static std::atomic<unsigned> counter{0};
    std::random_device rd;
    const auto base = std::filesystem::temp_directory_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
        auto candidate = base / ("crayon-world-" + std::to_string(rd()) + "-" + std::to_string(++counter));
        std::error_code ec;
        if (std::filesystem::create_directory(candidate, ec)) return candidate;
    }
    throw std::runtime_error("World: cannot create a temporary folder");
}
}  // namespace

World::World() : m_folder(MakeTempFolder()) {
    auto clock = std::make_unique<VirtualClock>();
    m_clock = clock.get();
    Application::Reset();
    std::filesystem::create_directories(m_folder / "persistent");
    std::filesystem::create_directories(m_folder / "cache");
    Application::SetPersistentDataPath((m_folder / "persistent").string());
    Application::SetTemporaryCachePath((m_folder / "cache").string());
    m_engine = std::make_unique<Engine>(std::move(clock));
    Engine* engine = m_engine.get();
    m_pauseListener = Application::PauseChanged().Add([engine](bool paused) { engine->SetApplicationPaused(paused); });
    m_focusListener = Application::FocusChanged().Add([engine](bool focused) { engine->SetApplicationFocused(focused); });
}

World::~World() {
    Application::PauseChanged().Remove(m_pauseListener);
    Application::FocusChanged().Remove(m_focusListener);
    m_engine.reset();
    Application::Reset();
    std::error_code ec;
    std::filesystem::remove_all(m_folder, ec);
}

SceneObject& World::Spawn(std::string name) { return SceneManager::CreateObject(std::move(name)); }

SceneObject& World::Spawn(std::string name, SceneObject& parent) {
    return SceneManager::CreateObject(std::move(name), &parent);
}

void World::RunFrames(int count, float dt) { m_engine->RunFrames(count, dt); }

bool World::RunUntil(const std::function<bool()>& pred, float limitSeconds, float dt) {
    return m_engine->RunUntil(pred, limitSeconds, dt);
}

}  // namespace engine::test
