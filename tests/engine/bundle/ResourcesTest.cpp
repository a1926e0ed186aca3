/*
 * Checks how Resources finds, caches, releases and decodes files below a chosen folder. The
 * fixture writes a small tree into a temporary directory, points the static Resources at it, and
 * puts the static state back afterwards. Names are given without an extension; the requested type
 * decides which extensions are considered, and type and name together identify a cached object.
 * Cached assets stay until they are released, destroyed, or found unused by UnloadUnused.
 */
#include "engine/bundle/Resources.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/log/LogSinks.h"
#include "engine/platform/Application.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using engine::Resources;
using engine::TextAsset;
using engine::test::TempDir;
using engine::test::WriteFile;



// A decoded "image" standing in for a texture: the loader hook's client.
struct FakeImage : engine::Asset {
    // Keeps the path and byte count instead of decoded pixels, so a test can see which file was
    // offered and how much of it was read.
    FakeImage(std::string from, std::size_t bytes) : source(std::move(from)), size(bytes) {}
    std::string source;
    std::size_t size = 0;
};

class ResourcesTest : public ::testing::Test {
protected:
    void SetUp() override {
        root = temp.Path() / "Resources";
        WriteFile(root / "pluginmanager_en.txt", "Ad_Unlock_NoNetwork=No network");
        // The length is given because the text holds a zero byte, at which a plain literal would
        // be cut to four characters. The table.bin content below needs the same.
        WriteFile(root / "Sounds" / "click.ogg", std::string("OggS\0\x01", 6));
        WriteFile(root / "Sounds" / "click.txt", "click as text");
        WriteFile(root / "Data" / "table.bin", std::string("\x00\x01\x02\xff", 4));
        WriteFile(root / "Comm" / "Main.lua.txt", "function Main() end");
        WriteFile(root / "Pictures" / "cat.png", "PNGDATA");
        // Lies one level above the resource folder, as the target for names that try to leave it.
        WriteFile(temp.Path() / "secret.txt", "outside");
        Resources::SetFolder(root.string());
    }
    // The folder, the loaders and the application paths are static, so they would carry over into
    // later tests.
    void TearDown() override {
        Resources::UnregisterLoader<FakeImage>();
        Resources::SetFolder("");
        engine::Application::Reset();
    }

    TempDir temp;
    fs::path root;
};

TEST_F(ResourcesTest, LoadsTextAndBytesByNameWithoutExtension) {
    const auto text = Resources::LoadText("pluginmanager_en");
    ASSERT_TRUE(text);
    EXPECT_EQ(text->Text(), "Ad_Unlock_NoNetwork=No network");
    EXPECT_EQ(text->Name(), "pluginmanager_en");

    // Text files win over other files of the same name.
    const auto click = Resources::LoadText("Sounds/click");
    ASSERT_TRUE(click);
    EXPECT_EQ(click->Text(), "click as text");

    const auto bytes = Resources::LoadText("Data/table");
    ASSERT_TRUE(bytes);
    EXPECT_EQ(bytes->Bytes(), (std::vector<std::uint8_t>{0x00, 0x01, 0x02, 0xff}));

    // Only the last extension is left out of a name: "Main.lua" finds Main.lua.txt.
    const auto script = Resources::LoadText("Comm/Main.lua");
    ASSERT_TRUE(script);
    EXPECT_EQ(script->Text(), "function Main() end");

    EXPECT_FALSE(Resources::LoadText("missing"));
    EXPECT_FALSE(Resources::LoadText("Sounds/missing"));
    EXPECT_FALSE(Resources::LoadText("NoFolder/click"));
    // The extension is not part of the name.
    EXPECT_FALSE(Resources::LoadText("pluginmanager_en.txt"));
    // A folder is not a resource, even though something with that name exists.
    EXPECT_FALSE(Resources::LoadText("Sounds"));
    EXPECT_TRUE(Resources::Exists("Sounds/click"));
    EXPECT_FALSE(Resources::Exists("Sounds/clack"));
}

