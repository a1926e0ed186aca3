/*
 * Turns JSON text into a Config by starting from the defaults and overwriting one field per member
 * that has the right type. Parse hands the document to a Reader, whose typed methods share Read
 * for the lookup and the problem line. A text that is not a JSON object ends early with the
 * defaults untouched.
 */
#include "shell/Config.h"

#include <limits>

#include <nlohmann/json.hpp>

#include "engine/log/Log.h"

namespace LuaFramework {

namespace {

using nlohmann::json;

// Accepts whole numbers within the 32-bit range; 3.0 is a floating-point value to the parser and
// is refused, as is 2147483648.
std::optional<std::int32_t> AsInt32(const json& value) {
    // Tested first because is_number_integer is true for unsigned values as well:
    // 18446744073709551615 read as a signed 64-bit number would become -1 and pass the range
    // check.
    if (value.is_number_unsigned()) {
        const auto v = value.get<std::uint64_t>();
        if (v > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) return std::nullopt;
        return static_cast<std::int32_t>(v);
    }
    if (value.is_number_integer()) {
        const auto v = value.get<std::int64_t>();
        if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max())
            return std::nullopt;
        return static_cast<std::int32_t>(v);
    }
    return std::nullopt;
}

// Each typed method passes Read a check that writes the field only once the whole value has proved
// right, so a refusal leaves the default in place. Holds the document by reference and must not
// outlive it.
class Reader {
public:
    Reader(const json& object, std::vector<std::string>* problems) : m_object(object), m_problems(problems) {}

    void Int32(const char* name, std::int32_t& field) {
        Read(name, "a 32-bit integer", [&](const json& v) {
            const auto n = AsInt32(v);
            if (n) field = *n;
            return n.has_value();
        });
    }
    void Bool(const char* name, bool& field) {
        Read(name, "true or false", [&](const json& v) {
            if (!v.is_boolean()) return false;
            field = v.get<bool>();
            return true;
        });
    }
    void Text(const char* name, std::string& field) {
        Read(name, "a text", [&](const json& v) {
            if (!v.is_string()) return false;
            field = v.get<std::string>();
            return true;
        });
    }
    void Texts(const char* name, std::optional<std::vector<std::string>>& field) {
        Read(name, "an array of texts", [&](const json& v) {
            if (!v.is_array()) return false;
            std::vector<std::string> items;
            for (const json& item : v) {
                if (!item.is_string()) return false;
                items.push_back(item.get<std::string>());
            }
            // An empty array in the text gives a present but empty list, which differs from an
            // absent member.
            field = std::move(items);
            return true;
        });
    }
    void Int32s(const char* name, std::optional<std::vector<std::int32_t>>& field) {
        Read(name, "an array of 32-bit integers", [&](const json& v) {
            if (!v.is_array()) return false;
            std::vector<std::int32_t> items;
            for (const json& item : v) {
                const auto n = AsInt32(item);
                if (!n) return false;
                items.push_back(*n);
            }
            field = std::move(items);
            return true;
        });
    }

private:
    // A half-read array is dropped whole: its indexes pair with the other
    // array's, so a shortened list would pair names with the wrong versions.
    template <typename Take>
    void Read(const char* name, const char* expected, Take take) {
        // A missing member is skipped silently, but one set to null is found, fails its check and
        // is reported.
        const auto it = m_object.find(name);
        if (it == m_object.end()) return;
        // The check runs first, so the field is filled even when the caller wants no problem list.
        if (!take(*it) && m_problems)
            m_problems->push_back(std::string("config.json: \"") + name + "\" is not " + expected +
                                  " (found " + it->type_name() + "); the default stays");
    }

    const json& m_object;
    std::vector<std::string>* m_problems;
};

const char* BoolText(bool value) { return value ? "True" : "False"; }

}  // namespace

Config Config::Parse(std::string_view text, std::vector<std::string>* problems) {
    Config config;
    json document;
    try {
        // Empty text also lands in the handler, as it is no JSON value.
        document = json::parse(text.begin(), text.end());
    } catch (const json::exception& e) {
        if (problems) problems->push_back(std::string("config.json is not valid JSON: ") + e.what());
        return config;
    }
    if (!document.is_object()) {
        if (problems)
            problems->push_back(std::string("config.json is not a JSON object (found ") + document.type_name() + ")");
        return config;
    }
    Reader reader(document, problems);
    reader.Int32("wrapVersion", config.wrapVersion);
    reader.Int32("resVersion", config.resVersion);
    reader.Bool("prelaunch", config.prelaunch);
    reader.Bool("testLocalUrl", config.testLocalUrl);
    reader.Text("iosLocalPro", config.iosLocalPro);
    reader.Text("androidLocalPro", config.androidLocalPro);
    reader.Texts("subappName", config.subappName);
    reader.Int32s("subappVersion", config.subappVersion);
    return config;
}

// The two sub-app lists are not part of the line.
std::string Config::Describe() const {
    return "wrapVersion:" + std::to_string(wrapVersion) + "     resVersion:" + std::to_string(resVersion) +
           "   isPrelaunch:" + BoolText(prelaunch) + "   testLocalUrl:" + BoolText(testLocalUrl) +
           "  iosLocalPro:" + iosLocalPro + "  androidLocalPro:" + androidLocalPro;
}

void Config::Print() const { engine::Log::Info(Describe()); }

}  // namespace LuaFramework
