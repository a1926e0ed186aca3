/*
 * Keeps a list of shared entries per event name and calls them in the order they were added.
 * Broadcast works on a copy of the list, so each path that takes an entry out also sets its
 * removed flag, which is how a running broadcast learns of it. Nothing here locks, so calls must
 * not overlap across threads.
 */
#include "engine/messenger/Messenger.h"

#include "engine/log/Log.h"
#include "engine/log/ModuleLog.h"
#include "engine/log/ProcessState.h"

namespace engine {

Messenger& Messenger::Global() {
    static Messenger messenger;
    return messenger;
}

namespace {
// Initialising this constant is what performs the registration; its value is not read.
[[maybe_unused]] const bool kResetRegistered =
    ProcessState::Register(ResetStage::Services, [] { Messenger::Global().Clear(); });
}  // namespace

ListenerId Messenger::AddListener(std::string_view eventName, Listener listener) {
    auto it = m_channels.find(eventName);
    // The key string is built just for a new event; lookups compare the string_view directly.
    if (it == m_channels.end()) it = m_channels.emplace(std::string(eventName), List{}).first;
    auto entry = std::make_shared<Entry>();
    // Counting up before use makes the first id 1, so 0 never names a listener.
    entry->id = ++m_lastId;
    entry->listener = std::move(listener);
    it->second.push_back(std::move(entry));
    return m_lastId;
}

ListenerId Messenger::AddListener(std::string_view eventName, std::function<void()> listener) {
    return AddListener(eventName, Listener([fn = std::move(listener)](ValueArgs) { fn(); }));
}

bool Messenger::RemoveListener(std::string_view eventName, ListenerId id) {
    const auto it = m_channels.find(eventName);
    if (it == m_channels.end()) return false;
    List& list = it->second;
    for (auto entry = list.begin(); entry != list.end(); ++entry) {
        if ((*entry)->id != id) continue;
        // A broadcast in progress still holds the entry and skips it.
        (*entry)->removed = true;
        list.erase(entry);
        // An event without listeners keeps no channel. This destroys the list and invalidates its
        // iterators, so the function must return right after.
        if (list.empty()) m_channels.erase(it);
        return true;
    }
    return false;
}

void Messenger::Broadcast(std::string_view eventName, ValueArgs args) {
    const auto it = m_channels.find(eventName);
    if (it == m_channels.end()) return;
    // The entries as they were when the broadcast began; listeners may change
    // the channels meanwhile.
    const List snapshot = it->second;
    for (const auto& entry : snapshot) {
        if (!entry->removed) entry->listener(args);
    }
}

void Messenger::Mismatch(const std::string& eventName, std::size_t expected, ValueArgs args, const std::string& error) {
    std::string given;
    for (const Value& value : args) given += std::string(given.empty() ? "" : ", ") + value.KindName();
    // The error text is empty when the argument count was wrong, and the message then ends after
    // the list of given kinds.
    ModuleLog::Error("a listener of \"" + eventName + "\" takes " + std::to_string(expected) + " argument" +
               (expected == 1 ? "" : "s") + ", the broadcast gave (" + given + ")" +
               (error.empty() ? std::string() : ": " + error) + "; not called");
}

void Messenger::Drop(List& list) {
    // Flags come first: after the clear, a running broadcast may hold the last reference to these
    // entries.
    for (const auto& entry : list) entry->removed = true;
    list.clear();
}

// The event needs no listeners yet, and marking it twice changes nothing.
void Messenger::MarkAsPermanent(std::string_view eventName) { m_permanent.emplace(eventName); }

bool Messenger::IsPermanent(std::string_view eventName) const { return m_permanent.contains(eventName); }

void Messenger::Cleanup() {
    for (auto it = m_channels.begin(); it != m_channels.end();) {
        if (m_permanent.contains(it->first)) {
            ++it;
        } else {
            Drop(it->second);
            // Continues from the iterator erase returns, as the old one is invalid.
            it = m_channels.erase(it);
        }
    }
}

void Messenger::Clear() {
    for (auto& [name, list] : m_channels) Drop(list);
    m_channels.clear();
    // The id counter is left alone, so ids from before a Clear never match later listeners.
    m_permanent.clear();
}

std::size_t Messenger::ListenerCount(std::string_view eventName) const {
    const auto it = m_channels.find(eventName);
    return it == m_channels.end() ? 0 : it->second.size();
}

}  // namespace engine
