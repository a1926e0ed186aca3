/*
 * Tests a manager that loads pictures, sprites, sounds, text, bytes and atlases by a root and a
 * relative address, and keeps one record for each pair. A test writes small files into the package
 * or persistent folder, sends a request and collects the answer, either through LoadNow or by
 * stepping frames itself when the timing matters. Files are answered in a later frame, while
 * built-in resources, loaded records and remembered failures are answered inside the call. Because
 * records and failures persist between requests, tests that reuse an address dispose or forget
 * first.
 */
#include <gtest/gtest.h>

#include "engine/core/SceneObject.h"
#include "engine/log/LogSinks.h"
#include "engine/scene/SceneManager.h"
#include "tests/engine/audio/AudioTestSupport.h"
#include "tests/resources/ResManagerTestSupport.h"

namespace {

using namespace restest;
using engine::Color32;

// Solid, clearly different colours let a test tell from a single pixel which of several files was
// loaded.
const Color32 kRed(255, 0, 0, 255);
const Color32 kBlue(0, 0, 255, 255);
const Color32 kGreen(0, 255, 0, 255);

// Pixel rows count from the bottom, so the top row is Height() - 1: row 1 in a picture 2 high. The
// tests that call this ask for a readable texture first.
Color32 TopLeft(const engine::Texture2D& texture) {
    return engine::Color32(texture.GetPixel(0, texture.Height() - 1));
}
bool SameColour(Color32 a, Color32 b) { return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a; }

class ResManagerTest : public ResManagerFixture {};

TEST_F(ResManagerTest, IsASingletonWithFileAddressesForItsRoots) {
    // The sink has to exist before the first res() call, since the manager logs its persistent
    // path while it is being created.
    engine::MemorySink log;
    ResManager& manager = res();
    EXPECT_EQ(manager.GetSceneObject().Name(), "[ResManager]");
    EXPECT_TRUE(ResManager::IsInited());
    EXPECT_TRUE(log.Contains("ResManager>>>>> persistentDataPath :" + persistent.string()));
    EXPECT_EQ(ResManager::streamingAssetPath(), "file://" + package.string() + "/");
    EXPECT_EQ(ResManager::persistentDataPath(), "file://" + persistent.string() + "/");
    EXPECT_EQ(ResManager::temporaryCachePath(), "file://" + engine::Application::TemporaryCachePath() + "/");
    // The key is the root's name followed directly by the address, with no separator. Other tests
    // spell such keys out by hand.
    EXPECT_EQ(ResManager::Key("img/a.png", AssetPath::StreamingAssets), "StreamingAssetsimg/a.png");

    std::vector<std::uint8_t> bytes{1, 2, 3};
    // The bytes are reversed in place and the same vector is returned, so the caller's data
    // changes and no copy is made.
    EXPECT_EQ(&ResManager::ReverseBytes(bytes), &bytes);
    EXPECT_EQ(bytes, (std::vector<std::uint8_t>{3, 2, 1}));
}

// The limit is held to the range 1 to 20 once, when the component wakes: 0 becomes 1, 50 becomes
// 20, and 7 stays.
TEST_F(ResManagerTest, ClampsTheLoadLimitOnlyWhenCreated) {
    for (const auto& [given, clamped] : {std::pair{0, 1}, std::pair{50, 20}, std::pair{7, 7}}) {
        engine::SceneObject& object = world.Spawn("Manager");
        // Adding the component to an inactive object delays its waking, which leaves time to set
        // the field before the clamp reads it.
        object.SetActive(false);
        auto& manager = object.AddComponent<ResManager>();
        manager.maxLoadingCount = given;
        object.SetActive(true);
        EXPECT_EQ(manager.maxLoadingCount, clamped);
        manager.maxLoadingCount = given;  // later values are used as they are
        EXPECT_EQ(manager.maxLoadingCount, given);
        // Removed in every round so that the next manager does not meet the one before it.
        engine::DestroyImmediate(object);
    }
}

TEST_F(ResManagerTest, ResolvesRootsWithPersistentCopiesWinning) {
    engine::test::WriteFile(persistent / "app07" / "img" / "both.png", "x");
    engine::test::WriteFile(persistent / "img" / "mine.png.txt", "x");
    struct Case {
        const char* url;
        AssetPath root;
        bool useSearchPath;
        std::string expected;
    };
    const std::string pkg = ResManager::streamingAssetPath();
    const std::string per = ResManager::persistentDataPath();
    const std::string tmp = ResManager::temporaryCachePath();
    // A copy in the persistent folder wins over the requested root, but it must sit at the
    // prefixed address when the prefix is in use. So mine.png, stored without app07/, is found in
    // the unprefixed row and missed in the prefixed one. With no copy, the package and persistent
    // roots get the prefix and the temporary cache does not.
    const Case cases[] = {
        {"img/both.png", AssetPath::StreamingAssets, true, per + "app07/"},
        {"img/both.png", AssetPath::TemporaryCache, true, per + "app07/"},
        {"img/both.png", AssetPath::StreamingAssets, false, pkg},
        {"img/other.png", AssetPath::StreamingAssets, true, pkg + "app07/"},
        {"img/other.png", AssetPath::PersistentData, true, per + "app07/"},
        {"img/other.png", AssetPath::TemporaryCache, true, tmp},
        {"img/mine.png", AssetPath::StreamingAssets, false, per},  // a reversed copy counts too
        {"img/mine.png", AssetPath::StreamingAssets, true, pkg + "app07/"},
    };
    // The prefix is joined as it stands, so it needs its own closing slash.
    res().searchPath = "app07/";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url + std::string(" ") + ResManager::GetPathName(c.root) + (c.useSearchPath ? " prefixed" : ""));
        // This record is neither registered nor loaded; GetPath works from its address, root and
        // flag, and returns the folder part without the file's own address.
        ResManager::Asset asset(c.url, AssetType::Texture2D, c.root);
        asset.useSearchPath = c.useSearchPath;
        EXPECT_EQ(res().GetPath(asset), c.expected);
    }
}

