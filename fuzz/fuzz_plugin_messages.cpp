// The hub's message files from arbitrary bytes: reading never fails; no key
// or value holds a "=" or a line feed; every entry comes from a line that
// starts with its key, a "=" and its value, followed by the line's end or
// another "="; a key's value is the one of its last such line; and the
// entries written back one per line read the same (less the empty key with
// the empty value, whose line "=" is one character and so skipped).

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/FuzzCheck.h"
#include "platform/PluginMessages.h"

namespace {

std::vector<std::string_view> Lines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return lines;
}

// The line gives `key` the value `value`.
bool Gives(std::string_view line, const std::string& key, const std::string& value) {
    const std::string entry = key + "=" + value;
    if (line.size() < 2 || !line.starts_with(entry)) return false;
    return line.size() == entry.size() || line[entry.size()] == '=';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const PluginMessages::Map messages = PluginMessages::Parse(text);
    const std::vector<std::string_view> lines = Lines(text);
    REQUIRE(messages.size() <= lines.size());

    PluginMessages::Map kept;
    std::string written;
    for (const auto& [key, value] : messages) {
        REQUIRE(key.find_first_of("=\n") == std::string::npos);
        REQUIRE(value.find_first_of("=\n") == std::string::npos);
        // The last line with this key is the one that gives the value.
        const std::string_view* last = nullptr;
        for (const std::string_view& line : lines)
            if (line.size() >= 2 && line.starts_with(key + "=")) last = &line;
        REQUIRE(last != nullptr);
        REQUIRE(Gives(*last, key, value));
        if (key.empty() && value.empty()) continue;
        kept.emplace(key, value);
        written += key + "=" + value + "\n";
    }
    REQUIRE(PluginMessages::Parse(written) == kept);
    return 0;
}
