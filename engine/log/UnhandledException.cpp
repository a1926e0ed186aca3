/*
 * Holds a locked list of handlers and calls them with a message and stack text, either through
 * Notify directly or from the terminate handler once that is installed.
 */
#include "engine/log/UnhandledException.h"

#include <cstdlib>
#include <exception>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "engine/log/StackTrace.h"

namespace engine {
namespace {

struct Entry {
    UnhandledException::HandlerId id;
    // Shared so that a handler removed during Notify lives until its call ends.
    std::shared_ptr<UnhandledException::Handler> handler;
};

struct Registry {
    std::mutex mutex;
    std::vector<Entry> entries;
    UnhandledException::HandlerId lastId = 0;
};

Registry& GetRegistry() {
    static Registry registry;
    return registry;
}

// A terminate handler must not return, so it aborts once the handlers have run.
[[noreturn]] void OnTerminate() {
    // Terminate can also be called with no exception active, which leaves nothing to describe.
    const std::string message = std::current_exception() ? DescribeCurrentException() : "Exception: terminate called";
    UnhandledException::Notify(message, CaptureStackTrace(1));
    std::abort();
}

}  // namespace

UnhandledException::HandlerId UnhandledException::Add(Handler handler) {
    auto& registry = GetRegistry();
    std::lock_guard lock(registry.mutex);
    const HandlerId id = ++registry.lastId;
    registry.entries.push_back(Entry{id, std::make_shared<Handler>(std::move(handler))});
    return id;
}

// An unknown id changes nothing. A Notify that has already copied the list still calls the removed
// handler.
void UnhandledException::Remove(HandlerId id) {
    auto& registry = GetRegistry();
    std::lock_guard lock(registry.mutex);
    std::erase_if(registry.entries, [id](const Entry& entry) { return entry.id == id; });
}

void UnhandledException::Notify(const std::string& message, const std::string& stack) {
    std::vector<std::shared_ptr<Handler>> handlers;
    {
        auto& registry = GetRegistry();
        // Locked just for the copy, so that a handler may call Add or Remove without deadlock.
        std::lock_guard lock(registry.mutex);
        for (const auto& entry : registry.entries) handlers.push_back(entry.handler);
    }
    for (const auto& handler : handlers) {
        // A failing handler must not hide the others.
        try {
            (*handler)(message, stack);
        } catch (...) {
        }
    }
}

void UnhandledException::InstallTerminateHandler() { std::set_terminate(OnTerminate); }

}  // namespace engine