TEST_F(ResManagerTest, BuildsEachKindFromFilesReadDirectly) {
    Write(package / "img" / "a.png", Png(4, 2, kRed));
    engine::test::WriteFile(package / "data" / "note.txt", "hello");
    // The zero and the 255 would not survive a reader that stops at a null byte or treats the data
    // as text.
    Write(package / "data" / "table.bin", {0, 1, 2, 255});

    auto texture = Request("img/a.png", AssetType::Texture2D);
    texture->warpMode = 0;
    texture->textureReadonly = false;
    const Answer t = LoadNow(texture);
    ASSERT_EQ(t.loaded.size(), 1u);
    EXPECT_EQ(t.loaded[0], texture);
    ASSERT_TRUE(texture->texture);
    EXPECT_EQ(texture->texture->Width(), 4);
    EXPECT_EQ(texture->texture->Name(), "a.png");
    EXPECT_EQ(texture->texture->MipmapCount(), 1);
    EXPECT_EQ(texture->texture->WrapMode(), engine::TextureWrapMode::Repeat);
    EXPECT_TRUE(texture->texture->IsReadable());
    EXPECT_TRUE(SameColour(TopLeft(*texture->texture), kRed));

    // Written after the texture has loaded, because a persistent copy would also win for the
    // package request above. The sprite asks for the persistent root, which gives it a key of its
    // own, so it gets a new record instead of the texture's.
    Write(persistent / "img" / "a.png", Png(4, 2, kRed));
    auto sprite = Request("img/a.png", AssetType::Sprite, AssetPath::PersistentData);
    sprite->meshType = 1;
    ASSERT_EQ(LoadNow(sprite).loaded.size(), 1u);
    ASSERT_TRUE(sprite->_sprite);
    EXPECT_EQ(sprite->_sprite->GetRect().width, 4.0f);
    EXPECT_EQ(sprite->_sprite->Extrude(), 1u);
    EXPECT_EQ(sprite->_sprite->MeshType(), engine::SpriteMeshType::Tight);
    EXPECT_EQ(sprite->_sprite->Name(), "a.png");
    EXPECT_EQ(sprite->texture->WrapMode(), engine::TextureWrapMode::Clamp);
    EXPECT_FALSE(sprite->texture->IsReadable());  // textureReadonly by default

    auto text = Request("data/note.txt", AssetType::Text);
    ASSERT_EQ(LoadNow(text).loaded.size(), 1u);
    EXPECT_EQ(text->text, "hello");
    auto bytes = Request("data/table.bin", AssetType::Bytes);
    ASSERT_EQ(LoadNow(bytes).loaded.size(), 1u);
    EXPECT_EQ(bytes->bytes, (std::vector<std::uint8_t>{0, 1, 2, 255}));
    // One record each for the texture, sprite, text and bytes. The running count is back at 0
    // because each finished load gave up its place.
    EXPECT_EQ(res().LoadedCount(), 4u);
    EXPECT_EQ(res().CurrentCount(), 0);
}

// A reversed copy has .txt added to its name and its bytes stored back to front. The flag matters
// when both forms exist: blue is the plain file, green the reversed one. When one form is missing
// the other is used, whatever the flag says.
TEST_F(ResManagerTest, ReversedCopiesAreReadInTheOrderPriorityLoadEncryptedGives) {
    const auto redPng = Png(2, 2, kRed);
    Write(package / "only" / "a.png.txt", Reversed(redPng));
    Write(package / "both" / "a.png", Png(2, 2, kBlue));
    Write(package / "both" / "a.png.txt", Reversed(Png(2, 2, kGreen)));
    struct Case {
        bool priority;
        const char* url;
        AssetType type;
        Color32 colour;  // for textures
    };
    const Case cases[] = {
        {false, "only/a.png", AssetType::Texture2D, kRed},
        {true, "only/a.png", AssetType::Texture2D, kRed},
        {false, "both/a.png", AssetType::Texture2D, kBlue},
        {true, "both/a.png", AssetType::Sprite, kGreen},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.url) + (c.priority ? " encrypted first" : " plain first"));
        // Without this the second request for an address would be answered from the existing
        // record, and the changed flag would have no effect.
        res().DisposeAll(true);
        res().priorityLoadEncrypted = c.priority;
        auto asset = Request(c.url, c.type);
        asset->textureReadonly = false;
        ASSERT_EQ(LoadNow(asset).loaded.size(), 1u);
        EXPECT_TRUE(SameColour(TopLeft(*asset->texture), c.colour));
    }
    // Text and bytes are delivered as stored.
    res().priorityLoadEncrypted = false;
    // An earlier DisposeAll dropped the texture record for this address, so the request does read
    // the file. It falls back to the .txt copy too, but hands over the bytes still reversed.
    auto bytes = Request("only/a.png", AssetType::Bytes);
    ASSERT_EQ(LoadNow(bytes).loaded.size(), 1u);
    EXPECT_EQ(bytes->bytes, Reversed(redPng));
}

