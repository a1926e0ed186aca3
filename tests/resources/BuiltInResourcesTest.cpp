// Built-in resources of every kind the managers ask for: pictures as
// textures and sprites, everything under a name, sounds and texts, at once
// and through a request, and their release.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "engine/audio/AudioClip.h"
#include "engine/audio/AudioResources.h"
#include "engine/bundle/AssetBundle.h"
#include "engine/bundle/AssetBundleWriter.h"
#include "engine/bundle/ResourceRequest.h"
#include "engine/bundle/Resources.h"
#include "engine/log/LogSinks.h"
#include "engine/render/Sprite.h"
#include "engine/render/Texture2D.h"
#include "engine/render/TextureResources.h"
#include "tests/engine/audio/AudioTestSupport.h"
#include "tests/resources/ResManagerTestSupport.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using engine::Resources;
using engine::Sprite;
using engine::Texture2D;

// The fixture lays out a small resources tree in a temporary folder and points the static
// Resources class at it, then registers the texture and sound loaders. Because that setup belongs
// to the class and not to an instance, TearDown takes back the three loaders and the folder, or
// they would reach into the next test.
class BuiltInResources : public ::testing::Test {
protected:
    void SetUp() override {
        // The same 4 by 2 bytes serve as logo.png and a.png, while b.png is 3 by 3, so a width of
        // 3 identifies b in the listing.
        const auto red = restest::Png(4, 2, engine::Color32(255, 0, 0, 255));
        restest::Write(root / "Ui" / "logo.png", red);
        restest::Write(root / "Ui" / "Icons" / "b.png", restest::Png(3, 3, engine::Color32(0, 255, 0, 255)));
        // Written after b on purpose of the order check: a listing that followed creation order
        // would give b first.
        restest::Write(root / "Ui" / "Icons" / "a.png", red);
        engine::test::WriteFile(root / "Ui" / "Icons" / "notes.txt", "not a picture");
        engine::test::WriteFile(root / "Ui" / "Icons" / "Deeper" / "c.png", "deeper folders are not looked in");
        // Eighty 16-bit mono samples, which is the count the sound request is expected to report.
        engine::test::WriteFile(root / "Sounds" / "click.wav",
                                audiotest::Wav({1, 1, 8000, 16}, audiotest::IntSamples(std::vector<std::int64_t>(80, 9), 16)));
        engine::test::WriteFile(root / "Texts" / "hello.txt", "hi");
        engine::test::WriteFile(folder.Path() / "outside" / "x.png", "x");
        // The link sits inside the resources folder but its target is a sibling of it, so
        // following it would hand out files from outside the root.
        fs::create_directory_symlink(folder.Path() / "outside", root / "Linked");
        Resources::SetFolder(root.string());
        engine::RegisterTextureResources();
        engine::RegisterAudioResources();
    }
    void TearDown() override {
        Resources::UnregisterLoader<Texture2D>();
        Resources::UnregisterLoader<Sprite>();
        Resources::UnregisterLoader<engine::AudioClip>();
        Resources::SetFolder({});
    }
    engine::test::TempDir folder{"crayon-builtin"};
    // Initialised from folder, so it has to stay declared after it; members are built in
    // declaration order.
    fs::path root = folder.Path() / "Resources";
};

TEST_F(BuiltInResources, APictureIsATextureAndASpriteSharingItsPixels) {
    const auto sprite = Resources::Load<Sprite>("Ui/logo");
    ASSERT_TRUE(sprite);
    EXPECT_EQ(sprite->Name(), "Ui/logo");
    EXPECT_EQ(sprite->GetRect().width, 4.0f);
    EXPECT_EQ(sprite->GetRect().height, 2.0f);
    // The pivot is given in pixels, not as a fraction: half of the width 4 is 2.
    EXPECT_EQ(sprite->Pivot().x, 2.0f);
    EXPECT_EQ(sprite->PixelsPerUnit(), 100.0f);
    EXPECT_EQ(sprite->MeshType(), engine::SpriteMeshType::FullRect);
    const auto texture = Resources::Load<Texture2D>("Ui/logo");
    // The sprite was loaded first, so this holds only if the texture beneath it is the one handed
    // out under the same name.
    EXPECT_EQ(sprite->GetTexture(), texture.get());
    EXPECT_EQ(Resources::Load<Sprite>("Ui/logo"), sprite);  // cached
    EXPECT_FALSE(Resources::Load<Sprite>("Texts/hello"));   // a text is no sprite
}

