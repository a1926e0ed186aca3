// config.json from arbitrary bytes: parsing never throws or crashes; every
// field holds the file's value when the member is there with the right type
// and its default otherwise; each member that could not be read (and a text
// that is not a JSON object) is named by exactly one problem; the sub-app
// version lookup answers from the first matching name.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "fuzz/FuzzCheck.h"
#include "shell/AppConst.h"
#include "shell/Config.h"

namespace {

using LuaFramework::AppConst;
using LuaFramework::Config;
using nlohmann::json;

// Gives the value an int32 field should take from a member, or nothing when the field should keep
// its default. 2147483647 is accepted and 2147483648 is not; 3.0 is refused too, because the
// library stores it as a floating-point number.
std::optional<std::int32_t> Int32(const json& v) {
    // Unsigned values go first because is_number_integer is true for them as well:
    // 18446744073709551615 read as a signed 64-bit number would become -1 and pass the range test
    // below.
    if (v.is_number_unsigned())
        return v.get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())
                   ? std::optional<std::int32_t>(static_cast<std::int32_t>(v.get<std::uint64_t>()))
                   : std::nullopt;
    if (v.is_number_integer()) {
        const auto n = v.get<std::int64_t>();
        if (n < std::numeric_limits<std::int32_t>::min() || n > std::numeric_limits<std::int32_t>::max())
            return std::nullopt;
        return static_cast<std::int32_t>(n);
    }
    return std::nullopt;
}

// Returns a count rather than a flag, so a field reported twice fails the check for exactly one
// problem. The opening quote in the pattern keeps a name from matching the tail of a longer one.
std::size_t ProblemsNaming(const std::vector<std::string>& problems, const std::string& field) {
    std::size_t n = 0;
    for (const std::string& p : problems) n += p.find("\"" + field + "\" is not") != std::string::npos;
    return n;
}

// Checks one member against its field: `read` gives the value the member
// should yield when it has the right type.
template <typename T, typename Read>
void CheckField(const json& object, const std::vector<std::string>& problems, const char* name, const T& field,
                const T& fallback, Read read, std::size_t& badMembers) {
    const auto it = object.find(name);
    // A missing member is not an error: the field keeps its default and nothing may be reported.
    if (it == object.end()) {
        REQUIRE(field == fallback);
        REQUIRE(ProblemsNaming(problems, name) == 0);
        return;
    }
    const std::optional<T> expected = read(*it);
    if (expected) {
        REQUIRE(field == *expected);
        REQUIRE(ProblemsNaming(problems, name) == 0);
    } else {
        REQUIRE(field == fallback);
        REQUIRE(ProblemsNaming(problems, name) == 1);
        // Sums the refused members over all calls, so the caller can compare the total with the
        // length of the problem list.
        ++badMembers;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> problems;
    const Config config = Config::Parse(text, &problems);
    const Config defaults;

    // With exceptions off, malformed text comes back as a discarded value instead of a throw,
    // which would end the run.
    const json document = json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
    if (document.is_discarded()) {
        REQUIRE(config == defaults);
        REQUIRE(problems.size() == 1 && problems[0].starts_with("config.json is not valid JSON"));
        return 0;
    }
    // Valid JSON of another kind, such as [1] or 3, has no members to look up, so the whole config
    // must be the default.
    if (!document.is_object()) {
        REQUIRE(config == defaults);
        REQUIRE(problems.size() == 1 && problems[0].starts_with("config.json is not a JSON object"));
        return 0;
    }

    std::size_t bad = 0;
    const auto boolean = [](const json& v) { return v.is_boolean() ? std::optional<bool>(v.get<bool>()) : std::nullopt; };
    const auto string = [](const json& v) {
        return v.is_string() ? std::optional<std::string>(v.get<std::string>()) : std::nullopt;
    };
    CheckField(document, problems, "wrapVersion", config.wrapVersion, defaults.wrapVersion, Int32, bad);
    CheckField(document, problems, "resVersion", config.resVersion, defaults.resVersion, Int32, bad);
    CheckField(document, problems, "prelaunch", config.prelaunch, defaults.prelaunch, boolean, bad);
    CheckField(document, problems, "testLocalUrl", config.testLocalUrl, defaults.testLocalUrl, boolean, bad);
    CheckField(document, problems, "iosLocalPro", config.iosLocalPro, defaults.iosLocalPro, string, bad);
    CheckField(document, problems, "androidLocalPro", config.androidLocalPro, defaults.androidLocalPro, string, bad);
    // The field is itself optional, hence two layers: an empty outer optional means the member has
    // the wrong type, while the inner one is the value the field must equal. An empty array gives
    // a present but empty list.
    CheckField(document, problems, "subappName", config.subappName, defaults.subappName,
               [&](const json& v) -> std::optional<std::optional<std::vector<std::string>>> {
                   if (!v.is_array()) return std::nullopt;
                   std::vector<std::string> items;
                   for (const json& item : v) {
                       // One wrong item refuses the whole list: ["a", 1] leaves the default, not a
                       // list holding just "a".
                       if (!item.is_string()) return std::nullopt;
                       items.push_back(item.get<std::string>());
                   }
                   return std::optional<std::vector<std::string>>(items);
               },
               bad);
    CheckField(document, problems, "subappVersion", config.subappVersion, defaults.subappVersion,
               [&](const json& v) -> std::optional<std::optional<std::vector<std::int32_t>>> {
                   if (!v.is_array()) return std::nullopt;
                   std::vector<std::int32_t> items;
                   for (const json& item : v) {
                       const auto n = Int32(item);
                       // Items follow the same range rule as single numbers, so [1, 2147483648] is
                       // refused as a whole.
                       if (!n) return std::nullopt;
                       items.push_back(*n);
                   }
                   return std::optional<std::vector<std::int32_t>>(items);
               },
               bad);
    // Each bad member was already matched to one problem, so equal totals mean that no problem is
    // left over that names something else.
    REQUIRE(problems.size() == bad);
    REQUIRE(config.Describe().starts_with("wrapVersion:" + std::to_string(config.wrapVersion) + "     resVersion:"));

    // Through AppConst, outside test mode so the versions stay as read.
    AppConst::SetTestModeQuery([] { return false; });
    AppConst::SetConfig(text);
    REQUIRE(AppConst::config() == config);
    if (config.subappName) {
        const auto& names = *config.subappName;
        // The limit of 64 names bounds the search below, whose cost grows with the square of the
        // list length.
        for (std::size_t i = 0; i < names.size() && i < 64; ++i) {
            // Finds the first index holding the same name; the loop stops at i at the latest. With
            // names a, b, a and versions 5, 6, 7, the third name must give 5.
            std::size_t first = 0;
            while (names[first] != names[i]) ++first;
            // The version list may be absent or shorter than the name list; a name without a
            // version must give -1.
            const bool has = config.subappVersion && first < config.subappVersion->size();
            REQUIRE(AppConst::getSubAppVersion(names[i]) == (has ? (*config.subappVersion)[first] : -1));
        }
    }
    // AppConst keeps its config between calls and libFuzzer runs many inputs in one process, so it
    // is reset before the next one.
    AppConst::Reset();
    return 0;
}