// The contents come from the persistent folder, yet the record is filed under the root that was
// asked for. Looking it up by the place it was read from finds nothing.
TEST_F(ResManagerTest, APersistentCopyIsLoadedUnderTheRequestedRootsKey) {
    Write(package / "img" / "a.png", Png(2, 2, kRed));
    Write(persistent / "img" / "a.png", Png(2, 2, kBlue));
    auto asset = Request("img/a.png", AssetType::Texture2D);
    asset->textureReadonly = false;
    ASSERT_EQ(LoadNow(asset).loaded.size(), 1u);
    EXPECT_TRUE(SameColour(TopLeft(*asset->texture), kBlue));
    EXPECT_EQ(res().GetAsset("img/a.png", AssetPath::StreamingAssets), asset);
    EXPECT_EQ(res().GetAsset("img/a.png", AssetPath::PersistentData), nullptr);
}

TEST_F(ResManagerTest, SoundsAlwaysComeThroughTheWebClient) {
    // 800 samples at 8000 per second last 0.1 seconds, the length checked below.
    const std::string wav = audiotest::Wav({1, 1, 8000, 16}, audiotest::IntSamples(std::vector<std::int64_t>(800, 8192), 16));
    engine::test::WriteFile(package / "snd" / "real.wav", wav);
    engine::test::WriteFile(world.DataFolder() / "elsewhere.wav", wav);
    // A link the direct reader follows and the web client refuses.
    fs::create_symlink(world.DataFolder() / "elsewhere.wav", package / "snd" / "link.wav");

    auto clip = Request("snd/real.wav", AssetType::AudioClip);
    ASSERT_EQ(LoadNow(clip).loaded.size(), 1u);
    ASSERT_TRUE(clip->audioClip);
    // A sound is named by its whole address, while textures and sprites take just the file name.
    EXPECT_EQ(clip->audioClip->Name(), "snd/real.wav");
    EXPECT_NEAR(clip->audioClip->Length(), 0.1f, 1e-4f);

    engine::MemorySink log;
    auto linked = Request("snd/link.wav", AssetType::AudioClip);
    // The file behind the link is the same valid sound as real.wav, so the failure comes from the
    // way it is read and not from its contents.
    EXPECT_EQ(LoadNow(linked).failed.size(), 1u);
    EXPECT_TRUE(log.Contains("refused local address"));
    // A file that is no sound fails its load with one logged error.
    engine::test::WriteFile(package / "snd" / "page.wav", "<html>not a sound</html>");
    // A fresh sink, so the error from the refused link is not part of the count.
    engine::MemorySink noSound;
    EXPECT_EQ(LoadNow(Request("snd/page.wav", AssetType::AudioClip)).failed.size(), 1u);
    EXPECT_EQ(noSound.Count(engine::LogKind::Error), 1u);
    EXPECT_TRUE(noSound.Contains("could not be decoded"));

    // The same link read as bytes goes the direct way (once the failure is forgotten).
    res().RemoveFailedAsset("snd/link.wav", AssetPath::StreamingAssets);
    // Keys leave out the asset type, so the failed sound request would also have blocked this one
    // for bytes.
    auto asBytes = Request("snd/link.wav", AssetType::Bytes);
    ASSERT_EQ(LoadNow(asBytes).loaded.size(), 1u);
    EXPECT_EQ(Text(asBytes->bytes), wav);
}

TEST_F(ResManagerTest, OnAndroidThePackageIsReadThroughTheWebClient) {
    engine::Application::SetDeviceProfile(engine::DeviceProfile::Android);
    Write(package / "img" / "a.png.txt", Reversed(Png(3, 3, kGreen)));
    // The file exists, but under this profile a direct read of a package address yields nothing,
    // which is why the manager has to go through the web client.
    EXPECT_FALSE(ReadFileBytes(ResManager::streamingAssetPath() + "img/a.png.txt"));
    auto asset = Request("img/a.png", AssetType::Texture2D);
    asset->textureReadonly = false;
    ASSERT_EQ(LoadNow(asset).loaded.size(), 1u);  // the plain form fails, the reversed copy is turned back
    EXPECT_EQ(asset->texture->Width(), 3);
    EXPECT_TRUE(SameColour(TopLeft(*asset->texture), kGreen));
    // The profile was set through a static call and not on the fixture's own objects, so it is put
    // back here.
    engine::Application::SetDeviceProfile(engine::DeviceProfile::Desktop);
}

