#pragma once
// Sprite atlas descriptions: UTF-8 XML whose root "TextureAtlas" element
// has one child per sprite (the child's own name is not looked at) with the
// attributes "name", "x", "y", "width" and "height", decimal pixels with
// the origin at the image's top-left corner and y growing downwards. The
// picture is a separate file.
//
// Sprites are cut with y flipped to the texture's bottom-up rows: a child
// at (x, y, w, h) becomes the rectangle (x, imageHeight - h - y, w, h).
// Slashes in names become "_", and a later child of the same name replaces
// an earlier one.

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace engine {
class Sprite;
class Texture2D;
}  // namespace engine

struct AtlasEntry {
    std::string name;  // with "/" already replaced
    float x = 0.0f;
    float y = 0.0f;
    float width = 0.0f;
    float height = 0.0f;
};

using SpriteMap = std::map<std::string, std::shared_ptr<engine::Sprite>>;

class AtlasReader {
public:
    // The children in document order; false with `error` set and no
    // entries when the text is not XML, has no "TextureAtlas" element, or a
    // child lacks a name or a number.
    static bool Parse(std::string_view xml, std::vector<AtlasEntry>& entries, std::string& error);

    // Sprites over the texture, pivot centred, 100 pixels per unit,
    // extrusion 1; false with `error` set (and `sprites` left empty) when a
    // rectangle leaves the texture.
    static bool Cut(const std::shared_ptr<engine::Texture2D>& texture, const std::vector<AtlasEntry>& entries,
                    int meshType, SpriteMap& sprites, std::string& error);
};
