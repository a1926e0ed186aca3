#pragma once
// Global message broadcaster: listeners subscribe to an event by name and
// receive broadcasts of that name, with no argument or with one argument of a
// fixed type. Every listener of one event shares the event's argument type;
// a mismatch is logged and ignored instead of being called with the wrong type.
//
// Events can be marked permanent: Cleanup() (run between sub-apps) removes
// every listener of every other event and leaves those alone.
//
// A broadcast walks the listener list as it was when the broadcast began, so
// listeners may add or remove listeners, or run Cleanup(), while it runs.

#include <any>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <typeindex>
#include <typeinfo>
#include <type_traits>
#include <utility>
#include <vector>

#include "engine/signal/Event.h"  // ListenerId

namespace engine {

class Messenger {
public:
    // The process-wide broadcaster that scripts and the loading page share.
    static Messenger& Global();

    // Returns 0 (and adds nothing) when the event already has listeners of
    // another argument type.
    ListenerId AddListener(std::string_view eventName, std::function<void()> listener);

    template <typename T>
    ListenerId AddListener(std::string_view eventName, std::function<void(const T&)> listener) {
        using Arg = std::decay_t<T>;
        return AddErased(eventName, typeid(Arg),
                         [fn = std::move(listener)](const std::any* arg) { fn(*std::any_cast<Arg>(arg)); });
    }

    // Returns false when the event has no listener with that id.
    bool RemoveListener(std::string_view eventName, ListenerId id);

    // A broadcast that nobody listens to does nothing.
    void Broadcast(std::string_view eventName);

    template <typename T>
    void Broadcast(std::string_view eventName, T&& arg) {
        // A string literal reaches text listeners as std::string.
        using Arg = std::conditional_t<std::is_same_v<std::decay_t<T>, const char*> ||
                                           std::is_same_v<std::decay_t<T>, char*>,
                                       std::string, std::decay_t<T>>;
        const std::any boxed(Arg(std::forward<T>(arg)));
        BroadcastErased(eventName, typeid(Arg), &boxed);
    }

    void MarkAsPermanent(std::string_view eventName);
    bool IsPermanent(std::string_view eventName) const;

    // Removes every listener of every event not marked permanent.
    void Cleanup();
    // Removes every listener and every permanent mark.
    void Clear();

    std::size_t ListenerCount(std::string_view eventName) const;
    bool HasListeners(std::string_view eventName) const { return ListenerCount(eventName) > 0; }

private:
    using ErasedListener = std::function<void(const std::any*)>;

    struct Entry {
        ListenerId id;
        std::shared_ptr<const ErasedListener> listener;
    };
    using List = std::vector<Entry>;

    struct Channel {
        // typeid(void) for listeners without an argument.
        std::type_index argType = typeid(void);
        // Shared with any broadcast in progress; changed copy-on-write.
        std::shared_ptr<List> entries;
    };

    ListenerId AddErased(std::string_view eventName, std::type_index argType, ErasedListener listener);
    void BroadcastErased(std::string_view eventName, std::type_index argType, const std::any* arg);

    std::map<std::string, Channel, std::less<>> m_channels;
    std::set<std::string, std::less<>> m_permanent;
    // Ids are unique across events so a stale id never removes another listener.
    ListenerId m_lastId = 0;
};

}  // namespace engine
