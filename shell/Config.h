#pragma once
// The build configuration read from the package content folder's
// "config.json": one JSON object whose member names are the fields below.
// Members the text does not carry keep their defaults, unknown members are
// ignored, and a member of the wrong type keeps its default too; each such
// problem is reported so the caller can log it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace LuaFramework {

struct Config {
    std::int32_t wrapVersion = 0;
    std::int32_t resVersion = 0;
    bool prelaunch = false;
    bool testLocalUrl = false;
    std::string iosLocalPro;
    std::string androidLocalPro;
    // Absent unless the text carries them.
    std::optional<std::vector<std::string>> subappName;
    std::optional<std::vector<std::int32_t>> subappVersion;

    // Never throws. Each problem (not JSON, not an object, a member of the
    // wrong type) is appended to `problems` as one line naming it.
    static Config Parse(std::string_view text, std::vector<std::string>* problems = nullptr);

    // The line Print() writes.
    std::string Describe() const;
    // Writes Describe() as one information line.
    void Print() const;

    bool operator==(const Config&) const = default;
};

}  // namespace LuaFramework
