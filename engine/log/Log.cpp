/*
 * Keeps one process-wide list of log subscribers and carries lines to them. A line written on the
 * main thread goes straight to the full list. A line from another thread goes at once to the
 * any-thread subscribers, and waits in a bounded queue for the others until DeliverQueued runs.
 * One mutex guards the list, the queue and the call counts, and it is released while subscriber
 * code runs. Unsubscribe relies on those counts to wait for calls still running elsewhere.
 */
#include "engine/log/Log.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "engine/log/MainThread.h"
#include "engine/log/ModuleLog.h"

namespace engine {
namespace {

struct Subscription {
    Subscription(Log::Subscriber fn, LogDelivery how) : subscriber(std::move(fn)), delivery(how) {}
    Log::Subscriber subscriber;
    LogDelivery delivery;
    // Guarded by the registry mutex. Unsubscribe waits until no other thread
    // is inside the subscriber, so a sink can be destroyed right after it.
    int calls = 0;
    // Set by Unsubscribe under the mutex, so a snapshot taken earlier cannot start a new call
    // afterwards.
    bool removed = false;
};

struct Entry {
    Log::SubscriptionId id;
    // Shared with the snapshots: a subscription erased from the list stays alive while a delivery
    // still holds it.
    std::shared_ptr<Subscription> subscription;
};

struct Line {
    LogKind kind;
    // Owned copies, because a queued line outlives the views its writer passed in.
    std::string text;
    std::string stack;
};

struct Registry {
    std::mutex mutex;
    std::condition_variable idle;
    std::vector<Entry> entries;
    // Raised before use, so the first id is 1 and LogSink can use 0 for "not subscribed".
    Log::SubscriptionId lastId = 0;
    // Lines of other threads waiting for the main-thread subscribers.
    std::deque<Line> queued;
    std::size_t dropped = 0;
};

Registry& GetRegistry() {
    // Never destroyed: threads may still log during process exit.
    static auto* registry = new Registry();
    return *registry;
}

// Subscriptions this thread is calling now: one may unsubscribe itself (or
// log again) from inside its own call without waiting for itself.
thread_local std::vector<const Subscription*> t_calling;

enum class Audience { All, MainThreadOnly, AnyThreadOnly };

bool Reaches(const Subscription& s, Audience audience) {
    switch (audience) {
        case Audience::All: return true;
        case Audience::MainThreadOnly: return s.delivery == LogDelivery::MainThread;
        case Audience::AnyThreadOnly: return s.delivery == LogDelivery::AnyThread;
    }
    return false;
}

std::vector<std::shared_ptr<Subscription>> Snapshot(Registry& registry, Audience audience) {
    std::lock_guard lock(registry.mutex);
    std::vector<std::shared_ptr<Subscription>> subscriptions;
    subscriptions.reserve(registry.entries.size());
    for (const auto& entry : registry.entries)
        if (Reaches(*entry.subscription, audience)) subscriptions.push_back(entry.subscription);
    return subscriptions;
}

// Calls outside the lock so a subscriber may log or unsubscribe.
void Deliver(Registry& registry, const std::vector<std::shared_ptr<Subscription>>& subscriptions, const Line& line) {
    for (const auto& subscription : subscriptions) {
        {
            // The removed check and the count increase share one lock: Unsubscribe either sees
            // this call counted or stops it from starting.
            std::lock_guard lock(registry.mutex);
            if (subscription->removed) continue;
            ++subscription->calls;
        }
        t_calling.push_back(subscription.get());
        try {
            subscription->subscriber(line.text, line.stack, line.kind);
        } catch (...) {
            // A failing subscriber must neither hide the line from the others
            // nor throw into the code that logged it.
        }
        t_calling.pop_back();
        {
            std::lock_guard lock(registry.mutex);
            --subscription->calls;
        }
        // Wakes an Unsubscribe that waits for the count to fall.
        registry.idle.notify_all();
    }
}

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

// Main-thread lines skip the queue, so they can overtake lines other threads wrote earlier.
void Log::Write(LogKind kind, std::string_view text, std::string_view stack) {
    auto& registry = GetRegistry();
    const bool onMain = IsMainThread();
    const Line line{kind, std::string(text), std::string(stack)};
    if (onMain) {
        Deliver(registry, Snapshot(registry, Audience::All), line);
        return;
    }
    Deliver(registry, Snapshot(registry, Audience::AnyThreadOnly), line);
    // Taken after Deliver, which locks the same non-recursive mutex itself.
    std::lock_guard lock(registry.mutex);
    const bool anyMainSubscriber = std::any_of(registry.entries.begin(), registry.entries.end(), [](const Entry& e) {
        return e.subscription->delivery == LogDelivery::MainThread;
    });
    // With no main-thread subscriber the line is not queued, so one that subscribes later will not
    // see it.
    if (!anyMainSubscriber) return;
    // At 10000 waiting lines the oldest goes, the new one comes in, and the size stays 10000 while
    // dropped rises by one.
    if (registry.queued.size() >= kMaxQueuedLines) {
        registry.queued.pop_front();
        ++registry.dropped;
    }
    registry.queued.push_back(line);
}

void Log::DeliverQueued() {
    CRAYON_ASSERT_MAIN_THREAD("Log::DeliverQueued");
    auto& registry = GetRegistry();
    std::deque<Line> lines;
    std::size_t dropped = 0;
    {
        std::lock_guard lock(registry.mutex);
        // Swapping empties the queue under a short lock. Lines that other threads add during
        // delivery wait for the next call.
        lines.swap(registry.queued);
        std::swap(dropped, registry.dropped);
    }
    if (lines.empty() && dropped == 0) return;
    const auto subscriptions = Snapshot(registry, Audience::MainThreadOnly);
    // The note comes first because the dropped lines were older than the ones still queued.
    if (dropped > 0) {
        const Line note{LogKind::Warning,
                        ModuleLog::Prefixed(std::to_string(dropped) +
                                            " lines written on other threads were dropped before delivery"),
                        {}};
        Deliver(registry, subscriptions, note);
    }
    for (const Line& line : lines) Deliver(registry, subscriptions, line);
}

std::size_t Log::QueuedCount() {
    auto& registry = GetRegistry();
    std::lock_guard lock(registry.mutex);
    return registry.queued.size();
}

Log::SubscriptionId Log::Subscribe(Subscriber subscriber, LogDelivery delivery) {
    auto& registry = GetRegistry();
    std::lock_guard lock(registry.mutex);
    const SubscriptionId id = ++registry.lastId;
    registry.entries.push_back(Entry{id, std::make_shared<Subscription>(std::move(subscriber), delivery)});
    return id;
}

void Log::Unsubscribe(SubscriptionId id) {
    auto& registry = GetRegistry();
    std::unique_lock lock(registry.mutex);
    const auto it = std::find_if(registry.entries.begin(), registry.entries.end(),
                                 [id](const Entry& entry) { return entry.id == id; });
    if (it == registry.entries.end()) return;
    // Copied before the erase, which invalidates the iterator and may release the list's
    // reference.
    const std::shared_ptr<Subscription> subscription = it->subscription;
    registry.entries.erase(it);
    subscription->removed = true;
    // Counts this thread's own nested calls, which cannot end while it waits here. If a subscriber
    // removes itself while another thread is also inside it, calls is 2 and own is 1, so the wait
    // ends when calls reaches 1.
    const auto own = std::count(t_calling.begin(), t_calling.end(), subscription.get());
    registry.idle.wait(lock, [&] { return subscription->calls <= own; });
}

}  // namespace engine
