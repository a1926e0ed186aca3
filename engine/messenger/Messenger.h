#pragma once
// Global message broadcaster: listeners subscribe to an event by name and
// receive every broadcast of that name with its argument list (values), so
// native code and scripts can share one event. A typed listener
// (AddListener<int, std::string>) gets its arguments converted; a broadcast
// whose arguments do not fit it is logged and that listener is skipped.
//
// Events can be marked permanent: Cleanup() (run between sub-apps) removes
// every listener of every other event and leaves those alone.
//
// A broadcast calls the listeners that were there when it began and are
// still there: a listener removed during a broadcast (by an earlier one, or
// by Cleanup) is not called afterwards; one added during it waits for the
// next broadcast.

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "engine/core/Value.h"
#include "engine/core/detail/ReflectTraits.h"
#include "engine/signal/Event.h"  // ListenerId

namespace engine {

class Messenger {
public:
    using Listener = std::function<void(ValueArgs args)>;

    // The process-wide broadcaster that scripts and the loading page share.
    static Messenger& Global();

    ListenerId AddListener(std::string_view eventName, Listener listener);
    // Ignores the arguments.
    ListenerId AddListener(std::string_view eventName, std::function<void()> listener);
    // Converts the arguments to A... (exactly that many).
    template <typename... A>
        requires(sizeof...(A) > 0)
    ListenerId AddListener(std::string_view eventName, std::type_identity_t<std::function<void(A...)>> listener) {
        return AddListener(eventName, Listener([name = std::string(eventName), fn = std::move(listener)](ValueArgs args) {
            Typed<A...>(name, fn, args, std::index_sequence_for<A...>{});
        }));
    }

    // Returns false when the event has no listener with that id.
    bool RemoveListener(std::string_view eventName, ListenerId id);

    // A broadcast that nobody listens to does nothing.
    void Broadcast(std::string_view eventName, ValueArgs args = {});
    // Each argument becomes one value (a list is one value: Value(list)).
    template <typename... A>
        requires(sizeof...(A) > 0 && !(sizeof...(A) == 1 && (std::is_convertible_v<A, ValueArgs> && ...)))
    void Broadcast(std::string_view eventName, A&&... args) {
        const std::vector<Value> values{Value(std::forward<A>(args))...};
        Broadcast(eventName, ValueArgs(values));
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
    struct Entry {
        ListenerId id = 0;
        Listener listener;
        bool removed = false;  // seen by broadcasts that still hold it
    };
    using List = std::vector<std::shared_ptr<Entry>>;

    static void Mismatch(const std::string& eventName, std::size_t expected, ValueArgs args, const std::string& error);

    template <typename... A, typename F, std::size_t... I>
    static void Typed(const std::string& eventName, const F& fn, ValueArgs args, std::index_sequence<I...>) {
        if (args.size() != sizeof...(A)) {
            Mismatch(eventName, sizeof...(A), args, {});
            return;
        }
        std::tuple<std::remove_cvref_t<A>...> converted;
        std::string error;
        bool ok = true;
        ((ok = ok && detail::Traits<std::remove_cvref_t<A>>::FromValue(args[I], std::get<I>(converted), error)), ...);
        if (!ok) {
            Mismatch(eventName, sizeof...(A), args, error);
            return;
        }
        fn(std::get<I>(converted)...);
    }

    static void Drop(List& list);

    std::map<std::string, List, std::less<>> m_channels;
    std::set<std::string, std::less<>> m_permanent;
    // Ids are unique across events so a stale id never removes another listener.
    ListenerId m_lastId = 0;
};

}  // namespace engine
