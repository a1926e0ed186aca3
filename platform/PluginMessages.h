#pragma once
// The hub's own pop-up texts: plain text files, one "key=value" entry per
// line, lines separated by a line feed only.
//
// A line of two or more characters is split at every "="; with at least two
// pieces the first is the key and the second the value (what follows a
// second "=" is dropped, nothing is trimmed, a later line with the same key
// wins). Shorter lines and lines without "=" are skipped.

#include <map>
#include <string>
#include <string_view>

struct PluginMessages {
    using Map = std::map<std::string, std::string>;

    static Map Parse(std::string_view text);
};
