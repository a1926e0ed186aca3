/*
 * Checks that textures load through the resource system by folder-relative name. The fixture
 * builds a Pictures folder in a temporary directory, holding one real picture and one text file
 * with a .png name, then points the resource folder there and registers the texture loader. The
 * tests load by name and check size, pixels, caching and failure.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/bundle/Resources.h"
#include "engine/log/LogSinks.h"
#include "engine/render/Texture2D.h"
#include "engine/render/TextureResources.h"
#include "tests/engine/render/RenderTestSupport.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;

class TextureResources : public ::testing::Test {
protected:
    void SetUp() override {
        const fs::path pictures = folder.Path() / "Pictures";
        fs::create_directories(pictures);
        fs::copy_file(engine::test::FixturePath("quad.png"), pictures / "quad.png");
        engine::test::WriteFile(pictures / "broken.png", "not a picture");
        engine::Resources::SetFolder(folder.Path().string());
        engine::RegisterTextureResources();
    }
    void TearDown() override {
        // The loader and the folder are shared static state, so both are put back here or they
        // would reach tests that run later.
        engine::Resources::UnregisterLoader<engine::Texture2D>();
        engine::Resources::SetFolder({});
    }
    engine::test::TempDir folder{"crayon-texres"};
};

TEST_F(TextureResources, LoadsAPictureByNameWithoutExtension) {
    const auto texture = engine::Resources::Load<engine::Texture2D>("Pictures/quad");
    ASSERT_TRUE(texture);
    EXPECT_EQ(texture->Width(), 2);
    EXPECT_EQ(texture->Height(), 2);
    EXPECT_EQ(texture->Name(), "Pictures/quad");
    // The file's top-left pixel is red.
    EXPECT_EQ(engine::Color32(texture->GetPixel(0, 1)), engine::Color32(255, 0, 0, 255));
    // Cached: the same texture comes back until it is released.
    EXPECT_EQ(engine::Resources::Load<engine::Texture2D>("Pictures/quad"), texture);
}

TEST_F(TextureResources, ABrokenPictureIsNoTexture) {
    engine::MemorySink log;
    EXPECT_FALSE(engine::Resources::Load<engine::Texture2D>("Pictures/broken"));
    // The sink is read before the missing name is tried, so the error counted here comes from the
    // broken picture.
    EXPECT_GE(log.Count(engine::LogKind::Error), 1u);
    EXPECT_FALSE(engine::Resources::Load<engine::Texture2D>("Pictures/missing"));
}

}  // namespace