TEST_F(ResManagerTest, TwoRequestsInOneFrameShareTheFirstRecord) {
    Write(package / "img" / "a.png", Png(2, 2, kRed));
    auto first = Request("img/a.png", AssetType::Texture2D);
    auto second = Request("img/a.png", AssetType::Texture2D);
    Answer a, b;
    res().LoadAsset(first, a.OnLoaded(&frame), a.OnFailed(&frame));
    res().LoadAsset(second, b.OnLoaded(&frame), b.OnFailed(&frame));
    EXPECT_TRUE(res().IsLoading("StreamingAssetsimg/a.png"));
    EXPECT_EQ(res().CurrentCount(), 1);  // the second only waits
    ASSERT_TRUE(Step([&] { return a.Done() && b.Done(); }));
    ASSERT_EQ(b.loaded.size(), 1u);
    EXPECT_EQ(a.loaded[0], first);
    EXPECT_EQ(b.loaded[0], first);  // the registered record, not its own
    EXPECT_EQ(a.frameAnswered, 1);  // a direct read answers in the next frame
    // The second request's own record stays empty. Callers must use the record passed to the
    // callback and not the one they sent in.
    EXPECT_FALSE(second->texture);

    // Loaded: answered at once, with a complaint when the readability differs.
    engine::MemorySink log;
    auto third = Request("img/a.png", AssetType::Texture2D);
    third->textureReadonly = false;
    Answer c;
    res().LoadAsset(third, c.OnLoaded(), c.OnFailed());
    ASSERT_EQ(c.loaded.size(), 1u);
    EXPECT_EQ(c.loaded[0], first);
    // The message says that the asset is already loaded but textureReadonly does not match. The
    // caller still receives the first record, which keeps its read-only texture.
    EXPECT_TRUE(log.Contains("已加载:img/a.png,但textureReadonly不一致!"));
}

TEST_F(ResManagerTest, FailuresAreRememberedUntilForgotten) {
    engine::MemorySink log;
    auto missing = Request("img/late.png", AssetType::Texture2D);
    EXPECT_EQ(LoadNow(missing).failed.size(), 1u);
    EXPECT_TRUE(log.Contains("ResManager>>>>> Load error :StreamingAssets->img/late.png"));
    EXPECT_TRUE(res().IsFailed("StreamingAssetsimg/late.png"));

    // The file now exists, yet the next request still fails, because the remembered failure is
    // looked up before any reading starts.
    Write(package / "img" / "late.png", Png(2, 2, kRed));
    auto again = Request("img/late.png", AssetType::Texture2D);
    Answer answer;
    res().LoadAsset(again, answer.OnLoaded(), answer.OnFailed());
    ASSERT_EQ(answer.failed.size(), 1u);  // at once, without touching the disk
    EXPECT_EQ(answer.failed[0], again);   // the caller's own record

    struct Forget {
        const char* how;
        std::function<void(ResManager&)> forget;
    };
    // Each of these must clear the remembered failure by itself. RemoveAssetDontDispose does so
    // even though no loaded record exists for the address.
    const Forget ways[] = {
        {"RemoveFailedAsset", [](ResManager& r) { r.RemoveFailedAsset("img/late.png", AssetPath::StreamingAssets); }},
        {"ClearFailedAssets", [](ResManager& r) { r.ClearFailedAssets(); }},
        {"RemoveAssetDontDispose",
         [](ResManager& r) { r.RemoveAssetDontDispose("img/late.png", AssetPath::StreamingAssets); }},
        {"DisposeAll", [](ResManager& r) { r.DisposeAll(true); }},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.how);
        // Clears the record that the previous round loaded; otherwise the request below would
        // succeed from it even with the file moved away.
        res().DisposeAll(true);
        fs::rename(package / "img" / "late.png", package / "img" / "away.png");
        EXPECT_EQ(LoadNow(Request("img/late.png", AssetType::Texture2D)).failed.size(), 1u);
        // The file is back before the failure is forgotten, so the load that follows depends on
        // the forgetting alone.
        fs::rename(package / "img" / "away.png", package / "img" / "late.png");
        way.forget(res());
        EXPECT_EQ(LoadNow(Request("img/late.png", AssetType::Texture2D)).loaded.size(), 1u);
        EXPECT_FALSE(res().IsFailed("StreamingAssetsimg/late.png"));
    }
}

TEST_F(ResManagerTest, LoadsBeyondTheLimitWaitUntilARunningOneEnds) {
    for (int i = 0; i < 4; ++i) engine::test::WriteFile(package / ("t" + std::to_string(i) + ".txt"), "x");
    res().maxLoadingCount = 2;
    // Given its full size at once and not grown later, because the callbacks write into these
    // elements while the loads run.
    std::vector<Answer> answers(4);
    for (int i = 0; i < 4; ++i) {
        res().LoadAsset(Request("t" + std::to_string(i) + ".txt", AssetType::Text), answers[i].OnLoaded(&frame),
                        answers[i].OnFailed(&frame));
    }
    // Two loads start within the calls and the other two wait. The first pair ends in frame 1 and
    // frees its places, so the second pair is answered in frame 2.
    EXPECT_EQ(res().CurrentCount(), 2);
    int most = 0;
    ASSERT_TRUE(Step([&] {
        // Sampled at every step, since a brief rise above the limit would not show in the final
        // count.
        most = std::max(most, res().CurrentCount());
        return std::all_of(answers.begin(), answers.end(), [](const Answer& a) { return a.Done(); });
    }));
    EXPECT_EQ(most, 2);
    EXPECT_EQ(answers[0].frameAnswered, 1);
    EXPECT_EQ(answers[1].frameAnswered, 1);
    EXPECT_EQ(answers[2].frameAnswered, 2);
    EXPECT_EQ(answers[3].frameAnswered, 2);
    EXPECT_EQ(res().CurrentCount(), 0);
}

