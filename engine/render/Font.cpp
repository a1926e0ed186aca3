/*
 * Loads TrueType fonts through stb_truetype and answers metric queries in pixels. FromFile reads
 * the bytes and passes them to FromBytes, which parses them into a Face that points into those
 * bytes, so the two have to live and die together in one Font. A shared default font is loaded on
 * demand from a configurable path. Once a font is destroyed its Face is gone, and the metric
 * methods return zero or false.
 */
#include "engine/render/Font.h"

#define STB_TRUETYPE_IMPLEMENTATION
#define STBTT_STATIC
#include <stb_truetype.h>

#include <fstream>
#include <iterator>
#include <mutex>

#include "engine/log/ModuleLog.h"
#include "engine/log/ProcessState.h"

#ifndef CRAYON_DEFAULT_FONT_FILE
#define CRAYON_DEFAULT_FONT_FILE "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf"
#endif

namespace engine {

struct Font::Face {
    stbtt_fontinfo info{};
};

namespace {

struct DefaultFont {
    std::string path = CRAYON_DEFAULT_FONT_FILE;
    std::shared_ptr<Font> font;
};

DefaultFont& Default() {
    static DefaultFont state;
    // Registers the reset once, on first use. The callback calls Default() again, so it has to run
    // later and not from within Register: re-entering the initialisation of a local static is
    // undefined behaviour.
    static const bool registered = [] {
        ProcessState::Register(ResetStage::Services, [] {
            Default().path = CRAYON_DEFAULT_FONT_FILE;
            Default().font.reset();
        });
        return true;
    }();
    (void)registered;
    return state;
}

}  // namespace

Font::Font(std::string name, std::vector<std::uint8_t> bytes, std::unique_ptr<Face> face)
    : Asset(std::move(name)), m_data(std::move(bytes)), m_face(std::move(face)) {}

Font::~Font() = default;

std::shared_ptr<Font> Font::FromBytes(std::string name, std::vector<std::uint8_t> bytes) {
    auto face = std::make_unique<Face>();
    // stb_truetype trusts the tables it reads: fonts come with the package,
    // never from the network. Anything too small for the header is refused.
    const int offset = bytes.size() >= 12 ? stbtt_GetFontOffsetForIndex(bytes.data(), 0) : -1;
    // A negative offset short-circuits, so InitFont never runs on bytes that were refused.
    if (offset < 0 || !stbtt_InitFont(&face->info, bytes.data(), offset)) {
        ModuleLog::Error("Font " + name + ": not a TrueType font");
        return nullptr;
    }
    // The face points into the bytes; moving the vector keeps its buffer.
    return std::shared_ptr<Font>(new Font(std::move(name), std::move(bytes), std::move(face)));
}

std::shared_ptr<Font> Font::FromFile(std::string name, const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        ModuleLog::Error("Font " + name + ": cannot read " + path);
        return nullptr;
    }
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return FromBytes(std::move(name), std::move(bytes));
}

std::shared_ptr<Font> Font::GetDefault() {
    DefaultFont& state = Default();
    // A destroyed default is loaded anew. A failed load leaves the pointer null, so the next call
    // tries the file again and logs again.
    if (!state.font || !state.font->IsAlive()) state.font = FromFile(kDefaultFontName, state.path);
    return state.font;
}

void Font::SetDefaultFontFile(std::string path) {
    Default().path = std::move(path);
    // Dropping the cached font makes the next GetDefault read the new path. Holders of the old
    // font keep it.
    Default().font.reset();
}

void Font::OnObjectDestroyed() {
    // The face goes first because it points into the bytes. Swapping with an empty vector releases
    // the memory, which clear() would not do.
    m_face.reset();
    std::vector<std::uint8_t>().swap(m_data);
}

bool Font::HasCharacter(char32_t c) const {
    // Glyph index 0 is TrueType's "missing glyph".
    return m_face && stbtt_FindGlyphIndex(&m_face->info, static_cast<int>(c)) != 0;
}

float Font::LineHeight(float pixelSize) const {
    if (!m_face) return 0.0f;
    int ascent = 0, descent = 0, lineGap = 0;
    stbtt_GetFontVMetrics(&m_face->info, &ascent, &descent, &lineGap);
    // Descent is normally negative, so subtracting it adds height. The scale maps ascent minus
    // descent to pixelSize: with 1500, -500 and a gap of 100 at size 20, it is 20 / 2000 = 0.01
    // and the line height is 21.
    return static_cast<float>(ascent - descent + lineGap) * stbtt_ScaleForPixelHeight(&m_face->info, pixelSize);
}

float Font::Advance(char32_t c, float pixelSize) const {
    if (!m_face) return 0.0f;
    int advance = 0, bearing = 0;
    stbtt_GetCodepointHMetrics(&m_face->info, static_cast<int>(c), &advance, &bearing);
    return static_cast<float>(advance) * stbtt_ScaleForPixelHeight(&m_face->info, pixelSize);
}

float Font::TextWidth(const std::u32string& text, float pixelSize) const {
    float width = 0.0f;
    // A plain sum of advances: no kerning is applied, and a line break is measured like any other
    // character.
    for (char32_t c : text) width += Advance(c, pixelSize);
    return width;
}

}  // namespace engine
