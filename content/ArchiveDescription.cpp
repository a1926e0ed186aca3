/*
 * Converts the text "md5|size" into an ArchiveDescription and back, rejecting texts with the wrong
 * number of fields or a bad size.
 */
#include "content/ArchiveDescription.h"

#include <charconv>

#include "content/FileList.h"
#include "engine/log/Log.h"

std::optional<ArchiveDescription> ArchiveDescription::Parse(std::string_view text) {
    const std::size_t bar = text.find('|');
    // "a|1" passes; "a" and "a|1|2" do not.
    if (bar == std::string_view::npos || text.find('|', bar + 1) != std::string_view::npos) return std::nullopt;
    ArchiveDescription description;
    // The digest is only trimmed here; ReadDescription checks its form.
    description.md5 = TrimContentText(text.substr(0, bar));
    const std::string size = TrimContentText(text.substr(bar + 1));
    const char* end = size.data() + size.size();
    const auto [ptr, ec] = std::from_chars(size.data(), end, description.size);
    // from_chars stops at the first foreign character, so "12kb" is caught by ptr != end, and
    // 2147483648 by the range error in ec.
    if (size.empty() || ec != std::errc() || ptr != end || description.size < 0) {
        engine::Log::Warning("AppUpdateAndDownload>> archive description with an unreadable size: " + std::string(text));
        return std::nullopt;
    }
    return description;
}

std::string ArchiveDescription::Format() const { return md5 + "|" + std::to_string(size); }
