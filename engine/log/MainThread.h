#pragma once
// The engine's main thread: the one that runs frames. Scenes, components,
// tasks and most services may only be touched from it; the log is the
// exception and may be written from any thread.
//
// Entry points that must only run there say so with
//     CRAYON_ASSERT_MAIN_THREAD("TaskScheduler::Start");
// which, in debug builds, ends the process with that name when called from
// another thread. Release builds check nothing.

namespace engine {

// The thread that loaded the engine is the main thread until an engine is
// created on another one (the engine calls SetMainThread).
bool IsMainThread();
void SetMainThread();

namespace detail {
[[noreturn]] void MainThreadViolation(const char* what);
}

}  // namespace engine

#ifdef NDEBUG
#define CRAYON_ASSERT_MAIN_THREAD(what) ((void)0)
#else
#define CRAYON_ASSERT_MAIN_THREAD(what) \
    (::engine::IsMainThread() ? (void)0 : ::engine::detail::MainThreadViolation(what))
#endif
