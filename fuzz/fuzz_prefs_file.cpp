// The preference file from arbitrary bytes: loading never crashes, every
// value read back is the one the file holds, and what Save writes reads
// back as the same store (in a fresh store and through Reload). A damaged
// file is set aside byte for byte; a file of a newer format is left alone
// and the store refuses to save over it.

#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/prefs/PrefsStore.h"
#include "fuzz/FuzzCheck.h"

namespace {

namespace fs = std::filesystem;
using engine::PrefsStore;
using nlohmann::json;


fs::path g_folder;
std::string g_file;
std::string g_aside;

void RemoveFolder() {
    std::error_code ec;
    fs::remove_all(g_folder, ec);
}

// What the typed getters say about one key.
struct Reading {
    enum class Type { None, Int, Float, Text } type = Type::None;
    std::int32_t i = 0;
    float f = 0;
    std::string s;

    bool operator==(const Reading& o) const {
        if (type != o.type) return false;
        switch (type) {
            case Type::None: return true;
            case Type::Int: return i == o.i;
            case Type::Float:
                // Every NaN is written as "nan"; its payload and sign are not kept.
                if (std::isnan(f) || std::isnan(o.f)) return std::isnan(f) && std::isnan(o.f);
                return std::memcmp(&f, &o.f, sizeof f) == 0;
            case Type::Text: return s == o.s;
        }
        return false;
    }
};

bool SameFloat(float a, float b) {
    return (std::isnan(a) && std::isnan(b)) || std::memcmp(&a, &b, sizeof a) == 0;
}

// A key holds one value of one type; two different defaults tell whether a
// getter found its own type.
Reading Read(const PrefsStore& store, const std::string& key) {
    Reading r;
    const bool has = store.HasKey(key);
    const bool isInt = store.GetInt(key, 0) == store.GetInt(key, 1);
    const bool isFloat = SameFloat(store.GetFloat(key, 0.0f), store.GetFloat(key, 1.0f));
    const bool isText = store.GetString(key, "") == store.GetString(key, "\x01");
    REQUIRE(int(isInt) + int(isFloat) + int(isText) == (has ? 1 : 0));
    if (isInt) {
        r.type = Reading::Type::Int;
        r.i = store.GetInt(key);
    } else if (isFloat) {
        r.type = Reading::Type::Float;
        r.f = store.GetFloat(key);
    } else if (isText) {
        r.type = Reading::Type::Text;
        r.s = store.GetString(key);
    }
    return r;
}

// A value the store holds must be the value the file gives for that key.
void CheckAgainstFile(const Reading& r, const json* entry) {
    if (r.type == Reading::Type::None) {
        // A plain, well-typed text entry is never dropped.
        REQUIRE(!(entry && entry->is_object() && entry->size() == 1 && entry->contains("text") &&
                  (*entry)["text"].is_string()));
        return;
    }
    REQUIRE(entry && entry->is_object() && entry->size() == 1);
    const auto first = entry->begin();
    const std::string& type = first.key();
    const json& value = first.value();
    switch (r.type) {
        case Reading::Type::Int:
            REQUIRE(type == "int");
            if (value.is_number_unsigned()) {
                REQUIRE(r.i >= 0 && value.get<std::uint64_t>() == static_cast<std::uint64_t>(r.i));
            } else {
                REQUIRE(value.is_number_integer() && value.get<std::int64_t>() == r.i);
            }
            break;
        case Reading::Type::Float:
            REQUIRE(type == "float");
            if (value.is_number()) {
                REQUIRE(SameFloat(value.get<float>(), r.f));
            } else if (value == "nan") {
                REQUIRE(std::isnan(r.f));
            } else {
                REQUIRE(value == "inf" || value == "-inf");
                REQUIRE(std::isinf(r.f) && (r.f < 0) == (value == "-inf"));
            }
            break;
        case Reading::Type::Text:
            REQUIRE(type == "text" && value.is_string() && value.get_ref<const std::string&>() == r.s);
            break;
        case Reading::Type::None: break;
    }
}

// What the file is, by the format's rules: a whole-number "version" above
// the current one is newer whatever else it holds; otherwise it must be
// exactly the current one, with an object of values.
enum class Kind { Valid, Damaged, Newer };

Kind KindOf(const json& file) {
    if (file.is_discarded() || !file.is_object()) return Kind::Damaged;
    const auto version = file.find("version");
    if (version != file.end()) {
        if (version->is_number_unsigned() && version->get<std::uint64_t>() > static_cast<std::uint64_t>(PrefsStore::kFormatVersion))
            return Kind::Newer;
        if (version->is_number_integer() && !version->is_number_unsigned() &&
            version->get<std::int64_t>() > PrefsStore::kFormatVersion)
            return Kind::Newer;
    }
    const bool current = version != file.end() && version->is_number_integer() && *version == PrefsStore::kFormatVersion;
    const auto values = file.find("values");
    return current && values != file.end() && values->is_object() ? Kind::Valid : Kind::Damaged;
}

std::string ReadWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::string pattern = (fs::temp_directory_path() / "crayon-fuzz-prefs-XXXXXX").string();
    REQUIRE(mkdtemp(pattern.data()) != nullptr);
    g_folder = pattern;
    g_file = (g_folder / "prefs.json").string();
    g_aside = g_file + ".corrupt";
    atexit(RemoveFolder);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    {
        std::ofstream out(g_file, std::ios::binary | std::ios::trunc);
        out << input;
        REQUIRE(out);
    }
    std::error_code ec;
    fs::remove(g_aside, ec);
    PrefsStore store(g_file);

