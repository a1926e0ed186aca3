#include "engine/messenger/Messenger.h"

#include "engine/log/Log.h"
#include "engine/log/ProcessState.h"

namespace engine {
namespace {

std::string TypeLabel(std::type_index type) {
    return type == typeid(void) ? std::string("no argument") : std::string(type.name());
}

}  // namespace

Messenger& Messenger::Global() {
    static Messenger messenger;
    return messenger;
}

namespace {
[[maybe_unused]] const bool kResetRegistered =
    ProcessState::Register(ResetStage::Services, [] { Messenger::Global().Clear(); });
}  // namespace

ListenerId Messenger::AddListener(std::string_view eventName, std::function<void()> listener) {
    return AddErased(eventName, typeid(void), [fn = std::move(listener)](const std::any*) { fn(); });
}

ListenerId Messenger::AddErased(std::string_view eventName, std::type_index argType, ErasedListener listener) {
    auto it = m_channels.find(eventName);
    if (it == m_channels.end()) {
        it = m_channels.emplace(std::string(eventName), Channel{}).first;
    }
    Channel& channel = it->second;
    if (channel.entries && !channel.entries->empty() && channel.argType != argType) {
        Log::Error("[Messenger] listener for \"" + std::string(eventName) + "\" takes " + TypeLabel(argType) +
                   " but the event's listeners take " + TypeLabel(channel.argType) + "; not added");
        return 0;
    }
    channel.argType = argType;
    if (!channel.entries) channel.entries = std::make_shared<List>();
    else if (channel.entries.use_count() > 1) channel.entries = std::make_shared<List>(*channel.entries);
    const ListenerId id = ++m_lastId;
    channel.entries->push_back(Entry{id, std::make_shared<const ErasedListener>(std::move(listener))});
    return id;
}

bool Messenger::RemoveListener(std::string_view eventName, ListenerId id) {
    const auto it = m_channels.find(eventName);
    if (it == m_channels.end() || !it->second.entries) return false;
    Channel& channel = it->second;
    const List& entries = *channel.entries;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].id != id) continue;
        if (entries.size() == 1) {
            // The last listener gone frees the event for another argument type.
            m_channels.erase(it);
            return true;
        }
        if (channel.entries.use_count() > 1) channel.entries = std::make_shared<List>(entries);
        channel.entries->erase(channel.entries->begin() + static_cast<std::ptrdiff_t>(i));
        return true;
    }
    return false;
}

void Messenger::Broadcast(std::string_view eventName) { BroadcastErased(eventName, typeid(void), nullptr); }

void Messenger::BroadcastErased(std::string_view eventName, std::type_index argType, const std::any* arg) {
    const auto it = m_channels.find(eventName);
    if (it == m_channels.end() || !it->second.entries) return;
    if (it->second.argType != argType) {
        Log::Error("[Messenger] broadcast of \"" + std::string(eventName) + "\" with " + TypeLabel(argType) +
                   " but its listeners take " + TypeLabel(it->second.argType) + "; ignored");
        return;
    }
    // The snapshot stays valid whatever the listeners do to the channel map.
    const std::shared_ptr<List> snapshot = it->second.entries;
    for (const Entry& entry : *snapshot) (*entry.listener)(arg);
}

void Messenger::MarkAsPermanent(std::string_view eventName) { m_permanent.emplace(eventName); }

bool Messenger::IsPermanent(std::string_view eventName) const { return m_permanent.contains(eventName); }

void Messenger::Cleanup() {
    for (auto it = m_channels.begin(); it != m_channels.end();) {
        if (m_permanent.contains(it->first)) ++it;
        else it = m_channels.erase(it);
    }
}

void Messenger::Clear() {
    m_channels.clear();
    m_permanent.clear();
}

std::size_t Messenger::ListenerCount(std::string_view eventName) const {
    const auto it = m_channels.find(eventName);
    if (it == m_channels.end() || !it->second.entries) return 0;
    return it->second.entries->size();
}

}  // namespace engine