TEST_F(ResourcesTest, NamesLeavingTheFolderAreRefused) {
    // These two links sit inside the folder but lead out of it, so checking the name alone would
    // not catch them; the resolved location has to be checked as well.
    fs::create_symlink(temp.Path() / "secret.txt", root / "link.txt");
    fs::create_directory_symlink(temp.Path(), root / "up");
    // The name with a zero byte has an explicit length of 14: twelve characters, the zero and the
    // x. Without it the string would end early and become the valid "Sounds/click".
    const std::vector<std::string> names{
        "../secret", "Sounds/../../secret", "/etc/passwd", "", "Sounds//click", "./pluginmanager_en",
        "Sounds\\click", std::string("Sounds/click\0x", 14), "link", "up/secret",
    };
    for (const auto& name : names) {
        SCOPED_TRACE(name);
        // A new sink for each name, so a warning about one cannot count for the next.
        engine::MemorySink log;
        EXPECT_FALSE(Resources::LoadText(name));
        EXPECT_FALSE(Resources::Exists(name));
        EXPECT_GE(log.Count(engine::LogKind::Warning), 1u);
    }
}

TEST_F(ResourcesTest, CachedUntilReleasedOrUnused) {
    auto first = Resources::LoadText("pluginmanager_en");
    ASSERT_TRUE(first);
    // The file is changed behind the cache, so the text that comes back tells whether it was read
    // again.
    WriteFile(root / "pluginmanager_en.txt", "changed");
    // Cached: the same object, the old contents.
    EXPECT_EQ(Resources::LoadText("pluginmanager_en"), first);

    // Still held by us: not unused.
    EXPECT_EQ(Resources::UnloadUnused(), 0u);
    EXPECT_EQ(Resources::LoadText("pluginmanager_en"), first);

    // With our reference gone only the cache holds the asset, which is what makes it count as
    // unused.
    first.reset();
    EXPECT_EQ(Resources::UnloadUnused(), 1u);
    const auto reloaded = Resources::LoadText("pluginmanager_en");
    ASSERT_TRUE(reloaded);
    EXPECT_EQ(reloaded->Text(), "changed");

    // Release forgets the name even while held; the holder keeps its copy.
    WriteFile(root / "pluginmanager_en.txt", "changed again");
    Resources::Release("pluginmanager_en");
    EXPECT_EQ(reloaded->Text(), "changed");
    // The name was forgotten, so this is a new object with the new contents, while reloaded still
    // has the old ones.
    EXPECT_EQ(Resources::LoadText("pluginmanager_en")->Text(), "changed again");
}

TEST_F(ResourcesTest, DestroyedResourceIsReadAgainNotServed) {
    auto first = Resources::LoadText("pluginmanager_en");
    ASSERT_TRUE(first);
    engine::DestroyImmediate(first);
    EXPECT_TRUE(first->Bytes().empty()) << "destroying frees the bytes";
    const auto second = Resources::LoadText("pluginmanager_en");
    ASSERT_TRUE(second);
    // Our pointer keeps the destroyed object allocated, so the two addresses are sure to differ if
    // a new asset was made.
    EXPECT_NE(second, first);
    EXPECT_EQ(second->Text(), "Ad_Unlock_NoNetwork=No network");
    // The new asset took the place of the destroyed one instead of being added beside it.
    EXPECT_EQ(Resources::CachedCount(), 1u);
    // Unloading drops a destroyed entry even while someone still holds it.
    engine::DestroyImmediate(second);
    EXPECT_EQ(Resources::UnloadUnused(), 1u);
    EXPECT_EQ(Resources::CachedCount(), 0u);
}

// A cached asset holding another cached asset, as a sprite holds its texture.
struct Poster : engine::Asset {
    std::shared_ptr<TextAsset> caption;
};

