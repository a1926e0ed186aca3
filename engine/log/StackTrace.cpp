/*
 * Builds readable text for stack frames and for the exception in flight, using the C++ ABI's
 * demangler for both.
 */
#include "engine/log/StackTrace.h"

#include <cxxabi.h>
#include <execinfo.h>

#include <cstdlib>
#include <exception>
#include <memory>
#include <typeinfo>

namespace engine {
namespace {

// The demangler returns malloc memory, hence std::free. A name it rejects comes back unchanged.
std::string Demangle(const char* name) {
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(name, nullptr, nullptr, &status), std::free);
    return status == 0 && demangled ? std::string(demangled.get()) : std::string(name);
}

}  // namespace

std::string CaptureStackTrace(int skip) {
    constexpr int kMaxFrames = 48;
    void* frames[kMaxFrames];
    const int count = backtrace(frames, kMaxFrames);
    // One block holds the pointers and their strings, so a single free releases both.
    std::unique_ptr<char*, void (*)(void*)> symbols(backtrace_symbols(frames, count), std::free);
    std::string trace;
    if (!symbols) return trace;
    // Frame 0 is this function; a skip of 1 also leaves out its caller.
    for (int i = 1 + skip; i < count; ++i) {
        // "binary(mangled+0x12) [0x...]": demangle the part between '(' and '+'.
        std::string line = symbols.get()[i];
        const auto open = line.find('(');
        const auto plus = line.find('+', open == std::string::npos ? 0 : open);
        // "app(_Z3foov+0x12)" has open 3 and plus 11, giving "_Z3foov". "app(+0x12)" has no name
        // between them and stays as it is.
        if (open != std::string::npos && plus != std::string::npos && plus > open + 1)
            line = Demangle(line.substr(open + 1, plus - open - 1).c_str());
        trace += line;
        trace += '\n';
    }
    return trace;
}

std::string DescribeCurrentException() {
    const std::exception_ptr current = std::current_exception();
    if (!current) return "Exception: unknown";
    try {
        std::rethrow_exception(current);
    } catch (const std::exception& e) {
        return Demangle(typeid(e).name()) + ": " + e.what();
    } catch (...) {
        // Names types outside std::exception: a thrown int gives "int: unknown".
        const std::type_info* type = abi::__cxa_current_exception_type();
        return (type ? Demangle(type->name()) : std::string("Exception")) + ": unknown";
    }
}

}  // namespace engine
