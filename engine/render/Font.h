#pragma once
// A TrueType font asset: the file's bytes and the metrics text layout needs
// (stb_truetype). The built-in font, "Arial.ttf", is Liberation Sans, which
// has Arial's metrics; where its file lives is a setting.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/Asset.h"

namespace engine {

class Font : public Asset {
public:
    // Nothing (and a logged error) when the bytes are no TrueType font.
    static std::shared_ptr<Font> FromBytes(std::string name, std::vector<std::uint8_t> bytes);
    static std::shared_ptr<Font> FromFile(std::string name, const std::string& path);

    // The engine's built-in font, loaded on first use and shared.
    static std::shared_ptr<Font> GetDefault();
    // Where the built-in font is read from (set before first use).
    static void SetDefaultFontFile(std::string path);
    static constexpr const char* kDefaultFontName = "Arial.ttf";

    ~Font() override;

    bool HasCharacter(char32_t c) const;
    // Ascent minus descent plus line gap, in pixels, for a font of `pixelSize`.
    float LineHeight(float pixelSize) const;
    // The pen advance of `c` in pixels (0 for a destroyed font).
    float Advance(char32_t c, float pixelSize) const;
    float TextWidth(const std::u32string& text, float pixelSize) const;

    const std::vector<std::uint8_t>& Data() const { return m_data; }

protected:
    void OnObjectDestroyed() override;

private:
    struct Face;
    Font(std::string name, std::vector<std::uint8_t> bytes, std::unique_ptr<Face> face);

    std::vector<std::uint8_t> m_data;
    std::unique_ptr<Face> m_face;
};

}  // namespace engine
