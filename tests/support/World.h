#pragma once
// A fresh engine for one test: virtual clock, the process state reset before
// and after (scenes, tasks, time, messenger, resources, preferences,
// application settings: ResetProcessState), and a temporary persistent-data /
// cache folder that is removed afterwards.
//
//   engine::test::World world;
//   auto& page = world.Spawn("Loading").AddComponent<LoadingPage>();
//   world.RunFrames(10);
//   EXPECT_TRUE(world.RunUntil([&] { return page.Done(); }, 2.0f));

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "engine/core/SceneObject.h"
#include "engine/loop/Clock.h"
#include "engine/loop/Engine.h"
#include "tests/support/TempDir.h"

namespace engine::test {

class World {
public:
    World();
    ~World();
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    Engine& GetEngine() { return *m_engine; }
    VirtualClock& Clock() { return *m_clock; }
    // Temporary folder; Application's persistent data path points to
    // DataFolder()/persistent and its cache path to DataFolder()/cache.
    const std::filesystem::path& DataFolder() const { return m_folder.Path(); }
    std::filesystem::path PersistentDataFolder() const { return DataFolder() / "persistent"; }

    // A new root object in the active scene.
    SceneObject& Spawn(std::string name);
    SceneObject& Spawn(std::string name, SceneObject& parent);

    void RunFrames(int count, float dt = 1.0f / 60.0f);
    bool RunUntil(const std::function<bool()>& pred, float limitSeconds, float dt = 1.0f / 60.0f);

private:
    TempDir m_folder;  // first member: removed after the engine is gone
    VirtualClock* m_clock = nullptr;
    std::unique_ptr<Engine> m_engine;
    std::uint64_t m_pauseListener = 0;
    std::uint64_t m_focusListener = 0;
};

}  // namespace engine::test
