#include "engine/log/Log.h"

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace engine {
namespace {

struct Subscription {
    explicit Subscription(Log::Subscriber fn) : subscriber(std::move(fn)) {}
    Log::Subscriber subscriber;
    // Guarded by the registry mutex. Unsubscribe waits until no other thread
    // is inside the subscriber, so a sink can be destroyed right after it.
    int calls = 0;
    bool removed = false;
};

struct Entry {
    Log::SubscriptionId id;
    std::shared_ptr<Subscription> subscription;
};

struct Registry {
    std::mutex mutex;
    std::condition_variable idle;
    std::vector<Entry> entries;
    Log::SubscriptionId lastId = 0;
};

Registry& GetRegistry() {
    static Registry registry;
    return registry;
}

// Subscriptions this thread is calling now: one may unsubscribe itself (or
// log again) from inside its own call without waiting for itself.
thread_local std::vector<const Subscription*> t_calling;

}  // namespace

const char* LogKindName(LogKind kind) {
    switch (kind) {
        case LogKind::Info: return "info";
        case LogKind::Warning: return "warning";
        case LogKind::Error: return "error";
        case LogKind::Exception: return "exception";
    }
    return "unknown";
}

void Log::Info(std::string_view text) { Write(LogKind::Info, text); }
void Log::Warning(std::string_view text) { Write(LogKind::Warning, text); }
void Log::Error(std::string_view text) { Write(LogKind::Error, text); }
void Log::Exception(std::string_view text, std::string_view stack) { Write(LogKind::Exception, text, stack); }

void Log::Write(LogKind kind, std::string_view text, std::string_view stack) {
    auto& registry = GetRegistry();
    std::vector<std::shared_ptr<Subscription>> subscriptions;
    {
        std::lock_guard lock(registry.mutex);
        subscriptions.reserve(registry.entries.size());
        for (const auto& entry : registry.entries) subscriptions.push_back(entry.subscription);
    }
    if (subscriptions.empty()) return;
    // Called outside the lock so a subscriber may log or unsubscribe.
    const std::string textCopy(text);
    const std::string stackCopy(stack);
    for (const auto& subscription : subscriptions) {
        {
            std::lock_guard lock(registry.mutex);
            if (subscription->removed) continue;
            ++subscription->calls;
        }
        t_calling.push_back(subscription.get());
        try {
            subscription->subscriber(textCopy, stackCopy, kind);
        } catch (...) {
            // A failing subscriber must neither hide the line from the others
            // nor throw into the code that logged it.
        }
        t_calling.pop_back();
        {
            std::lock_guard lock(registry.mutex);
            --subscription->calls;
        }
        registry.idle.notify_all();
    }
}

Log::SubscriptionId Log::Subscribe(Subscriber subscriber) {
    auto& registry = GetRegistry();
    std::lock_guard lock(registry.mutex);
    const SubscriptionId id = ++registry.lastId;
    registry.entries.push_back(Entry{id, std::make_shared<Subscription>(std::move(subscriber))});
    return id;
}

void Log::Unsubscribe(SubscriptionId id) {
    auto& registry = GetRegistry();
    std::unique_lock lock(registry.mutex);
    const auto it = std::find_if(registry.entries.begin(), registry.entries.end(),
                                 [id](const Entry& entry) { return entry.id == id; });
    if (it == registry.entries.end()) return;
    const std::shared_ptr<Subscription> subscription = it->subscription;
    registry.entries.erase(it);
    subscription->removed = true;
    const auto own = std::count(t_calling.begin(), t_calling.end(), subscription.get());
    registry.idle.wait(lock, [&] { return subscription->calls <= own; });
}

}  // namespace engine