TEST_F(ResManagerTest, AtlasesAreCutFromThePictureBesideTheirDescription) {
    Write(package / "ui" / "atlas.png", Png(64, 256, kRed));
    engine::test::WriteFile(package / "ui" / "atlas.xml", R"(<TextureAtlas imagePath="atlas.png">
        <SubTexture name="ui/btn" x="0" y="0" width="8" height="8"/>
        <SubTexture name="ui_btn" x="10" y="20" width="30" height="40"/>
        <SubTexture name="star" x="0" y="200" width="16" height="16"/></TextureAtlas>)");
    // Slashes in names become underscores, so ui/btn and ui_btn meet under one key and the later
    // entry wins: three entries give two sprites, and the button has x 10.
    auto atlas = Request("ui/atlas.xml", AssetType::Sprites);
    ASSERT_EQ(LoadNow(atlas).loaded.size(), 1u);
    ASSERT_EQ(atlas->sprites.size(), 2u);
    const auto& button = atlas->sprites.at("ui_btn");
    EXPECT_EQ(button->GetRect().x, 10.0f);
    // The description measures y from the top, a sprite's rectangle from the bottom, so y becomes
    // picture height - y - height: 256 - 20 - 40 = 196. For star it is 256 - 200 - 16 = 40.
    EXPECT_EQ(button->GetRect().y, 196.0f);
    EXPECT_EQ(button->GetRect().height, 40.0f);
    EXPECT_EQ(atlas->sprites.at("star")->GetRect().y, 40.0f);
    ASSERT_TRUE(atlas->texture);
    EXPECT_EQ(atlas->texture->Height(), 256);
    EXPECT_EQ(button->GetTexture(), atlas->texture.get());
}

