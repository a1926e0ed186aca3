#pragma once
// The engine's log stream. Every line goes to each subscriber with its text,
// a stack trace (filled for exceptions, empty otherwise) and its kind.
// Safe to call from any thread; subscribers run on the calling thread. An
// exception thrown by a subscriber is swallowed. Unsubscribe returns only
// once no other thread is inside that subscriber, so its owner may go away.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace engine {

enum class LogKind { Info, Warning, Error, Exception };

const char* LogKindName(LogKind kind);

class Log {
public:
    using Subscriber = std::function<void(const std::string& text, const std::string& stack, LogKind kind)>;
    using SubscriptionId = std::uint64_t;

    static void Info(std::string_view text);
    static void Warning(std::string_view text);
    static void Error(std::string_view text);
    static void Exception(std::string_view text, std::string_view stack = {});
    static void Write(LogKind kind, std::string_view text, std::string_view stack = {});

    static SubscriptionId Subscribe(Subscriber subscriber);
    static void Unsubscribe(SubscriptionId id);
};

}  // namespace engine
