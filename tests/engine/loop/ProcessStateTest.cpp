// Process-wide state that one test leaves behind must not reach the next, and
// engine entry points refuse other threads in debug builds.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>

#include "engine/bundle/Resources.h"
#include "engine/core/Behaviour.h"
#include "engine/log/ProcessState.h"
#include "engine/loop/Time.h"
#include "engine/messenger/Messenger.h"
#include "engine/platform/Application.h"
#include "engine/prefs/Prefs.h"
#include "engine/scene/SceneManager.h"
#include "engine/task/TaskScheduler.h"
#include "tests/support/TempDir.h"
#include "tests/support/World.h"

namespace engine::test {
namespace {

// Never completes, so once started it stays in the scheduler until something outside drops it; a
// count of 0 later can only come from a reset.
Task Forever() {
    for (;;) co_await WaitNextFrame();
}

TEST(ProcessState, ANewWorldStartsFromAFreshProcess) {
    // Declared outside the inner scope so that the folder outlives the first world and the second
    // one can point its data path at it again.
    TempDir kept("crayon-state");
    {
        World world;
        Messenger::Global().AddListener("left-over", std::function<void()>([] {}));
        Messenger::Global().MarkAsPermanent("left-over");
        Resources::SetFolder(kept.Path().string());
        Application::SetPersistentDataPath(kept.Path().string());
        // Set without a save, so the value exists in memory only and must be gone even when the
        // same folder is used again.
        Prefs::SetInt("unsaved", 1);
        Time::timeScale = 0.5f;
        TaskScheduler::Instance().Start(Forever());  // owned by nobody
        SceneManager::AddToBuild("Level", nullptr);
        world.RunFrames(1);
    }
    World world;
    EXPECT_FALSE(Messenger::Global().HasListeners("left-over"));
    EXPECT_FALSE(Messenger::Global().IsPermanent("left-over"));
    EXPECT_NE(Resources::Folder(), kept.Path().string());
    EXPECT_NE(Application::PersistentDataPath(), kept.Path().string());
    // The same folder again: only what was saved could be there.
    Application::SetPersistentDataPath(kept.Path().string());
    EXPECT_FALSE(Prefs::HasKey("unsaved"));
    EXPECT_EQ(Time::timeScale, 1.0f);
    EXPECT_EQ(TaskScheduler::Instance().Count(), 0u);
    EXPECT_EQ(SceneManager::SceneCountInBuildSettings(), 0);
}

// Stages run in order whatever the order of registration; a partial reset
// leaves the later stages alone.
std::string g_order;
// The constants exist only to run the registration during static initialisation. They register as
// S, W, F, O, which differs from the expected run order W, O, F, S, so a reset that followed
// registration order would fail.
[[maybe_unused]] const bool kServices = ProcessState::Register(ResetStage::Services, [] { g_order += "S"; });
[[maybe_unused]] const bool kWork = ProcessState::Register(ResetStage::Work, [] { g_order += "W"; });
[[maybe_unused]] const bool kFrame = ProcessState::Register(ResetStage::Frame, [] { g_order += "F"; });
[[maybe_unused]] const bool kObjects = ProcessState::Register(ResetStage::Objects, [] { g_order += "O"; });

TEST(ProcessState, StagesRunInOrder) {
    // The callbacks stay registered for the whole process, so resets made elsewhere may have added
    // letters already.
    g_order.clear();
    ResetProcessState();
    EXPECT_EQ(g_order, "WOFS");
    g_order.clear();
    // Resets up to and including Frame: Work, Objects and Frame run, and Services is left out.
    ProcessState::Reset(ResetStage::Frame);
    EXPECT_EQ(g_order, "WOF");
}

// One engine call to try from a second thread. The name is also the start of the message the
// process must die with, so it has to match the engine's text.
struct OffThreadCall {
    const char* name;
    std::function<void(World&)> call;
};

class Host : public Behaviour {};

const OffThreadCall kOffThread[] = {
    {"SceneManager::CreateObject", [](World&) { SceneManager::CreateObject("x"); }},
    {"SceneManager::LoadScene", [](World&) { SceneManager::LoadScene("Level"); }},
    {"TaskScheduler::Start", [](World&) { TaskScheduler::Instance().Start(Forever()); }},
    {"Engine::RunFrame", [](World& w) { w.RunFrames(1); }},
    {"SceneObject::SetActive", [](World&) { FindSceneObject("Main")->SetActive(false); }},
    {"SceneObject::AddComponent", [](World&) { FindSceneObject("Main")->AddComponent<Host>(); }},
};

TEST(MainThreadDeathTest, EngineEntryPointsRefuseOtherThreads) {
#ifdef NDEBUG
    GTEST_SKIP() << "main-thread checks are compiled into debug builds only";
#else
    // Has the child process run the test binary afresh instead of carrying on from a bare fork,
    // which suits a statement that starts threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const OffThreadCall& entry : kOffThread) {
        // The statement runs in the child process, so the world is built there on that process's
        // main thread and only the entry's call is made from another. If the check did not fire,
        // the join would return and the death expectation would fail.
        EXPECT_DEATH(
            {
                World world;
                world.Spawn("Main");
                std::thread([&] { entry.call(world); }).join();
            },
            std::string(entry.name) + " must run on the main thread")
            << entry.name;
    }
#endif
}

}  // namespace
}  // namespace engine::test