TEST_F(BuiltInResources, ABundlePictureStaysATextureUnlessASpriteIsAskedFor) {
    engine::AssetBundleWriter writer;
    // The 5 by 3 size differs from the 4 by 2 logo on disk, so the width alone tells which picture
    // a sprite was cut from.
    ASSERT_TRUE(writer.Add("Ui/logo.png", engine::AssetKind::Texture, restest::Png(5, 3, engine::Color32(0, 0, 255, 255))));
    const auto bundle = engine::AssetBundle::LoadFromMemory(*writer.ToBytes(), "pictures");
    ASSERT_TRUE(bundle);
    // The untyped load returns a base pointer; the cast gives null if the bundle had made a sprite
    // of the picture.
    const auto texture = std::dynamic_pointer_cast<Texture2D>(bundle->LoadAsset("Ui/logo.png"));
    ASSERT_TRUE(texture);
    const auto sprite = bundle->LoadAsset<Sprite>("Ui/logo.png");
    ASSERT_TRUE(sprite);
    // The bundle's own picture, not the built-in one of a similar name.
    EXPECT_EQ(sprite->GetRect().width, 5.0f);
    EXPECT_NE(sprite->GetTexture(), Resources::Load<Texture2D>("Ui/logo").get());
}

TEST_F(BuiltInResources, EverythingUnderANameIsAFolderOrOneResource) {
    const auto icons = Resources::LoadAll<Sprite>("Ui/Icons");
    ASSERT_EQ(icons.size(), 2u);  // ordered by name, the text and the deeper folder left out
    EXPECT_EQ(icons[0]->Name(), "Ui/Icons/a");
    EXPECT_EQ(icons[1]->Name(), "Ui/Icons/b");
    EXPECT_EQ(icons[1]->GetRect().width, 3.0f);
    EXPECT_EQ(Resources::LoadAll<Texture2D>("Ui/Icons").size(), 2u);
    // The three are a.png, b.png and notes.txt; c.png in the deeper folder is still left out.
    EXPECT_EQ(Resources::LoadAll<engine::TextAsset>("Ui/Icons").size(), 3u);  // any file reads as bytes

    const auto one = Resources::LoadAll<Sprite>("Ui/logo");
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0], Resources::Load<Sprite>("Ui/logo"));
    EXPECT_TRUE(Resources::LoadAll<Sprite>("Ui/none").empty());

    engine::MemorySink log;
    EXPECT_TRUE(Resources::LoadAll<Sprite>("Linked").empty());  // a folder leading outside
    EXPECT_TRUE(log.Contains("points outside the resources folder"));
    // This path leads back to a real folder inside the root, yet it is refused because it climbs
    // out on the way.
    EXPECT_TRUE(Resources::LoadAll<Sprite>("../Resources/Ui").empty());
}

TEST_F(BuiltInResources, RequestsAnswerAtOnceAndReleaseForgetsOneName) {
    // No frame is run between the call and the checks, so the request has to be complete when it
    // is returned.
    auto sound = engine::LoadResourceAsync<engine::AudioClip>("Sounds/click");
    EXPECT_TRUE(sound->IsDone());
    EXPECT_FALSE(sound->KeepWaiting());
    ASSERT_TRUE(sound->Asset());
    EXPECT_EQ(sound->Asset()->Samples(), 80);
    auto text = engine::LoadResourceAsync<engine::TextAsset>("Texts/hello");
    ASSERT_TRUE(text->Asset());
    EXPECT_EQ(text->Asset()->Text(), "hi");
    // A failed load still returns a request that can be dereferenced; the failure shows as an
    // empty asset.
    EXPECT_FALSE(engine::LoadResourceAsync<Sprite>("Ui/none")->Asset());

    const auto before = Resources::Load<Texture2D>("Ui/logo");
    const auto sprite = Resources::Load<Sprite>("Ui/logo");
    // Releasing the name drops the cached entry, not the objects: the old texture stays alive for
    // its holders and the old sprite still points at it, while the next load builds a new texture.
    Resources::Release("Ui/logo");
    const auto after = Resources::Load<Texture2D>("Ui/logo");
    EXPECT_NE(after, before);  // read anew
    EXPECT_TRUE(before->IsAlive());  // holders keep theirs
    EXPECT_EQ(sprite->GetTexture(), before.get());
    EXPECT_EQ(Resources::Load<engine::AudioClip>("Sounds/click"), sound->Asset());  // other names stay cached
}

}  // namespace
