#include "engine/log/Log.h"

#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace engine {
namespace {

struct Entry {
    Log::SubscriptionId id;
    std::shared_ptr<Log::Subscriber> subscriber;
};

struct Registry {
    std::mutex mutex;
    std::vector<Entry> entries;
    Log::SubscriptionId lastId = 0;
};

Registry& GetRegistry() {
    static Registry registry;
    return registry;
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

void Log::Write(LogKind kind, std::string_view text, std::string_view stack) {
    std::vector<std::shared_ptr<Subscriber>> subscribers;
    {
        auto& registry = GetRegistry();
        std::lock_guard lock(registry.mutex);
        subscribers.reserve(registry.entries.size());
        for (const auto& entry : registry.entries) subscribers.push_back(entry.subscriber);
    }
    if (subscribers.empty()) return;
    // Called outside the lock so a subscriber may log or unsubscribe.
    const std::string textCopy(text);
    const std::string stackCopy(stack);
    for (const auto& subscriber : subscribers) (*subscriber)(textCopy, stackCopy, kind);
}

Log::SubscriptionId Log::Subscribe(Subscriber subscriber) {
    auto& registry = GetRegistry();
    std::lock_guard lock(registry.mutex);
    const SubscriptionId id = ++registry.lastId;
    registry.entries.push_back(Entry{id, std::make_shared<Subscriber>(std::move(subscriber))});
    return id;
}

void Log::Unsubscribe(SubscriptionId id) {
    auto& registry = GetRegistry();
    std::lock_guard lock(registry.mutex);
    std::erase_if(registry.entries, [id](const Entry& entry) { return entry.id == id; });
}

}  // namespace engine