    const json file = json::parse(input, nullptr, /*allow_exceptions=*/false);
    const Kind kind = KindOf(file);
    REQUIRE(store.IsReadOnly() == (kind == Kind::Newer));
    if (kind == Kind::Damaged) {
        REQUIRE(!fs::exists(g_file) && ReadWhole(g_aside) == input);
    } else {
        REQUIRE(!fs::exists(g_aside) && ReadWhole(g_file) == input);
    }

    // The keys the file names (the store has no listing); a couple more
    // that are usually absent.
    const json* values = nullptr;
    if (kind == Kind::Valid) values = &file["values"];
    std::vector<std::string> keys = {"", "MiniVersion"};
    if (file.is_object() && file.contains("values") && file["values"].is_object())
        for (const auto& [key, entry] : file["values"].items()) keys.push_back(key);

    std::vector<Reading> loaded;
    for (const std::string& key : keys) {
        loaded.push_back(Read(store, key));
        const json* entry = nullptr;
        if (values && values->contains(key)) entry = &(*values)[key];
        CheckAgainstFile(loaded.back(), entry);
    }

    if (kind == Kind::Newer) {
        store.SetInt("MiniVersion", 1);
        REQUIRE(!store.Save());
        REQUIRE(ReadWhole(g_file) == input);
        return 0;
    }
    REQUIRE(store.Save());

    // The saved file names exactly the keys the store holds.
    const json saved = json::parse(ReadWhole(g_file), nullptr, /*allow_exceptions=*/false);
    REQUIRE(KindOf(saved) == Kind::Valid);
    std::set<std::string> held;
    for (std::size_t i = 0; i < keys.size(); ++i)
        if (loaded[i].type != Reading::Type::None) held.insert(keys[i]);
    std::set<std::string> written;
    for (const auto& [key, entry] : saved["values"].items()) written.insert(key);
    REQUIRE(held == written);

    PrefsStore fresh(g_file);
    store.Reload();
    for (std::size_t i = 0; i < keys.size(); ++i) {
        REQUIRE(Read(fresh, keys[i]) == loaded[i]);
        REQUIRE(Read(store, keys[i]) == loaded[i]);
    }
    return 0;
}
