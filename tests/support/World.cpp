/*
 * Gives one test an engine over a reset process state and undoes it afterwards. The constructor
 * resets first, then points the application at the temporary folders, creates the engine and
 * forwards pause and focus changes to it. Spawning goes through SceneManager, while frames and
 * waiting go to the engine.
 */
#include "tests/support/World.h"

#include "engine/log/ProcessState.h"
#include "engine/platform/Application.h"
#include "engine/scene/SceneManager.h"

namespace engine::test {

World::World() : m_folder("crayon-world") {
    auto clock = std::make_unique<VirtualClock>();
    // Taken now because the move into the engine below empties the local pointer.
    m_clock = clock.get();
    // Whatever an earlier test left in the process goes first.
    ResetProcessState();
    std::filesystem::create_directories(DataFolder() / "persistent");
    std::filesystem::create_directories(DataFolder() / "cache");
    Application::SetPersistentDataPath((DataFolder() / "persistent").string());
    Application::SetTemporaryCachePath((DataFolder() / "cache").string());
    m_engine = std::make_unique<Engine>(std::move(clock));
    Engine* engine = m_engine.get();
    m_pauseListener = Application::PauseChanged().Add([engine](bool paused) { engine->SetApplicationPaused(paused); });
    m_focusListener = Application::FocusChanged().Add([engine](bool focused) { engine->SetApplicationFocused(focused); });
}

World::~World() {
    // The listeners captured the raw engine pointer, so they must go before the engine does.
    Application::PauseChanged().Remove(m_pauseListener);
    Application::FocusChanged().Remove(m_focusListener);
    m_engine.reset();
    ResetProcessState();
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
