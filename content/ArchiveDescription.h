#pragma once
// An archive's description ("md5|size", the text of "{archive}.txt").

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

struct ArchiveDescription {
    std::string md5;
    std::int32_t size = 0;

    // Exactly two "|"-separated fields, each trimmed of white space: a
    // digest and a decimal size from 0 to 2^31-1. Any other number of fields
    // is no description (nullopt, nothing logged: old servers leave such
    // texts). A size that does not parse makes the description unreadable:
    // nullopt and a warning, and the caller treats the archive as failed.
    static std::optional<ArchiveDescription> Parse(std::string_view text);
    std::string Format() const;

    bool operator==(const ArchiveDescription&) const = default;
};
