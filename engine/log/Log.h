#pragma once
// The engine's log stream. Every line goes to each subscriber with its text,
// a stack trace (filled for exceptions, empty otherwise) and its kind.
//
// Safe to write from any thread. A subscriber is called on the main thread
// (see MainThread.h): lines written there reach it at once, lines written on
// other threads (the web client's worker, extraction workers) are queued and
// handed to it when the main thread calls DeliverQueued - the engine does at
// the start of every frame - in the order each thread wrote them. A
// subscriber that is thread-safe itself (a console or file sink) may ask to
// be called at once on the writing thread instead.
//
// An exception thrown by a subscriber is swallowed. Unsubscribe returns only
// once no other thread is inside that subscriber, so its owner may go away.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace engine {

enum class LogKind { Info, Warning, Error, Exception };

const char* LogKindName(LogKind kind);

enum class LogDelivery {
    MainThread,  // called on the main thread only
    AnyThread,   // called at once on whichever thread writes the line
};

class Log {
public:
    using Subscriber = std::function<void(const std::string& text, const std::string& stack, LogKind kind)>;
    using SubscriptionId = std::uint64_t;

    // Lines written on other threads and not yet delivered are kept up to
    // this many; older ones are dropped (and the drop is reported).
    static constexpr std::size_t kMaxQueuedLines = 10000;

    static void Info(std::string_view text);
    static void Warning(std::string_view text);
    static void Error(std::string_view text);
    static void Exception(std::string_view text, std::string_view stack = {});
    static void Write(LogKind kind, std::string_view text, std::string_view stack = {});

    static SubscriptionId Subscribe(Subscriber subscriber, LogDelivery delivery = LogDelivery::MainThread);
    static void Unsubscribe(SubscriptionId id);

    // Hands the queued lines of other threads to the main-thread subscribers.
    // Main thread only.
    static void DeliverQueued();
    static std::size_t QueuedCount();
};

}  // namespace engine
