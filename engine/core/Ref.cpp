/*
 * Ends the process when an empty Ref is reached through, after printing the handle's type and, if
 * it still holds a lifeline, the name kept there of the object that went.
 */
#include "engine/core/Ref.h"

#include <cxxabi.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace engine::detail {

namespace {
std::string Demangled(const std::type_info& type) {
    int status = 0;
    char* name = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    // A failed demangling leaves name null: the raw type name is used, and free accepts the null.
    std::string out = status == 0 && name ? name : type.name();
    std::free(name);
    return out;
}
}  // namespace

void FailEmptyRef(const std::type_info& type, const Lifeline* lifeline) {
    // Straight to stderr: the log's subscribers may be what is failing.
    const std::string what = "Ref<" + Demangled(type) + ">";
    if (lifeline)
        std::fprintf(stderr, "%s used after its object '%s' was destroyed\n", what.c_str(), lifeline->name.c_str());
    else
        std::fprintf(stderr, "%s used while empty (never set)\n", what.c_str());
    std::fflush(stderr);
    std::abort();
}

}  // namespace engine::detail