TEST_F(ResManagerTest, SpriteRequestsThatCannotBeMetFail) {
    Write(package / "ui" / "small.png", Png(16, 16, kRed));
    // The part is 32 wide in a picture of 16. No imagePath is given, so the picture is found
    // through the description's own name.
    engine::test::WriteFile(package / "ui" / "small.xml",
                            R"(<TextureAtlas><s name="big" x="0" y="0" width="32" height="8"/></TextureAtlas>)");
    engine::test::WriteFile(package / "ui" / "broken.xml", "<TextureAtlas><s name=");
    // The picture is present and valid, which leaves the cut-off description as the reason for
    // this failure.
    Write(package / "ui" / "broken.png", Png(16, 16, kRed));
    engine::test::WriteFile(package / "ui" / "lonely.xml", "<TextureAtlas/>");
    engine::test::WriteFile(package / "ui" / "fake.png", "not a picture at all");
    struct Case {
        const char* url;
        AssetType type;
        const char* logged;
    };
    const Case cases[] = {
        {"ui/small.xml", AssetType::Sprites, "falls outside its 16x16 picture"},
        {"ui/broken.xml", AssetType::Sprites, "not an atlas description"},
        {"ui/small.png", AssetType::Sprites, "Sprites need an atlas description (.xml): ui/small.png"},
        {"ui/lonely.xml", AssetType::Sprites, "ResManager>>>>> Load error :StreamingAssets->ui/lonely.xml"},
        {"ui/fake.png", AssetType::Sprite, "ResManager>>>>> Load error :StreamingAssets->ui/fake.png"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        // A new sink for every case keeps the error count to one request. A failure may log at
        // most one error, so inner and outer steps must not both report it.
        engine::MemorySink log;
        const Answer answer = LoadNow(Request(c.url, c.type));
        EXPECT_EQ(answer.failed.size(), 1u);
        EXPECT_TRUE(log.Contains(c.logged));
        EXPECT_LE(log.Count(engine::LogKind::Error), 1u);
    }
    EXPECT_EQ(res().LoadedCount(), 0u);
    EXPECT_EQ(res().CurrentCount(), 0);
}

TEST_F(ResManagerTest, BuiltInResourcesLoadEveryKindAtOnce) {
    const fs::path builtin = package / "Resources";
    Write(builtin / "Ui" / "logo.png", Png(8, 4, kBlue));
    Write(builtin / "Ui" / "Icons" / "a.png", Png(2, 2, kRed));
    Write(builtin / "Ui" / "Icons" / "b.png", Png(3, 3, kGreen));
    engine::test::WriteFile(builtin / "Texts" / "hello.txt", "hi");
    engine::test::WriteFile(builtin / "Sounds" / "click.wav",
                            audiotest::Wav({1, 1, 8000, 16}, audiotest::IntSamples(std::vector<std::int64_t>(80, 1), 16)));
    struct Case {
        const char* url;
        AssetType type;
        bool loads;
    };
    // Built-in addresses carry no file extension. A folder address yields all its pictures as
    // sprites, and a text file can also be had as bytes. A wrong kind, an unknown name and a
    // folder without pictures fail.
    const Case cases[] = {
        {"Ui/logo", AssetType::Sprite, true},      {"Ui/logo", AssetType::Texture2D, true},
        {"Ui/Icons", AssetType::Sprites, true},    {"Sounds/click", AssetType::AudioClip, true},
        {"Texts/hello", AssetType::Text, true},    {"Texts/hello", AssetType::Bytes, true},
        {"Texts/hello", AssetType::Sprite, false}, {"Ui/none", AssetType::Texture2D, false},
        {"Ui/Empty", AssetType::Sprites, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.url) + " as " + std::to_string(static_cast<int>(c.type)));
        // Needed because the type is not part of the key: Ui/logo as a texture would otherwise be
        // answered with the sprite's record.
        res().DisposeAll(true);
        auto asset = Request(c.url, c.type, AssetPath::Resources);
        Answer answer;
        res().LoadAsset(asset, answer.OnLoaded(), answer.OnFailed());
        EXPECT_EQ(answer.loaded.size(), c.loads ? 1u : 0u);  // in the same call
        EXPECT_EQ(answer.failed.size(), c.loads ? 0u : 1u);
    }
    res().DisposeAll(true);
    auto icons = Request("Ui/Icons", AssetType::Sprites, AssetPath::Resources);
    auto logo = Request("Ui/logo", AssetType::Sprite, AssetPath::Resources);
    auto text = Request("Texts/hello", AssetType::Text, AssetPath::Resources);
    // Both callbacks may be null. The records can be read straight after the loop because built-in
    // resources are filled in during the call.
    for (const auto& a : {icons, logo, text}) res().LoadAsset(a, nullptr, nullptr);
    ASSERT_EQ(icons->sprites.size(), 2u);
    // Sprites from a folder are keyed by their full resource address, not by the bare file name as
    // atlas entries are.
    EXPECT_EQ(icons->sprites.at("Ui/Icons/b")->GetRect().width, 3.0f);
    ASSERT_TRUE(logo->_sprite && logo->texture);
    EXPECT_EQ(logo->_sprite->GetTexture(), logo->texture.get());
    EXPECT_EQ(text->text, "hi");
    // Released back to the resources, not destroyed: they may serve others.
    const auto texture = logo->texture;
    // The record lets go of its references and leaves the table, but the texture itself stays
    // alive, unlike one loaded from a file.
    res().DisposeAsset(logo);
    EXPECT_TRUE(texture->IsAlive());
    EXPECT_FALSE(logo->texture);
    EXPECT_EQ(res().GetAsset("Ui/logo", AssetPath::Resources), nullptr);
}

TEST_F(ResManagerTest, LoadGroupFillsFromTheFrontInCompletionOrder) {
    Write(package / "a.png", Png(2, 2, kRed));
    Write(package / "c.png", Png(2, 2, kBlue));
    auto first = Request("a.png", AssetType::Texture2D);
    auto second = Request("missing", AssetType::Texture2D, AssetPath::Resources);  // fails during the call
    auto third = Request("c.png", AssetType::Texture2D);
    // The list is shared because the group's loads end after LoadGroup has returned, and each
    // answer writes into it.
    auto group = std::make_shared<std::vector<AssetPtr>>(std::vector<AssetPtr>{first, second, third});
    std::vector<float> progress;
    int loadedCalls = 0;
    res().LoadGroup(
        group, [&](std::vector<AssetPtr>&) { ++loadedCalls; },
        [&](std::vector<AssetPtr>&, float p) { progress.push_back(p); });
    // The built-in request failed inside the call, so the first progress report has already
    // arrived. Failures count as progress: one of three gives 1/3.
    ASSERT_EQ(progress.size(), 1u);
    ASSERT_TRUE(Step([&] { return loadedCalls > 0; }));
    // More frames after the end would reveal a second completion call.
    world.RunFrames(3);
    EXPECT_EQ(loadedCalls, 1);
    ASSERT_EQ(progress.size(), 3u);
    EXPECT_FLOAT_EQ(progress[0], 1.0f / 3);
    EXPECT_FLOAT_EQ(progress[1], 2.0f / 3);
    EXPECT_FLOAT_EQ(progress[2], 1.0f);
    // Places are filled by a counter of answers, not by request position. The failure uses up
    // place 0, which still holds first from the start; first then goes into place 1, replacing the
    // failed record, and third into place 2.
    EXPECT_EQ((*group)[0], first);  // used up by the failure, left as passed
    EXPECT_EQ((*group)[1], first);
    EXPECT_EQ((*group)[2], third);

    int calls = 0;
    // An empty group calls neither callback, so a caller that waits for completion has to handle
    // that case itself.
    res().LoadGroup(std::make_shared<std::vector<AssetPtr>>(), [&](std::vector<AssetPtr>&) { ++calls; },
                    [&](std::vector<AssetPtr>&, float) { ++calls; });
    EXPECT_EQ(calls, 0);
}

