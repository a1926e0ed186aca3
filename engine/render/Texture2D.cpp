/*
 * Gives code access to a texture's pixels as single texels, whole levels, raw bytes, encoded
 * pictures and copies from the active render target. The pixel calls pass one readability check
 * first, so a destroyed texture and one locked by Apply or LoadImage are refused alike. Writes go
 * straight into the stored level; Apply only rebuilds the smaller levels and sets the lock. Stored
 * pixels have four channels whatever the format, which matters only when raw bytes are packed or
 * unpacked. Built-in textures are made on first use and then shared.
 */
#include "engine/render/Texture2D.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "engine/log/Log.h"
#include "engine/log/ModuleLog.h"
#include "engine/render/Graphics.h"
#include "engine/render/ImageCodec.h"
#include "engine/render/RenderTexture.h"

namespace engine {
namespace {

// A new texture holds transparent black until something is written.
constexpr Color32 kFreshPixel{0, 0, 0, 0};

// Must stay the mirror of ReadPixel so raw data survives a round trip. The caller provides room
// for the format's bytes and advances the pointer. The pixel (10, 20, 30, 40) becomes 40, 10, 20,
// 30 as ARGB32, but just 40 as Alpha8.
void WritePixel(std::uint8_t* out, Color32 c, TextureFormat format) {
    switch (format) {
        case TextureFormat::ARGB32: out[0] = c.a, out[1] = c.r, out[2] = c.g, out[3] = c.b; break;
        case TextureFormat::RGB24: out[0] = c.r, out[1] = c.g, out[2] = c.b; break;
        case TextureFormat::Alpha8: out[0] = c.a; break;
        case TextureFormat::RGBA32: out[0] = c.r, out[1] = c.g, out[2] = c.b, out[3] = c.a; break;
    }
}

// Channels the format does not carry come back as 255, so RGB24 reads as opaque and Alpha8 as
// white with the given alpha.
Color32 ReadPixel(const std::uint8_t* in, TextureFormat format) {
    switch (format) {
        case TextureFormat::ARGB32: return {in[1], in[2], in[3], in[0]};
        case TextureFormat::RGB24: return {in[0], in[1], in[2], 255};
        case TextureFormat::Alpha8: return {255, 255, 255, in[0]};
        case TextureFormat::RGBA32: break;
    }
    // RGBA32 breaks out of the switch to here, so the function returns a value on every path.
    return {in[0], in[1], in[2], in[3]};
}

}  // namespace

Texture2D::Texture2D(int width, int height, TextureFormat format, bool mipChain, bool linear)
    : m_format(format), m_linear(linear) {
    // The result is not checked: after a refused size the object exists with no levels, and the
    // level checks in the pixel calls then turn away even level 0.
    Allocate(width, height, mipChain, kFreshPixel);
}

Texture2D::~Texture2D() = default;

namespace {
// Built-ins are shared by every material for the whole process: their
// holder is never released.
using BuiltinHolder = std::shared_ptr<Texture2D>;

// The list must hold exactly size x size colours, bottom row first; otherwise SetPixels32 logs an
// error and the texture stays transparent black. There is a single level, so Apply has no chain to
// rebuild.
BuiltinHolder* MakeBuiltin(const char* name, const std::vector<Color32>& pixels, int size, FilterMode filter) {
    auto* holder = new BuiltinHolder(std::make_shared<Texture2D>(size, size, TextureFormat::RGBA32, false));
    Texture2D& t = **holder;
    t.SetName(name);
    t.filterMode = filter;
    t.SetPixels32(pixels);
    t.Apply(false, false);
    t.MarkBuiltIn();
    return holder;
}

BuiltinHolder* MakeSolid(const char* name, Color32 c) {
    // Sixteen entries fill the 4 x 4 texture.
    return MakeBuiltin(name, std::vector<Color32>(16, c), 4, FilterMode::Bilinear);
}
}  // namespace

Texture2D* Texture2D::WhiteTexture() {
    // A function-local static is initialised once, even when several threads make the first call
    // together.
    static BuiltinHolder* t = MakeSolid("White", {255, 255, 255, 255});
    return t->get();
}
Texture2D* Texture2D::BlackTexture() {
    static BuiltinHolder* t = MakeSolid("Black", {0, 0, 0, 255});
    return t->get();
}
Texture2D* Texture2D::GrayTexture() {
    static BuiltinHolder* t = MakeSolid("Gray", {128, 128, 128, 255});
    return t->get();
}
Texture2D* Texture2D::ClearTexture() {
    static BuiltinHolder* t = MakeSolid("Clear", {0, 0, 0, 0});
    return t->get();
}
Texture2D* Texture2D::MissingTexture() {
    // Rows bottom first: black, magenta / magenta, black.
    static BuiltinHolder* t = MakeBuiltin(
        "Missing", {{0, 0, 0, 255}, {255, 0, 255, 255}, {255, 0, 255, 255}, {0, 0, 0, 255}}, 2, FilterMode::Point);
    return t->get();
}

// Destruction is tested first, so a texture that is both locked and destroyed is reported as
// destroyed. A refusal logs an error, which is why callers check once per operation and not per
// pixel.
bool Texture2D::CheckReadable() const {
    if (!IsAlive()) {
        ModuleLog::Error("Texture '" + Name() + "' has been destroyed, its pixels are gone.");
        return false;
    }
    if (m_readable) return true;
    ModuleLog::Error("Texture '" + Name() +
               "' is not readable, the texture memory can not be accessed from scripts.");
    return false;
}

Color Texture2D::GetPixel(int x, int y, int mipLevel) const {
    // An unreadable texture logs an error, but a level out of range just yields the clear colour.
    if (!CheckReadable() || mipLevel < 0 || mipLevel >= MipmapCount()) return Color::Clear();
    const Level& l = m_levels[static_cast<std::size_t>(mipLevel)];
    // Out-of-range coordinates follow the wrap mode, as sampling would.
    x = WrapIndex(x, l.width, wrapModeU);
    y = WrapIndex(y, l.height, wrapModeV);
    return l.pixels[static_cast<std::size_t>(y) * l.width + x];
}

Color Texture2D::GetPixelBilinear(float u, float v, int mipLevel) const {
    if (!CheckReadable() || mipLevel < 0 || mipLevel >= MipmapCount()) return Color::Clear();
    SamplerView view = View(mipLevel);
    // Only this copy of the view is changed; a point-filtered texture still draws with point
    // filtering.
    view.filter = FilterMode::Bilinear;
    return SampleTexel(view, u, v);
}

void Texture2D::SetPixel(int x, int y, Color color, int mipLevel) {
    if (!CheckReadable() || mipLevel < 0 || mipLevel >= MipmapCount()) return;
    Level& l = m_levels[static_cast<std::size_t>(mipLevel)];
    // Writes outside the level are dropped, whereas GetPixel wraps such coordinates around.
    if (x < 0 || y < 0 || x >= l.width || y >= l.height) return;
    l.pixels[static_cast<std::size_t>(y) * l.width + x] = Color32(color);
}

std::vector<Color> Texture2D::GetPixels(int mipLevel) const {
    std::vector<Color> out;
    if (!CheckReadable() || mipLevel < 0 || mipLevel >= MipmapCount()) return out;
    const auto& px = Pixels(mipLevel);
    out.reserve(px.size());
    for (Color32 c : px) out.push_back(c);
    return out;
}

void Texture2D::SetPixels(std::span<const Color> colors, int mipLevel) {
    if (!CheckReadable() || mipLevel < 0 || mipLevel >= MipmapCount()) return;
    auto& px = Pixels(mipLevel);
    // The array must cover the whole level, and a mismatch changes nothing: level 1 of an 8 x 8
    // texture takes exactly 16 colours.
    if (colors.size() != px.size()) {
        ModuleLog::Error("Texture2D.SetPixels: array size " + std::to_string(colors.size()) + " does not match " +
                   std::to_string(px.size()) + " pixels.");
        return;
    }
    for (std::size_t i = 0; i < px.size(); ++i) px[i] = Color32(colors[i]);
}

std::vector<Color32> Texture2D::GetPixels32(int mipLevel) const {
    if (!CheckReadable() || mipLevel < 0 || mipLevel >= MipmapCount()) return {};
    const auto& px = Pixels(mipLevel);
    return std::vector<Color32>(px.begin(), px.end());
}

void Texture2D::SetPixels32(std::span<const Color32> colors, int mipLevel) {
    if (!CheckReadable() || mipLevel < 0 || mipLevel >= MipmapCount()) return;
    auto& px = Pixels(mipLevel);
    if (colors.size() != px.size()) {
        ModuleLog::Error("Texture2D.SetPixels32: array size " + std::to_string(colors.size()) + " does not match " +
                   std::to_string(px.size()) + " pixels.");
        return;
    }
    std::copy(colors.begin(), colors.end(), px.begin());
}

void Texture2D::Apply(bool updateMipmaps, bool makeNoLongerReadable) {
    if (!CheckReadable()) return;
    if (updateMipmaps) RebuildMipmaps();
    // This is one-way: nothing in this class sets the flag back, and LoadImage and Reinitialize
    // are refused from then on too.
    if (makeNoLongerReadable) m_readable = false;
}

std::vector<std::uint8_t> Texture2D::GetRawTextureData() const {
    std::vector<std::uint8_t> out;
    if (!CheckReadable()) return out;
    const int bpp = BytesPerPixel(m_format);
    std::size_t total = 0;
    // Levels are packed one after another, largest first, with no padding: a 4 x 4 texture with
    // its chain has 16 + 4 + 1 = 21 pixels.
    for (const Level& l : m_levels) total += l.pixels.size();
    out.resize(total * static_cast<std::size_t>(bpp));
    std::uint8_t* p = out.data();
    for (const Level& l : m_levels)
        for (Color32 c : l.pixels) {
            WritePixel(p, c, m_format);
            p += bpp;
        }
    return out;
}

bool Texture2D::LoadRawTextureData(std::span<const std::uint8_t> data) {
    if (!CheckReadable()) return false;
    const int bpp = BytesPerPixel(m_format);
    std::size_t total = 0;
    for (const Level& l : m_levels) total += l.pixels.size();
    // Level 0 alone is enough; the rest of the chain is then rebuilt.
    const std::size_t level0 = m_levels.empty() ? 0 : m_levels[0].pixels.size();
    // Two lengths are accepted, the whole chain or level 0 alone: for a 4 x 4 RGBA32 texture with
    // mipmaps, 84 or 64 bytes. This is tested before a pixel changes, so a refused load leaves the
    // contents alone.
    if (data.size() != total * static_cast<std::size_t>(bpp) && data.size() != level0 * static_cast<std::size_t>(bpp)) {
        ModuleLog::Error("LoadRawTextureData: not enough data provided (will result in overread).");
        return false;
    }
    const std::uint8_t* p = data.data();
    const std::uint8_t* end = data.data() + data.size();
    for (Level& l : m_levels)
        for (Color32& c : l.pixels) {
            // This leaves only the inner loop. With level 0 data alone, each later level stops
            // here at its first pixel and is filled by the rebuild below.
            if (p >= end) break;
            c = ReadPixel(p, m_format);
            p += bpp;
        }
    // Without mipmaps both accepted lengths are equal, so nothing is rebuilt; a full chain keeps
    // the smaller levels it was given.
    if (data.size() != total * static_cast<std::size_t>(bpp)) RebuildMipmaps();
    return true;
}

bool Texture2D::LoadImage(std::span<const std::uint8_t> data, bool markNonReadable) {
    if (!CheckReadable()) return false;
    const auto fail = [&](const std::string& why) {
        ModuleLog::Error("Texture2D.LoadImage failed for '" + Name() + "': " + why);
        return false;
    };
    ImageInfo info;
    std::string error;
    // The header is checked before a byte is decoded: hostile files declare
    // pictures of gigabytes in a few hundred bytes.
    if (!ImageCodec::ReadInfo(data, info, error)) return fail(error);
    // Allocate makes the same test, but only after clearing the levels; refusing here keeps the
    // old picture.
    if (!SizeAllowed(info.width, info.height))
        return fail("picture of " + std::to_string(info.width) + " x " + std::to_string(info.height) +
                    " is larger than a texture may be");
    // The old pixels go only once the new ones have decoded, and those are
    // written straight into the new level 0.
    const bool mips = MipmapCount() > 1;
    try {
        // The decoder gets its destination through this callback. A null return tells it that the
        // allocation was refused.
        const auto intoLevel0 = [&](const ImageInfo& image) -> Color32* {
            m_format = image.kind == ImageFileKind::Jpeg ? TextureFormat::RGB24 : TextureFormat::ARGB32;
            if (!Allocate(image.width, image.height, mips, kFreshPixel)) return nullptr;
            return Pixels(0).data();
        };
        if (!ImageCodec::DecodeInto(data, intoLevel0, info, error)) return fail(error);
    } catch (const std::bad_alloc&) {
        // The exception may come partway through building the levels, so whatever exists is
        // dropped rather than left as an incomplete chain.
        FreePixels();
        return fail("out of memory for a picture of " + std::to_string(info.width) + " x " + std::to_string(info.height));
    }
    // Only level 0 was decoded; the smaller levels still hold the fill colour until now.
    RebuildMipmaps();
    if (markNonReadable) m_readable = false;
    return true;
}

std::vector<std::uint8_t> Texture2D::EncodeToPNG() const {
    // Only level 0 is encoded. Without pixels there is no level 0 to take a pointer from, so the
    // result is empty.
    if (!CheckReadable() || !HasPixels()) return {};
    return ImageCodec::EncodePng(Pixels(0).data(), m_width, m_height);
}

std::vector<std::uint8_t> Texture2D::EncodeToJPG(int quality) const {
    if (!CheckReadable() || !HasPixels()) return {};
    return ImageCodec::EncodeJpeg(Pixels(0).data(), m_width, m_height, quality);
}

bool Texture2D::Reinitialize(int width, int height, TextureFormat format, bool hasMipMap) {
    if (!CheckReadable()) return false;
    m_format = format;
    // Fresh levels are made even when the size is unchanged, so views taken earlier no longer
    // point at this texture's pixels.
    return Allocate(width, height, hasMipMap, kFreshPixel);
}

void Texture2D::ReadPixels(const Rect& source, int destX, int destY, bool recalculateMipMaps) {
    if (!CheckReadable() || !HasPixels()) return;
    const RenderTarget target = Graphics::ActiveTarget();
    if (!target.Valid()) return;
    // The casts cut towards zero: 2.9 becomes 2 and -0.5 becomes 0.
    const int sx = static_cast<int>(source.x), sy = static_cast<int>(source.y);
    const int w = static_cast<int>(source.width), h = static_cast<int>(source.height);
    auto& px = Pixels(0);
    for (int y = 0; y < h; ++y) {
        const int ty = sy + y, dy = destY + y;
        // Source and destination are clipped together, so the rest of the rectangle keeps its
        // place: with a source x of -2 and destX 0, the first pixel copied lands in column 2.
        // Texels not covered keep their old value.
        if (ty < 0 || ty >= target.height || dy < 0 || dy >= m_height) continue;
        for (int x = 0; x < w; ++x) {
            const int tx = sx + x, dx = destX + x;
            if (tx < 0 || tx >= target.width || dx < 0 || dx >= m_width) continue;
            px[static_cast<std::size_t>(dy) * m_width + dx] = target.pixels[static_cast<std::size_t>(ty) * target.width + tx];
        }
    }
    // When this is skipped, the smaller levels go on showing the earlier picture until Apply
    // rebuilds them.
    if (recalculateMipMaps) RebuildMipmaps();
}

}  // namespace engine
