#pragma once
// Multicast event: any number of listeners, raised in the order they were
// added. Listeners may add or remove listeners (themselves included) while a
// raise runs: a listener added during a raise runs from the next raise on,
// and a listener removed during a raise is not called by it any more. The
// second matters because the usual way to unsubscribe is from OnDestroy, and
// an earlier listener may have destroyed a later listener's owner.

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace engine {

using ListenerId = std::uint64_t;

template <typename... Args>
class Event {
public:
    using Listener = std::function<void(Args...)>;

    ListenerId Add(Listener listener) {
        const ListenerId id = ++m_lastId;
        CopyOnWrite().push_back(std::make_shared<Entry>(Entry{id, std::move(listener), false}));
        return id;
    }

    // Returns false when no listener had that id.
    bool Remove(ListenerId id) {
        if (!m_entries) return false;
        const auto& entries = *m_entries;
        for (std::size_t i = 0; i < entries.size(); ++i) {
            if (entries[i]->id == id) {
                entries[i]->removed = true;  // seen by a raise in progress
                auto& writable = CopyOnWrite();
                writable.erase(writable.begin() + static_cast<std::ptrdiff_t>(i));
                return true;
            }
        }
        return false;
    }

    void Clear() {
        if (!m_entries) return;
        for (const auto& entry : *m_entries) entry->removed = true;
        m_entries.reset();
    }

    std::size_t Count() const { return m_entries ? m_entries->size() : 0; }
    bool Empty() const { return Count() == 0; }

    void Raise(Args... args) const {
        // The raise holds its list, so a listener may replace or clear the
        // event's list (or destroy the event) while it runs; each entry is
        // checked right before its call.
        const auto snapshot = m_entries;
        if (!snapshot) return;
        for (const auto& entry : *snapshot) {
            if (!entry->removed) entry->listener(args...);
        }
    }

    void operator()(Args... args) const { Raise(std::forward<Args>(args)...); }

private:
    struct Entry {
        ListenerId id;
        Listener listener;
        bool removed;
    };
    using List = std::vector<std::shared_ptr<Entry>>;

    // The list is shared with any raise in progress; change a private copy.
    List& CopyOnWrite() {
        if (!m_entries) m_entries = std::make_shared<List>();
        else if (m_entries.use_count() > 1) m_entries = std::make_shared<List>(*m_entries);
        return *m_entries;
    }

    std::shared_ptr<List> m_entries;
    ListenerId m_lastId = 0;
};

}  // namespace engine