TEST_F(ResManagerTest, DisposalDestroysFileObjectsAndSparesCachedRecords) {
    Write(package / "a.png", Png(2, 2, kRed));
    Write(package / "b.png", Png(2, 2, kBlue));
    auto plain = Request("a.png", AssetType::Sprite);
    // The last argument marks the record as cached: DisposeAll(false) leaves it in place,
    // DisposeAll(true) takes it as well.
    auto kept = Request("b.png", AssetType::Texture2D, AssetPath::StreamingAssets, true);
    ASSERT_EQ(LoadNow(plain).loaded.size(), 1u);
    ASSERT_EQ(LoadNow(kept).loaded.size(), 1u);
    // These shared pointers keep the handles valid after disposal, so the test can still ask them
    // whether the engine object is alive.
    const auto sprite = plain->_sprite;
    const auto texture = plain->texture;

    engine::MemorySink log;
    res().DisposeAll(false);
    EXPECT_FALSE(sprite->IsAlive());
    EXPECT_FALSE(texture->IsAlive());
    EXPECT_TRUE(log.Contains("ResManager>>>>> Dispose Asset:a.png"));
    EXPECT_EQ(res().GetAsset("b.png", AssetPath::StreamingAssets), kept);
    EXPECT_TRUE(kept->texture->IsAlive());
    res().DisposeAll(true);
    EXPECT_FALSE(kept->texture->IsAlive());
    EXPECT_EQ(res().LoadedCount(), 0u);

    // A texture held by two registered records: only the first registered goes.
    Write(persistent / "a.png", Png(2, 2, kRed));
    auto streaming = Request("a.png", AssetType::Texture2D);
    auto stored = Request("a.png", AssetType::Texture2D, AssetPath::PersistentData);
    ASSERT_EQ(LoadNow(streaming).loaded.size(), 1u);
    ASSERT_EQ(LoadNow(stored).loaded.size(), 1u);
    // Makes the two records share one texture by hand; loading had given each its own.
    stored->texture = streaming->texture;
    res().DisposeAsset(streaming->texture.get());
    EXPECT_EQ(res().LoadedCount(), 1u);
    // Registered first, though its key sorts after the other's.
    EXPECT_EQ(res().GetAsset("a.png", AssetPath::StreamingAssets), nullptr);
    EXPECT_EQ(res().GetAsset("a.png", AssetPath::PersistentData), stored);
    // Unknown textures and destroyed sprites change nothing.
    res().DisposeAsset(static_cast<const engine::Texture2D*>(nullptr));
    // The sprite's engine object is gone, but the local shared pointer still holds its memory, so
    // the address passed here is valid.
    res().DisposeAsset(sprite.get());
    EXPECT_EQ(res().LoadedCount(), 1u);
}

TEST_F(ResManagerTest, ASpriteReadFromATextureRecordIsMadeOnce) {
    Write(package / "a.png", Png(6, 4, kRed));
    auto asset = Request("a.png", AssetType::Texture2D);
    ASSERT_EQ(LoadNow(asset).loaded.size(), 1u);
    EXPECT_FALSE(asset->_sprite);
    // The sprite is made from the texture on the first read and then kept, which is why the second
    // read returns the same object.
    const auto sprite = asset->sprite();
    ASSERT_TRUE(sprite);
    EXPECT_EQ(asset->sprite(), sprite);
    EXPECT_EQ(sprite->GetRect().width, 6.0f);
    // The pivot is in pixels and sits in the middle: half of the width 6 is 3.
    EXPECT_EQ(sprite->Pivot().x, 3.0f);
    EXPECT_EQ(sprite->MeshType(), engine::SpriteMeshType::FullRect);
    EXPECT_FALSE(ResManager::Asset().sprite());  // no texture, no sprite
    asset->Dispose();
    EXPECT_EQ(res().LoadedCount(), 0u);
}

TEST_F(ResManagerTest, AFullSceneLoadDisposesAndAnAdditiveOneDoesNot) {
    Write(package / "a.png", Png(2, 2, kRed));
    engine::SceneManager::AddToBuild("Next", [](engine::Scene&) {});
    ASSERT_EQ(LoadNow(Request("a.png", AssetType::Texture2D)).loaded.size(), 1u);
    // The additive load comes first, while there is still a record that it could wrongly dispose.
    // Scene loads take effect in the next frame, hence the RunFrames after each.
    engine::SceneManager::LoadScene("Next", engine::LoadSceneMode::Additive);
    world.RunFrames(1);
    EXPECT_EQ(res().LoadedCount(), 1u);
    engine::SceneManager::LoadScene("Next");
    world.RunFrames(1);
    EXPECT_EQ(res().LoadedCount(), 0u);
}

