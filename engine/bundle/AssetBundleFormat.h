#pragma once
// The .bndl file: a zip archive whose entry "bundle.json" lists the assets
//   { "format": 1,
//     "assets": { "Main.lua.bytes": { "entry": "Main.lua.bytes", "kind": "text" },
//                 "cat.png":        { "entry": "cat.png", "kind": "texture" } } }
// Names are what LoadAsset is asked for; entries are the zip entries that
// hold the bytes. Shared by the reader (AssetBundle) and AssetBundleWriter.

#include <cstdint>
#include <optional>
#include <string_view>

namespace engine {

enum class AssetKind { Text, Texture, Template, Material, Sprite, Audio };

namespace bundle_format {

inline constexpr std::string_view kTableEntry = "bundle.json";
inline constexpr int kFormat = 1;
// Beyond these a bundle is refused: a declared size is never trusted
// for an allocation larger than they allow.
inline constexpr std::uint64_t kMaxTableBytes = 8u << 20;
inline constexpr std::uint64_t kMaxEntryBytes = 256u << 20;
inline constexpr std::uint64_t kMaxBundleBytes = 1u << 30;
inline constexpr std::size_t kMaxAssets = 65536;

}  // namespace bundle_format

// "text", "texture", "template", "material", "sprite", "audio".
const char* AssetKindName(AssetKind kind);
std::optional<AssetKind> ParseAssetKind(std::string_view name);

}  // namespace engine
