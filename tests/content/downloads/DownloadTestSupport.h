#pragma once
// Shared pieces of the download engine tests: a loopback server beside a
// test world, and frame stepping that leaves room for real network I/O.

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <thread>

#include "engine/core/Behaviour.h"
#include "engine/log/LogSinks.h"
#include "engine/task/Task.h"
#include "tests/support/RealTime.h"
#include "tests/support/TempDir.h"
#include "tests/support/World.h"
#include "tests/support/http/HttpTestServer.h"

namespace downloadtest {

// Transfers run on real sockets and threads. Engine time stays virtual, but
// the wait for real I/O sleeps a millisecond per frame so the worker thread
// and the server get to move between frames.
inline bool RunUntilNet(engine::test::World& world, const std::function<bool()>& pred, float limitSeconds = 1200.0f) {
    return world.RunUntil(
        [&] {
            if (pred()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            return false;
        },
        limitSeconds);
}

using engine::test::RandomBytes;
using engine::test::ReadFile;
using engine::test::WaitReal;
using engine::test::WriteFile;

// Awaits a wait object in a frame-stepped task, as the download's users do.
class Waiter : public engine::Behaviour {
public:
    bool done = false;
    void Wait(engine::WaitObject& object) {
        done = false;
        StartTask(Run(object));
    }

private:
    engine::Task Run(engine::WaitObject& object) {
        co_await object;
        done = true;
    }
};

// How many log lines are exactly `text` (not merely containing it).
inline std::size_t CountLines(const engine::MemorySink& log, const std::string& text) {
    const auto texts = log.Texts();
    return static_cast<std::size_t>(std::count(texts.begin(), texts.end(), text));
}

// The served folder lies outside the app's folders; local targets inside
// the persistent data folder, where downloads may write.
struct NetWorld {
    engine::test::World world;
    engine::test::HttpTestServer server{world.DataFolder() / "www"};
    std::filesystem::path Local(const std::string& name) const {
        return world.PersistentDataFolder() / "local" / name;
    }
};

}  // namespace downloadtest