TEST_F(ResManagerTest, DisposeAllStopsLoadsWithoutAnsweringThem) {
    Write(package / "a.png", Png(2, 2, kRed));
    Answer answer;
    res().LoadAsset(Request("a.png", AssetType::Texture2D), answer.OnLoaded(), answer.OnFailed());
    // Comes before any frame has run, so the load is still under way. A direct read would answer
    // in the first frame; five go by without either callback being called.
    res().DisposeAll(false);
    world.RunFrames(5);
    EXPECT_FALSE(answer.Done());
    EXPECT_EQ(res().CurrentCount(), 0);
    EXPECT_FALSE(res().IsLoading("StreamingAssetsa.png"));
}

TEST_F(ResManagerTest, ADisposeAllFromALoadCallbackLeavesTheCountAtZero) {
    Write(package / "a.png", Png(2, 2, kRed));
    bool answered = false;
    res().LoadAsset(Request("a.png", AssetType::Texture2D), [&](const AssetPtr&) {
        answered = true;
        // This runs inside the ending of the very load it stops. DisposeAll sets the count to
        // zero, and the load must not then subtract its own place and leave -1.
        res().DisposeAll(true);
    });
    ASSERT_TRUE(Step([&] { return answered; }));
    // Gives the interrupted load time to finish its remaining steps before the count is read.
    world.RunFrames(2);
    EXPECT_EQ(res().CurrentCount(), 0);
}

TEST_F(ResManagerTest, UncachedLoadsMakeANewObjectPerCall) {
    Write(package / "a.png", Png(5, 5, kRed));
    // Found if the sprite load applies the search path, prefers the persistent folder and turns
    // the reversed bytes back, all in one request.
    Write(persistent / "app07" / "b.png.txt", Reversed(Png(3, 3, kGreen)));
    std::vector<std::shared_ptr<engine::Texture2D>> textures;
    std::vector<std::string> failures;
    for (int i = 0; i < 2; ++i) {
        res().LoadTexture2DFromStreamingAsset(
            "a.png", [&](const std::shared_ptr<engine::Texture2D>& t) { textures.push_back(t); }, false, true,
            [&](const std::string& address) { failures.push_back(address); }, true);
    }
    ASSERT_TRUE(Step([&] { return textures.size() == 2; }));
    // Two loads of one address run side by side without being merged, and neither leaves a record,
    // so the textures belong to the callers and DisposeAll has no record through which to find
    // them.
    EXPECT_NE(textures[0], textures[1]);
    EXPECT_FALSE(textures[0]->IsReadable());
    EXPECT_EQ(textures[0]->WrapMode(), engine::TextureWrapMode::Clamp);
    EXPECT_EQ(res().LoadedCount(), 0u);

    res().searchPath = "app07/";
    std::shared_ptr<engine::Sprite> sprite;
    res().LoadSpriteFromStreamingAsset(
        "b.png", [&](const std::shared_ptr<engine::Sprite>& s) { sprite = s; }, {0.0f, 0.0f}, false,
        [&](const std::string& address) { failures.push_back(address); });
    // Waiting for either outcome ends the loop on a failure too, and the assertion below then
    // reports it.
    ASSERT_TRUE(Step([&] { return sprite != nullptr || !failures.empty(); }));
    ASSERT_TRUE(sprite);
    EXPECT_EQ(sprite->GetRect().width, 3.0f);
    EXPECT_TRUE(sprite->GetTexture()->IsReadable());
    EXPECT_TRUE(SameColour(TopLeft(*sprite->GetTexture()), kGreen));

    engine::MemorySink log;
    res().LoadTexture2DFromStreamingAsset("none.png", nullptr, false, true,
                                          [&](const std::string& address) { failures.push_back(address); }, false);
    ASSERT_TRUE(Step([&] { return !failures.empty(); }));
    // The failure callback receives the full address with its root. The app07/ prefix is still set
    // on the manager but is not part of this address.
    EXPECT_EQ(failures[0], ResManager::streamingAssetPath() + "none.png");
    EXPECT_TRUE(log.Contains("ResManager>>>>> LoadTexture2DFromStreamingAsset Fail:"));
}

TEST_F(ResManagerTest, APictureOfAbsurdSizeFailsAndTheManagerGoesOn) {
    // A PNG header declaring 100000 x 100000 pixels, and nothing behind it.
    std::vector<std::uint8_t> png = Png(1, 1, kRed);
    // Two big-endian numbers, width and height: 0x000186A0 is 65536 + 34304 + 160 = 100000.
    const std::uint8_t huge[8] = {0x00, 0x01, 0x86, 0xA0, 0x00, 0x01, 0x86, 0xA0};
    // Offset 16 skips the 8-byte PNG signature and the 4-byte length and 4-byte type of the first
    // chunk, which opens with the width and height.
    std::copy(std::begin(huge), std::end(huge), png.begin() + 16);
    Write(package / "huge.png", png);
    Write(package / "fine.png", Png(2, 2, kRed));
    engine::MemorySink log;
    EXPECT_EQ(LoadNow(Request("huge.png", AssetType::Texture2D)).failed.size(), 1u);
    EXPECT_EQ(log.Count(engine::LogKind::Error), 1u);
    // The same manager loads a normal picture afterwards, which shows that the failed one did not
    // block its place or stop later loads.
    EXPECT_EQ(LoadNow(Request("fine.png", AssetType::Texture2D)).loaded.size(), 1u);
}

}  // namespace
