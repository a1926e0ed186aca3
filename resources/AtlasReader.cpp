/*
 * Turns an XML atlas description into named sprites in two steps: Parse reads the text into plain
 * AtlasEntry values, and Cut lays those rectangles over a texture that is already loaded. The
 * steps share no state, so the caller carries the entry list from one to the other, and parsing
 * needs no picture. Both gather their result in a local container and move it out at the end, so a
 * failure leaves an empty output and an error text instead of a partial result.
 */
#include "resources/AtlasReader.h"

#include <charconv>
#include <cmath>
#include <pugixml.hpp>

#include "engine/render/Sprite.h"
#include "engine/render/Texture2D.h"

namespace {

bool ParseNumber(std::string_view text, float& out) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    // std::from_chars accepts a leading minus but no plus, so "+12" parses only once the sign is
    // dropped.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return false;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    // The number must use up the whole text, so "12px" fails although 12 was read. The finite test
    // turns away "inf" and "nan", which from_chars accepts.
    return ec == std::errc() && end == text.data() + text.size() && std::isfinite(out);
}

}  // namespace

bool AtlasReader::Parse(std::string_view xml, std::vector<AtlasEntry>& out, std::string& error) {
    out.clear();
    std::vector<AtlasEntry> entries;
    pugi::xml_document document;
    const pugi::xml_parse_result parsed = document.load_buffer(xml.data(), xml.size(), pugi::parse_default,
                                                               pugi::encoding_utf8);
    if (!parsed) {
        error = std::string("not an atlas description: ") + parsed.description() + " at offset " +
                std::to_string(parsed.offset);
        return false;
    }
    // The search goes depth first through the whole tree, so the first TextureAtlas element counts
    // at whatever depth it sits.
    const pugi::xml_node atlas = document.find_node([](const pugi::xml_node& node) {
        return node.type() == pugi::node_element && std::string_view(node.name()) == "TextureAtlas";
    });
    if (!atlas) {
        error = "not an atlas description: no TextureAtlas element";
        return false;
    }
    for (const pugi::xml_node child : atlas.children()) {
        if (child.type() != pugi::node_element) continue;
        const pugi::xml_attribute name = child.attribute("name");
        if (!name) {
            // Each earlier element was pushed, so the size is the zero-based position of the
            // failing one.
            error = "atlas entry " + std::to_string(entries.size()) + " has no name";
            return false;
        }
        AtlasEntry entry;
        entry.name = name.value();
        for (char& c : entry.name)
            if (c == '/') c = '_';
        struct {
            const char* attribute;
            float* value;
        } const numbers[] = {{"x", &entry.x}, {"y", &entry.y}, {"width", &entry.width}, {"height", &entry.height}};
        for (const auto& number : numbers) {
            // A missing attribute reads as an empty string, which ParseNumber refuses, so absent
            // and malformed numbers end in the same error.
            if (!ParseNumber(child.attribute(number.attribute).value(), *number.value)) {
                error = "atlas entry '" + entry.name + "' has no number for " + number.attribute;
                return false;
            }
        }
        entries.push_back(std::move(entry));
    }
    out = std::move(entries);
    return true;
}

bool AtlasReader::Cut(const std::shared_ptr<engine::Texture2D>& texture, const std::vector<AtlasEntry>& entries,
                      int meshType, SpriteMap& sprites, std::string& error) {
    sprites.clear();
    if (!texture || !texture->IsAlive()) {
        error = "atlas picture is missing";
        return false;
    }
    const float imageWidth = static_cast<float>(texture->Width());
    const float imageHeight = static_cast<float>(texture->Height());
    // Any meshType other than 1 means a full rectangle.
    const auto mesh = meshType == 1 ? engine::SpriteMeshType::Tight : engine::SpriteMeshType::FullRect;
    SpriteMap cut;
    for (const AtlasEntry& entry : entries) {
        // In a picture 256 high, an entry with y 10 and height 50 starts at 256 - 50 - 10 = 196
        // and reaches up to 246, which is 10 below the top.
        const engine::Rect rect(entry.x, imageHeight - entry.height - entry.y, entry.width, entry.height);
        std::shared_ptr<engine::Sprite> sprite;
        // Edges may touch the picture's border, and a width or height of zero passes. A null from
        // Create takes the same error path below as a rectangle that sticks out.
        if (rect.width >= 0 && rect.height >= 0 && rect.x >= 0 && rect.y >= 0 && rect.x + rect.width <= imageWidth &&
            rect.y + rect.height <= imageHeight) {
            sprite = engine::Sprite::Create(texture, rect, engine::Vector2(0.5f, 0.5f), 100.0f, 1, mesh);
        }
        if (!sprite) {
            error = "atlas entry '" + entry.name + "' falls outside its " + std::to_string(texture->Width()) + "x" +
                    std::to_string(texture->Height()) + " picture";
            return false;
        }
        sprite->SetName(entry.name);
        cut.insert_or_assign(entry.name, std::move(sprite));
    }
    sprites = std::move(cut);
    return true;
}
