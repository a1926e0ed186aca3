#include "engine/log/MainThread.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "engine/log/StackTrace.h"

namespace engine {
namespace {
// Dynamic initialisation runs on the thread that loads the program.
std::atomic<std::thread::id> g_mainThread{std::this_thread::get_id()};
}  // namespace

bool IsMainThread() { return std::this_thread::get_id() == g_mainThread.load(std::memory_order_relaxed); }

void SetMainThread() { g_mainThread.store(std::this_thread::get_id(), std::memory_order_relaxed); }

namespace detail {
void MainThreadViolation(const char* what) {
    // Not through the log: this is a programming error to stop at, and the
    // log would only queue it for the main thread.
    std::fprintf(stderr, "%s must run on the main thread\n%s", what, CaptureStackTrace(1).c_str());
    std::abort();
}
}  // namespace detail

}  // namespace engine
