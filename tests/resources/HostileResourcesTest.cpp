// Loads fed with hostile files and callbacks that turn on the manager:
// each request is answered once, the manager stays usable, nothing hangs.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/log/LogSinks.h"
#include "tests/engine/audio/AudioTestSupport.h"
#include "tests/resources/ResManagerTestSupport.h"

namespace {

using namespace restest;
using engine::Color32;

const Color32 kRed(255, 0, 0, 255);

class HostileResourcesTest : public ResManagerFixture {};

// Four requests for one url share a single load. The first callback disposes the record while the
// other three are still waiting for it, so the manager must not lose their answers or hand them a
// dead texture.
TEST_F(HostileResourcesTest, JoinedRequestsAreAnsweredWhenTheFirstCallbackDisposesTheRecord) {
    Write(package / "img" / "a.png", Png(2, 2, kRed));
    // The first caller is done with the picture at once; the others joined
    // its load and still want it.
    Answer first;
    std::vector<Answer> others(3);
    res().LoadAsset(Request("img/a.png", AssetType::Texture2D), [&](const AssetPtr& a) {
        first.loaded.push_back(a);
        res().DisposeAsset(a);
    });
    for (auto& other : others)
        res().LoadAsset(Request("img/a.png", AssetType::Texture2D), other.OnLoaded(), other.OnFailed());
    const bool answered = Step([&] {
        return first.Done() && std::all_of(others.begin(), others.end(), [](const Answer& o) { return o.Done(); });
    });
    ASSERT_TRUE(answered);
    for (const auto& other : others) {
        // The sum is checked first so that an answer given twice, or as both a success and a
        // failure, is caught before the kind of answer matters.
        ASSERT_EQ(other.loaded.size() + other.failed.size(), 1u);
        ASSERT_EQ(other.loaded.size(), 1u);
        ASSERT_TRUE(other.loaded[0]->texture);
        EXPECT_TRUE(other.loaded[0]->texture->IsAlive());
    }
    // A few more frames let the load wind down before the counters are read; a slot still held
    // here would count against the limit for later loads.
    world.RunFrames(3);
    EXPECT_EQ(res().CurrentCount(), 0);
    // The key is the root's name followed directly by the url, with no separator between them.
    EXPECT_FALSE(res().IsLoading("StreamingAssetsimg/a.png"));

    // The same when the first caller forgets a failure: the others fail once each.
    Answer firstFailure;
    std::vector<Answer> failing(3);
    // No success callback is passed. The failure callback removes the remembered failure while the
    // joined requests are still unanswered, so their answers cannot depend on that entry being
    // there.
    res().LoadAsset(Request("img/none.png", AssetType::Texture2D), nullptr, [&](const AssetPtr& a) {
        firstFailure.failed.push_back(a);
        res().RemoveFailedAsset("img/none.png", AssetPath::StreamingAssets);
    });
    for (auto& other : failing)
        res().LoadAsset(Request("img/none.png", AssetType::Texture2D), other.OnLoaded(), other.OnFailed());
    ASSERT_TRUE(Step([&] {
        return firstFailure.Done() && std::all_of(failing.begin(), failing.end(), [](const Answer& o) { return o.Done(); });
    }));
    // The frames run before the counts are read, so a second, late failure for a joined request
    // would show up as 2.
    world.RunFrames(3);
    for (const auto& other : failing) {
        EXPECT_TRUE(other.loaded.empty());
        EXPECT_EQ(other.failed.size(), 1u);
    }
    EXPECT_EQ(res().CurrentCount(), 0);
}

TEST_F(HostileResourcesTest, ARequestJoiningAnAtlasWhosePictureIsStillOnTheWayGetsTheSameRecord) {
    // On Android both the description and the picture come through the web
    // client, so the picture is read frames after the description.
    engine::Application::SetDeviceProfile(engine::DeviceProfile::Android);
    Write(package / "ui" / "atlas.png", Png(16, 16, kRed));
    engine::test::WriteFile(package / "ui" / "atlas.xml",
                            R"(<TextureAtlas><s name="a" x="0" y="0" width="4" height="4"/></TextureAtlas>)");
    engine::MemorySink log;
    Answer first, second;
    res().LoadAsset(Request("ui/atlas.xml", AssetType::Sprites), first.OnLoaded(), first.OnFailed());
    // Issued before any frame runs, so the atlas is still loading and this request has to join it.
    // It must not be answered when the description has arrived but the picture has not.
    res().LoadAsset(Request("ui/atlas.xml", AssetType::Sprites), second.OnLoaded(), second.OnFailed());
    const bool answered = Step([&] { return first.Done() && second.Done(); });
    // The profile is global, so it is put back before the first ASSERT. A failing ASSERT leaves
    // the test at once and would otherwise keep later tests on the Android profile.
    engine::Application::SetDeviceProfile(engine::DeviceProfile::Desktop);
    ASSERT_TRUE(answered);
    ASSERT_EQ(first.loaded.size(), 1u);
    ASSERT_EQ(second.loaded.size(), 1u);
    EXPECT_EQ(second.loaded[0], first.loaded[0]);
    // One start line for two requests shows that the second joined the first load; the equal
    // records alone could also come from the registry.
    EXPECT_EQ(log.CountContaining("Load Start :StreamingAssets->ui/atlas.xml"), 1u);
}

TEST_F(HostileResourcesTest, AtlasRectanglesThatAreNoRectanglesFailTheLoad) {
    Write(package / "ui" / "atlas.png", Png(32, 32, kRed));
    // Each entry breaks one rule for a 32 by 32 picture. Some are not finite or are negative, and
    // 1e39 exceeds the range of a float. Others run over the edge: 30 + 8 = 38 and a width of 33.
    // The hexadecimal x would mean 16 and fit, since 16 + 8 = 24, so it fails on its notation. The
    // last two have an empty and a missing x.
    const char* rectangles[] = {
        R"(x="nan" y="0" width="8" height="8")",
        R"(x="0" y="0" width="inf" height="8")",
        R"(x="-1" y="0" width="8" height="8")",
        R"(x="0" y="0" width="-8" height="8")",
        R"(x="0" y="0" width="8" height="-8")",
        R"(x="1e38" y="0" width="1e38" height="8")",
        R"(x="0" y="1e39" width="8" height="8")",
        R"(x="30" y="30" width="8" height="8")",
        R"(x="0" y="0" width="33" height="32")",
        R"(x="0x10" y="0" width="8" height="8")",
        R"(x="" y="0" width="8" height="8")",
        R"(y="0" width="8" height="8")",
    };
    int n = 0;
    for (const char* rect : rectangles) {
        SCOPED_TRACE(rect);
        // A fresh url for each case keeps a remembered failure from answering the next one. The
        // counter has already moved on when the picture is copied, hence the n - 1 there: bad0.xml
        // goes with bad0.png.
        const std::string url = "ui/bad" + std::to_string(n++) + ".xml";
        fs::copy_file(package / "ui" / "atlas.png", package / ("ui/bad" + std::to_string(n - 1) + ".png"));
        // A valid child comes before the bad one, so the case also shows that one bad rectangle
        // fails the whole atlas and that no sprite made earlier is left in the record.
        engine::test::WriteFile(package / url,
                                std::string("<TextureAtlas><s name=\"ok\" x=\"0\" y=\"0\" width=\"4\" height=\"4\"/>"
                                            "<s name=\"bad\" ") + rect + "/></TextureAtlas>");
        engine::MemorySink log;
        auto asset = Request(url, AssetType::Sprites);
        const Answer answer = LoadNow(asset);
        EXPECT_EQ(answer.failed.size(), 1u);
        // The sink is made anew in each round, so this counts the errors of the current rectangle
        // alone.
        EXPECT_EQ(log.Count(engine::LogKind::Error), 1u);
        EXPECT_TRUE(asset->sprites.empty());
    }
    // The corner pixel and the whole picture are fine.
    engine::test::WriteFile(package / "ui" / "atlas.xml",
                            R"(<TextureAtlas><s name="dot" x="31" y="31" width="1" height="1"/>)"
                            R"(<s name="all" x="0" y="0" width="32" height="32"/></TextureAtlas>)");
    // Here 31 + 1 = 32 and 0 + 32 = 32 both land exactly on the picture's edge, so the bound has
    // to include it.
    auto fine = Request("ui/atlas.xml", AssetType::Sprites);
    ASSERT_EQ(LoadNow(fine).loaded.size(), 1u);
    EXPECT_EQ(fine->sprites.size(), 2u);
    EXPECT_EQ(res().CurrentCount(), 0);
}

TEST_F(HostileResourcesTest, BrokenPicturesFailAndTheManagerGoesOn) {
    const std::vector<std::uint8_t> png = Png(4, 4, kRed);
    std::vector<std::uint8_t> zeroWidth = png;
    // In a PNG the width is a big-endian 32-bit number at bytes 16 to 19, after the 8-byte
    // signature and the length and type of the first chunk. Both altered copies change just these
    // four bytes.
    std::fill(zeroWidth.begin() + 16, zeroWidth.begin() + 20, 0);
    std::vector<std::uint8_t> widest = png;  // 2^31 - 1 pixels wide
    const std::uint8_t wide[4] = {0x7F, 0xFF, 0xFF, 0xFF};
    std::copy(std::begin(wide), std::end(wide), widest.begin() + 16);
    // The files fail at different depths: no bytes at all, the signature alone, data that stops
    // halfway, and two whole files with an impossible width.
    const std::pair<const char*, std::vector<std::uint8_t>> files[] = {
        {"empty.png", {}},
        {"header.png", std::vector<std::uint8_t>(png.begin(), png.begin() + 8)},
        {"half.png", std::vector<std::uint8_t>(png.begin(), png.begin() + static_cast<std::ptrdiff_t>(png.size() / 2))},
        {"zero.png", zeroWidth},
        {"widest.png", widest},
    };
    for (const auto& [name, bytes] : files) {
        SCOPED_TRACE(name);
        Write(package / name, bytes);
        for (AssetType type : {AssetType::Texture2D, AssetType::Sprite}) {
            // Failures are remembered by root and url, without the type. Without this call the
            // Sprite request would be answered from the Texture2D failure and the picture would
            // not be read a second time.
            res().ClearFailedAssets();
            EXPECT_EQ(LoadNow(Request(name, type)).failed.size(), 1u);
        }
    }
    Write(package / "fine.png", png);
    // After ten failed loads a good picture still has to come through, and the count of zero shows
    // that none of the failures kept its slot.
    EXPECT_EQ(LoadNow(Request("fine.png", AssetType::Sprite)).loaded.size(), 1u);
    EXPECT_EQ(res().CurrentCount(), 0);
}

// Disposing everything from inside a progress callback must stop the group: no more progress, no
// completion call, and no answer from the load that is still out with the web client.
TEST_F(HostileResourcesTest, ADisposeAllFromAGroupsProgressEndsTheGroupQuietly) {
    Write(package / "a.png", Png(2, 2, kRed));
    Write(package / "b.png", Png(2, 2, kRed));
    // Two pictures read directly and one that only the web client can
    // answer, later: the first answer clears everything.
    auto group = std::make_shared<std::vector<AssetPtr>>(std::vector<AssetPtr>{
        Request("a.png", AssetType::Texture2D), Request("missing.png", AssetType::Texture2D),
        Request("b.png", AssetType::Texture2D)});
    int progress = 0, done = 0;
    res().LoadGroup(
        group, [&](std::vector<AssetPtr>&) { ++done; },
        [&](std::vector<AssetPtr>&, float) {
            // Acts on the first report alone. Passing true includes cached assets, so nothing is
            // spared.
            if (++progress == 1) res().DisposeAll(true);
        });
    ASSERT_TRUE(Step([&] { return progress > 0; }));
    // The condition returns false every time, so the wait lasts its full 0.3 seconds while frames
    // run. That gives the web client's thread time to deliver the late answer, which would raise
    // progress to 2 if the group were still listening.
    engine::test::WaitReal([&] {
        world.RunFrames(1);
        return false;
    }, 0.3);
    EXPECT_EQ(progress, 1);
    EXPECT_EQ(done, 0);
    EXPECT_EQ(res().CurrentCount(), 0);
    // The request was under way when everything was disposed, so its key must be gone from the
    // loading set or a later request would join a load that no longer answers.
    EXPECT_FALSE(res().IsLoading("StreamingAssetsmissing.png"));
    // Usable afterwards, and the same group loads whole (the group fills in
    // answer order, which the web client's thread decides, so the pictures
    // are looked up by url).
    res().LoadGroup(group, [&](std::vector<AssetPtr>&) { ++done; });
    // The group completes although one of its three pictures is missing: a failure counts as an
    // answer.
    ASSERT_TRUE(Step([&] { return done == 1; }));
    for (const char* url : {"a.png", "b.png"}) {
        const AssetPtr picture = res().GetAsset(url, AssetPath::StreamingAssets);
        ASSERT_TRUE(picture) << url;
        EXPECT_TRUE(picture->texture) << url;
    }
    EXPECT_TRUE(res().IsFailed("StreamingAssetsmissing.png"));
    EXPECT_EQ(res().CurrentCount(), 0);
}

// The two waiting requests have not started a load when they are made, so there is nothing for the
// second to join yet. When both are let through in one frame, the later one has to notice that the
// earlier one has just started.
TEST_F(HostileResourcesTest, RequestsHeldBackByTheLimitShareOneLoadWhenSlotsFreeTogether) {
    // Two loads fill the limit and end in the same frame; two requests for
    // one picture wait behind them and pass the limit in that frame too.
    res().maxLoadingCount = 2;
    for (const char* name : {"a.png", "b.png", "c.png"}) Write(package / name, Png(2, 2, kRed));
    engine::MemorySink log;
    Answer a, b, first, second;
    res().LoadAsset(Request("a.png", AssetType::Texture2D), a.OnLoaded(), a.OnFailed());
    res().LoadAsset(Request("b.png", AssetType::Texture2D), b.OnLoaded(), b.OnFailed());
    res().LoadAsset(Request("c.png", AssetType::Texture2D), first.OnLoaded(), first.OnFailed());
    res().LoadAsset(Request("c.png", AssetType::Texture2D), second.OnLoaded(), second.OnFailed());
    ASSERT_TRUE(Step([&] { return a.Done() && b.Done() && first.Done() && second.Done(); }));
    ASSERT_EQ(first.loaded.size(), 1u);
    ASSERT_EQ(second.loaded.size(), 1u);
    // The registry keeps the first record that loaded, and everyone gets it.
    EXPECT_EQ(second.loaded[0].get(), first.loaded[0].get());
    EXPECT_EQ(res().GetAsset("c.png", AssetPath::StreamingAssets).get(), first.loaded[0].get());
    // A second start line would mean that both waiting requests read the file, even if the
    // registry then gave everyone the same record.
    EXPECT_EQ(log.CountContaining("Load Start :StreamingAssets->c.png"), 1u);
    EXPECT_EQ(res().CurrentCount(), 0);
}

// The record makes its sprite when it is read and keeps it. A kept sprite that has been destroyed
// must be replaced, so each read has to check that the sprite is alive and not merely that there
// is one.
TEST_F(HostileResourcesTest, ASpriteDestroyedElsewhereIsMadeAgainOnTheNextRead) {
    Write(package / "a.png", Png(6, 4, kRed));
    auto asset = Request("a.png", AssetType::Texture2D);
    ASSERT_EQ(LoadNow(asset).loaded.size(), 1u);
    const auto first = asset->sprite();
    ASSERT_TRUE(first);
    engine::DestroyImmediate(first);  // a script done with it
    const auto again = asset->sprite();
    ASSERT_TRUE(again);
    EXPECT_NE(again, first);
    EXPECT_TRUE(again->IsAlive());
    // The replacement is kept in turn, so a further read gives the same sprite.
    EXPECT_EQ(asset->sprite(), again);
    // Once the texture is gone too there is nothing to make a sprite from.
    engine::DestroyImmediate(asset->texture);
    engine::DestroyImmediate(again);
    // Accepts either no sprite or a dead one; what matters is that no living sprite comes from a
    // destroyed texture.
    EXPECT_FALSE(asset->sprite() && asset->sprite()->IsAlive());
}

// The manager shares the vector with its owner, who may shrink it at any time. Answers therefore
// cannot be stored by a position worked out when the group was started.
TEST_F(HostileResourcesTest, AGroupEmptiedByItsOwnerWhileLoadingIsNotWrittenPastItsEnd) {
    Write(package / "a.png", Png(2, 2, kRed));
    Write(package / "b.png", Png(2, 2, kRed));
    auto group = std::make_shared<std::vector<AssetPtr>>(
        std::vector<AssetPtr>{Request("a.png", AssetType::Texture2D), Request("b.png", AssetType::Texture2D)});
    int done = 0;
    std::vector<float> progress;
    res().LoadGroup(
        group, [&](std::vector<AssetPtr>&) { ++done; },
        [&](std::vector<AssetPtr>&, float p) { progress.push_back(p); });
    // The owner gives up on the group before the answers come.
    group->clear();
    // Clearing alone keeps the storage, where a stray write could go unnoticed. Asking to give the
    // storage back makes such a write land outside the vector's memory.
    group->shrink_to_fit();
    ASSERT_TRUE(Step([&] { return done > 0; }));
    EXPECT_EQ(done, 1);
    // Progress is measured against the two assets requested, 1/2 and then 2/2, and not against the
    // vector's present size, which would divide by zero.
    EXPECT_EQ(progress, (std::vector<float>{0.5f, 1.0f}));
    EXPECT_TRUE(group->empty());
    // Giving up the group does not cancel its loads: the picture is still registered.
    EXPECT_TRUE(res().GetAsset("b.png", AssetPath::StreamingAssets));
}

TEST_F(HostileResourcesTest, AGroupCallbackThatDestroysTheManagerEndsTheGroup) {
    // Remembered failures answer during LoadGroup itself.
    auto a = Request("none1.png", AssetType::Texture2D);
    auto b = Request("none2.png", AssetType::Texture2D);
    // Both urls fail once here, so the manager already knows them as failures when the group asks
    // for them.
    LoadNow(a);
    LoadNow(b);
    auto group = std::make_shared<std::vector<AssetPtr>>(std::vector<AssetPtr>{a, b});
    int progress = 0;
    res().LoadGroup(group, nullptr, [&](std::vector<AssetPtr>&, float) {
        ++progress;
        // Destroys the manager while its own LoadGroup is still on the call stack. After the
        // callback returns, LoadGroup may not touch its members or go on to the second asset,
        // which is why progress stops at 1.
        engine::DestroyImmediate(res().GetSceneObject());
    });
    EXPECT_EQ(progress, 1);
    EXPECT_FALSE(ResManager::IsInited());
    Write(package / "a.png", Png(2, 2, kRed));
    // With the old instance gone, the next access creates a manager that has no memory of the old
    // one, and it loads normally.
    EXPECT_EQ(LoadNow(Request("a.png", AssetType::Texture2D)).loaded.size(), 1u);  // a new manager
}

TEST_F(HostileResourcesTest, FilesUnderFoldersWithSpacesComeThroughTheWebClient) {
    // Installed under a folder whose name has a space, as desktops allow.
    const fs::path spaced = world.DataFolder() / "Crayon Box" / "StreamingAssets";
    // A raw space is not valid in a URL, so the folder's name has to be encoded for the web client
    // and decoded again to find the file.
    engine::Application::SetStreamingAssetsPath(spaced.string());
    engine::test::WriteFile(spaced / "snd" / "tap.wav",
                            audiotest::Wav({1, 1, 8000, 16}, audiotest::IntSamples(std::vector<std::int64_t>(80, 9), 16)));
    Write(spaced / "img" / "a.png", Png(2, 2, kRed));
    auto sound = Request("snd/tap.wav", AssetType::AudioClip);
    ASSERT_EQ(LoadNow(sound).loaded.size(), 1u);
    EXPECT_TRUE(sound->audioClip);
    // Uncached pictures always use the web client too.
    std::shared_ptr<engine::Texture2D> picture;
    res().LoadTexture2DFromStreamingAsset("img/a.png", [&](const std::shared_ptr<engine::Texture2D>& t) { picture = t; });
    // The uncached load reports through its callback in a later frame, so the test waits for the
    // pointer to be filled.
    ASSERT_TRUE(Step([&] { return picture != nullptr; }));
    EXPECT_EQ(picture->Width(), 2);
}

}  // namespace
