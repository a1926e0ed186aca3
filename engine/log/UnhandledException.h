#pragma once
// The process's unhandled-exception notification: raised for an exception
// that nobody caught, on whatever thread it happened. Handlers get the
// exception's description ("Type: message") and its stack trace.

#include <cstdint>
#include <functional>
#include <string>

namespace engine {

class UnhandledException {
public:
    using Handler = std::function<void(const std::string& message, const std::string& stack)>;
    using HandlerId = std::uint64_t;

    static HandlerId Add(Handler handler);
    static void Remove(HandlerId id);
    static void Notify(const std::string& message, const std::string& stack);

    // Routes std::terminate (an exception escaping a thread or main) to
    // Notify before the process ends.
    static void InstallTerminateHandler();
};

}  // namespace engine
