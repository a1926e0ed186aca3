#pragma once
// Builds a .bndl (AssetBundleFormat.h): add assets by name, then write the
// archive to memory or to a file.
//
//   AssetBundleWriter writer;
//   writer.Add("Main.lua.bytes", AssetKind::Text, bytes);
//   if (!writer.WriteToFile(out, &error)) ...
//
// Each asset is stored in the entry of its own name, deflated. Names must be
// non-empty relative paths without "." or ".." parts and other than the
// table's own entry; adding a name twice replaces the first.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/bundle/AssetBundleFormat.h"

namespace engine {

class AssetBundleWriter {
public:
    // False (with the reason in `error`) when the name is refused.
    bool Add(std::string name, AssetKind kind, std::vector<std::uint8_t> bytes, std::string* error = nullptr);
    bool AddText(std::string name, std::string_view text, std::string* error = nullptr);

    std::size_t Count() const { return m_assets.size(); }
    bool Empty() const { return m_assets.empty(); }

    // The archive's bytes; nothing if zip writing failed (reason in `error`).
    std::optional<std::vector<std::uint8_t>> ToBytes(std::string* error = nullptr) const;
    // Writes the archive in one step (a temporary file renamed over `path`),
    // creating its folders.
    bool WriteToFile(const std::filesystem::path& path, std::string* error = nullptr) const;

private:
    struct Pending {
        AssetKind kind;
        std::vector<std::uint8_t> bytes;
    };
    std::map<std::string, Pending> m_assets;
};

}  // namespace engine