TEST_F(ResourcesTest, UnloadingFreesChainsOfCachedAssetsInOneSweep) {
    // The loader itself calls LoadText, so one Load of a poster puts two assets into the cache.
    Resources::RegisterLoader<Poster>({".png"}, [](const engine::ResourceFile&) {
        auto poster = std::make_shared<Poster>();
        poster->caption = Resources::LoadText("pluginmanager_en");
        return poster;
    });
    // Weak pointers are used so that the test does not count as a holder; after this line only the
    // cache owns the poster.
    std::weak_ptr<Poster> poster = Resources::Load<Poster>("Pictures/cat");
    std::weak_ptr<TextAsset> caption = poster.lock()->caption;
    const auto kept = Resources::LoadText("Sounds/click");
    EXPECT_EQ(Resources::CachedCount(), 3u);
    // Nothing holds the poster; only the poster holds its caption.
    EXPECT_FALSE(poster.expired());
    // The caption becomes unused only once the poster is freed. A single pass that met the caption
    // first would return 1, so the sweep has to repeat until nothing more can go.
    EXPECT_EQ(Resources::UnloadUnused(), 2u);
    EXPECT_TRUE(poster.expired());
    EXPECT_TRUE(caption.expired());
    EXPECT_EQ(Resources::CachedCount(), 1u);
    EXPECT_EQ(Resources::LoadText("Sounds/click"), kept);
    // TearDown removes only the FakeImage loader, so this one is removed here.
    Resources::UnregisterLoader<Poster>();
}

TEST_F(ResourcesTest, LoaderHookAddsKindsWithTheirOwnExtensions) {
    int decodes = 0;
    // Registered as ".PNG" yet expected to take cat.png, so extensions are compared without regard
    // to case.
    Resources::RegisterLoader<FakeImage>({".PNG", ".jpg"}, [&](const engine::ResourceFile& file) {
        ++decodes;
        return std::make_shared<FakeImage>(file.path, file.bytes.size());
    });
    const auto image = Resources::Load<FakeImage>("Pictures/cat");
    ASSERT_TRUE(image);
    EXPECT_EQ(fs::path(image->source).filename(), "cat.png");
    // "PNGDATA" is seven bytes, so the loader received the whole file.
    EXPECT_EQ(image->size, 7u);
    EXPECT_EQ(Resources::Load<FakeImage>("Pictures/cat"), image);
    // The second load came from the cache and did not run the loader again.
    EXPECT_EQ(decodes, 1);
    // Files of other extensions are not offered to it.
    EXPECT_FALSE(Resources::Load<FakeImage>("pluginmanager_en"));
    // The same name as text is another cache entry.
    EXPECT_TRUE(Resources::LoadText("Pictures/cat"));
    // One image and one text under the same name. The failed load of pluginmanager_en as an image
    // left no entry.
    EXPECT_EQ(Resources::CachedCount(), 2u);

    // A loader that declines gives nothing.
    Resources::RegisterLoader<FakeImage>({".png"}, [](const engine::ResourceFile&) { return nullptr; });
    // The image is still held and was cached a moment ago, so a null result also shows that
    // registering a new loader stops the old one's assets from being served.
    EXPECT_FALSE(Resources::Load<FakeImage>("Pictures/cat"));
}

TEST_F(ResourcesTest, DefaultFolderIsInsideThePackageContentFolder) {
    // An empty folder means the default, which is worked out from the streaming assets path. That
    // is why Folder() follows the path set on the next line.
    Resources::SetFolder("");
    engine::Application::SetStreamingAssetsPath(temp.Path().string());
    EXPECT_EQ(Resources::Folder(), (temp.Path() / "Resources").string());
    const auto text = Resources::LoadText("Sounds/click");
    ASSERT_TRUE(text);
    EXPECT_EQ(text->Text(), "click as text");
}

}  // namespace
