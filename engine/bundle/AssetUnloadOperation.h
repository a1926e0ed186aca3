#pragma once
// The progress of Resources::UnloadUnusedAssets(); a task can co_await it:
//     co_await *Resources::UnloadUnusedAssets();

#include <cstddef>
#include <memory>

#include "engine/task/Task.h"

namespace engine {

class AssetUnloadOperation : public WaitObject, public std::enable_shared_from_this<AssetUnloadOperation> {
public:
    bool IsDone() const { return m_done; }
    float Progress() const { return m_done ? 1.0f : 0.0f; }
    // How many cached assets the sweep let go (0 until done).
    std::size_t UnloadedCount() const { return m_unloaded; }
    bool KeepWaiting() override { return !m_done; }

private:
    friend class Resources;
    // Waits for the next frame's task phase, then sweeps. The task holds the
    // operation until then.
    Task SweepNextFrame();

    bool m_done = false;
    std::size_t m_unloaded = 0;
};

}  // namespace engine
