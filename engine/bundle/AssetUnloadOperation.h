#pragma once
// The progress of Resources::UnloadUnusedAssets(); a task can co_await it:
//     co_await *Resources::UnloadUnusedAssets();

#include <cstddef>

#include "engine/task/Task.h"

namespace engine {

class AssetUnloadOperation : public WaitObject {
public:
    bool IsDone() const { return m_done; }
    float Progress() const { return m_done ? 1.0f : 0.0f; }
    // How many cached assets the sweep let go (0 until done).
    std::size_t UnloadedCount() const { return m_unloaded; }
    bool KeepWaiting() override { return !m_done; }

    // Called when the sweep has run.
    void MarkDone(std::size_t unloaded) {
        m_done = true;
        m_unloaded = unloaded;
    }

private:
    bool m_done = false;
    std::size_t m_unloaded = 0;
};

}  // namespace engine
