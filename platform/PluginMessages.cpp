/*
 * Cuts the text into entries with views of the input, so characters are copied only when an entry
 * goes into the map.
 */
#include "platform/PluginMessages.h"

#include <algorithm>

PluginMessages::Map PluginMessages::Parse(std::string_view text) {
    Map messages;
    std::size_t start = 0;
    while (start <= text.size()) {
        // After the last line feed find returns npos, which min turns into the text's size; start
        // then becomes size + 1 and the loop ends.
        const std::size_t end = std::min(text.find('\n', start), text.size());
        const std::string_view line = text.substr(start, end - start);
        start = end + 1;
        if (line.size() <= 1) continue;
        const std::size_t firstEquals = line.find('=');
        if (firstEquals == std::string_view::npos) continue;
        const std::size_t secondEquals = line.find('=', firstEquals + 1);
        const std::string_view key = line.substr(0, firstEquals);
        // For "a=b=c" the signs sit at 1 and 3, so the length is 3 - 1 - 1 = 1 and the value is
        // "b".
        const std::string_view value =
            line.substr(firstEquals + 1, (secondEquals == std::string_view::npos ? line.size() : secondEquals) -
                                             firstEquals - 1);
        messages[std::string(key)] = std::string(value);
    }
    return messages;
}
