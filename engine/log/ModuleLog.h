#pragma once
// Log lines of one engine library, prefixed with the library's domain:
//     ModuleLog::Error("Scene 'Nowhere' is not in the build list");
//     -> "[Scene] Scene 'Nowhere' is not in the build list"
// The domain is given once, in the library's CMakeLists.txt
//     crayon_library(engine_scene LOG_DOMAIN Scene DEPS ...)
// which compiles that library's own files with CRAYON_LOG_DOMAIN="Scene".
// Include it from a library's .cpp files only: a header would take the
// domain of whichever library includes it.
//
// Exception lines are not prefixed: their text is the exception's own
// description and their stack text says where it was caught.

#include <string>
#include <string_view>

#include "engine/log/Log.h"

#ifndef CRAYON_LOG_DOMAIN
#error "engine/log/ModuleLog.h needs the library's domain: crayon_library(<name> LOG_DOMAIN <Domain> ...)"
#endif

namespace engine {
namespace {  // internal: every library's files see their own domain

struct ModuleLog {
    static constexpr std::string_view kDomain = CRAYON_LOG_DOMAIN;

    static std::string Prefixed(std::string_view text) {
        std::string line;
        line.reserve(kDomain.size() + 3 + text.size());
        line += '[';
        line += kDomain;
        line += "] ";
        line += text;
        return line;
    }

    static void Info(std::string_view text) { Log::Info(Prefixed(text)); }
    static void Warning(std::string_view text) { Log::Warning(Prefixed(text)); }
    static void Error(std::string_view text) { Log::Error(Prefixed(text)); }
};

}  // namespace
}  // namespace engine
