// AtlasReader on arbitrary text: either a refusal with a reason, or entries
// with finite numbers and no "/" in their names; cutting them from a
// 64 x 64 picture either refuses (no sprite at all) or gives sprites whose
// rectangles lie inside the picture, one per distinct name.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine/render/Sprite.h"
#include "engine/render/Texture2D.h"
#include "fuzz/FuzzCheck.h"
#include "resources/AtlasReader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view xml(reinterpret_cast<const char*>(data), size);
    std::vector<AtlasEntry> entries;
    std::string error;
    if (!AtlasReader::Parse(xml, entries, error)) {
        REQUIRE(!error.empty());
        REQUIRE(entries.empty());
        return 0;
    }
    std::set<std::string> names;
    for (const auto& entry : entries) {
        REQUIRE(entry.name.find('/') == std::string::npos);
        REQUIRE(std::isfinite(entry.x) && std::isfinite(entry.y) && std::isfinite(entry.width) &&
                std::isfinite(entry.height));
        names.insert(entry.name);
    }
    static const auto texture =
        std::make_shared<engine::Texture2D>(64, 64, engine::TextureFormat::RGBA32, false);
    SpriteMap sprites;
    error.clear();
    if (!AtlasReader::Cut(texture, entries, static_cast<int>(size % 2), sprites, error)) {
        REQUIRE(!error.empty());
        REQUIRE(sprites.empty());
        return 0;
    }
    REQUIRE(sprites.size() == names.size());
    for (const auto& [name, sprite] : sprites) {
        REQUIRE(sprite && sprite->Name() == name);
        const engine::Rect& r = sprite->GetRect();
        REQUIRE(r.x >= 0 && r.y >= 0 && r.x + r.width <= 64 && r.y + r.height <= 64);
    }
    return 0;
}
