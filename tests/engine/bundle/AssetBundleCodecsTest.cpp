// Bundle assets decoded by the engine's own codecs, which their modules
// register: a real PNG as a Texture2D, a real WAV as an AudioClip.
#include <gtest/gtest.h>

#include <vector>

#include "engine/audio/AudioClip.h"
#include "engine/audio/AudioResources.h"
#include "engine/audio/WavCodec.h"
#include "engine/bundle/AssetBundle.h"
#include "engine/bundle/AssetBundleWriter.h"
#include "engine/bundle/Resources.h"
#include "engine/render/Texture2D.h"
#include "engine/render/TextureResources.h"

namespace {

using engine::AssetKind;

TEST(AssetBundleCodecsTest, TexturesAndClipsDecodeThroughTheRegisteredLoaders) {
    // Loaders are registered through static calls, not per bundle, so both modules have to
    // register before the first LoadAsset below.
    engine::RegisterTextureResources();
    engine::RegisterAudioResources();

    // Red runs 0, 0.5, 1 across the columns and green 0, 1 down the rows, so a swapped axis or a
    // flipped row shows when the pixels are read back. The checks allow a difference of 1/255
    // because 0.5 has no exact 8-bit value.
    engine::Texture2D picture(3, 2);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) picture.SetPixel(x, y, engine::Color(x / 2.0f, y, 0.5f, 1));
    std::vector<float> samples(441);
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<float>(i % 10) / 10.0f;

    engine::AssetBundleWriter writer;
    ASSERT_TRUE(writer.Add("Pictures/cat.png", AssetKind::Texture, picture.EncodeToPNG()));
    ASSERT_TRUE(writer.Add("Sounds/click.wav", AssetKind::Audio, engine::WavCodec::EncodeFloat(samples, 1, 44100)));
    // The writer does not decode what it is given, so these four bytes are accepted here and the
    // refusal comes when the asset is loaded.
    ASSERT_TRUE(writer.Add("Sounds/broken.wav", AssetKind::Audio, {'R', 'I', 'F', 'F'}));
    const auto bundle = engine::AssetBundle::LoadFromMemory(*writer.ToBytes(), "pictures");
    ASSERT_TRUE(bundle);

    const auto texture = std::dynamic_pointer_cast<engine::Texture2D>(bundle->LoadAsset("Pictures/cat.png"));
    ASSERT_TRUE(texture);
    EXPECT_EQ(texture->Width(), 3);
    EXPECT_EQ(texture->Height(), 2);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) {
            const engine::Color c = texture->GetPixel(x, y);
            EXPECT_NEAR(c.r, x / 2.0f, 1.0f / 255);
            EXPECT_NEAR(c.g, y, 1.0f / 255);
        }
    EXPECT_EQ(bundle->LoadAsset<engine::Texture2D>("Pictures/cat.png"), texture);

    const auto clip = bundle->LoadAsset<engine::AudioClip>("Sounds/click.wav");
    ASSERT_TRUE(clip);
    EXPECT_EQ(clip->Samples(), 441);
    EXPECT_EQ(clip->Frequency(), 44100);
    EXPECT_EQ(bundle->LoadAsset("Sounds/click.wav"), clip);
    // A file the codec refuses is no asset.
    EXPECT_EQ(bundle->LoadAsset("Sounds/broken.wav"), nullptr);

    // The test still holds both pointers, so the objects stay allocated. Passing true destroys
    // them as assets all the same, which IsAlive reports.
    bundle->Unload(true);
    EXPECT_FALSE(texture->IsAlive());
    EXPECT_FALSE(clip->IsAlive());
    // Registrations outlive the bundle, so they are removed by hand to keep them from reaching
    // other tests in the process.
    engine::Resources::UnregisterLoader<engine::Texture2D>();
    engine::Resources::UnregisterLoader<engine::AudioClip>();
}

}  // namespace
