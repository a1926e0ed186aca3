#pragma once
// What the facades share: whether the app runs "on the device" (Android or
// iOS, whatever profile chose it), and how a failed bridge call ends for
// the facade's caller: one error line naming the facade operation and the
// bridge's message, then the operation's off-device answer. The caller
// never sees an exception.

#include <string>

#include "engine/platform/sdk/JavaValue.h"

namespace platform_detail {

bool OnDevice();

// Logs "<where> failed: <error>".
void ReportFailure(const char* where, const std::string& error);

template <typename T>
T Answer(const engine::JavaResult<T>& result, T fallback, const char* where) {
    if (result.Ok()) return result.Get();
    ReportFailure(where, result.Error());
    return fallback;
}

inline void Answer(const engine::JavaStatus& status, const char* where) {
    if (!status.Ok()) ReportFailure(where, status.Error());
}

// A String answer with null read as "".
inline std::string Text(const engine::JavaResult<engine::JavaString>& result, const char* where,
                        std::string fallback = {}) {
    if (!result.Ok()) {
        ReportFailure(where, result.Error());
        return fallback;
    }
    return result.Get().value_or(std::string());
}

}  // namespace platform_detail
