// Texture2D::LoadImage on arbitrary bytes: either false with the texture
// exactly as it was, or true with a picture of width * height RGBA pixels,
// within the pixel limit, whose raw data matches its new format. A decoded picture re-encoded as
// PNG must decode to the same pixels.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "engine/render/ImageCodec.h"
#include "engine/render/Texture2D.h"
#include "engine/render/TextureTypes.h"

#include "fuzz/FuzzCheck.h"

namespace {

using namespace engine;


bool SamePixels(const std::vector<Color32>& a, const std::vector<Color32>& b) {
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(Color32)) == 0);
}

// Round trips are checked on pictures up to this many pixels, to keep the
// fuzzer fast.
constexpr std::size_t kRoundTripPixels = 64 * 64;

// Below the app's limit, so that no input takes seconds under the
// sanitizers; the limit is checked the same way at any value.
constexpr std::int64_t kMaxPixels = std::int64_t{4} << 20;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    ImageCodec::SetMaxPixels(kMaxPixels);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static_assert(sizeof(Color32) == 4);
    const std::span<const std::uint8_t> bytes(data, size);

    Texture2D texture(3, 2, TextureFormat::RGBA32, /*mipChain=*/false);
    std::vector<Color32> before(6);
    for (std::size_t i = 0; i < before.size(); ++i)
        before[i] = {static_cast<std::uint8_t>(i * 40), 7, static_cast<std::uint8_t>(255 - i), 200};
    texture.SetPixels32(before);
    texture.Apply(false, false);
    const std::vector<std::uint8_t> rawBefore = texture.GetRawTextureData();

    if (!texture.LoadImage(bytes)) {
        REQUIRE(texture.Width() == 3 && texture.Height() == 2 && texture.Format() == TextureFormat::RGBA32);
        REQUIRE(texture.IsReadable() && texture.MipmapCount() == 1);
        REQUIRE(SamePixels(texture.GetPixels32(), before) && texture.GetRawTextureData() == rawBefore);
        return 0;
    }

    const int w = texture.Width(), h = texture.Height();
    REQUIRE(w > 0 && h > 0);
    const std::size_t pixels = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
    REQUIRE(static_cast<std::int64_t>(pixels) <= kMaxPixels);
    const ImageFileKind kind = ImageCodec::Sniff(bytes);
    const TextureFormat expected = kind == ImageFileKind::Jpeg ? TextureFormat::RGB24 : TextureFormat::ARGB32;
    REQUIRE(kind != ImageFileKind::Unknown && texture.Format() == expected);
    const std::vector<Color32> decoded = texture.GetPixels32();
    REQUIRE(decoded.size() == pixels);
    REQUIRE(texture.GetRawTextureData().size() == pixels * static_cast<std::size_t>(BytesPerPixel(expected)));
    if (kind == ImageFileKind::Jpeg) {
        for (const Color32& c : decoded)
            REQUIRE(c.a == 255);  // JPEG has no alpha
    }

    if (pixels <= kRoundTripPixels) {
        const std::vector<std::uint8_t> png = texture.EncodeToPNG();
        Texture2D again(1, 1, TextureFormat::RGBA32, false);
        REQUIRE(again.LoadImage(png));
        REQUIRE(again.Width() == w && again.Height() == h && SamePixels(again.GetPixels32(), decoded));
    }
    return 0;
}
