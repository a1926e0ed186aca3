#pragma once
// Multicast event: any number of listeners, raised in the order they were
// added. A raise walks the listener list as it was when the raise began, so
// listeners may add or remove listeners (themselves included) while it runs.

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
        CopyOnWrite().push_back(Entry{id, std::make_shared<Listener>(std::move(listener))});
        return id;
    }

    // Returns false when no listener had that id.
    bool Remove(ListenerId id) {
        if (!m_entries) return false;
        const auto& entries = *m_entries;
        for (std::size_t i = 0; i < entries.size(); ++i) {
            if (entries[i].id == id) {
                auto& writable = CopyOnWrite();
                writable.erase(writable.begin() + static_cast<std::ptrdiff_t>(i));
                return true;
            }
        }
        return false;
    }

    void Clear() { m_entries.reset(); }

    std::size_t Count() const { return m_entries ? m_entries->size() : 0; }
    bool Empty() const { return Count() == 0; }

    void Raise(Args... args) const {
        // Holding the snapshot keeps it alive even if a listener replaces or
        // clears the list during the raise.
        const auto snapshot = m_entries;
        if (!snapshot) return;
        for (const auto& entry : *snapshot) (*entry.listener)(args...);
    }

    void operator()(Args... args) const { Raise(std::forward<Args>(args)...); }

private:
    struct Entry {
        ListenerId id;
        std::shared_ptr<Listener> listener;
    };
    using List = std::vector<Entry>;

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
