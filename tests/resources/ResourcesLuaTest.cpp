// The managers as scripts reach them: one script loads a bundle with its
// dependency, a sprite atlas and a sound, and plays the sound; what the null
// audio output mixed is the decoded clip.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/audio/AudioMixer.h"
#include "engine/audio/AudioReflection.h"
#include "engine/lua/LuaState.h"
#include "engine/render/RenderReflection.h"
#include "resources/AudioManager.h"
#include "resources/BundleManifest.h"
#include "resources/PoolManager.h"
#include "resources/ResourcesTypes.h"
#include "tests/engine/audio/AudioTestSupport.h"
#include "tests/resources/ResScriptFixture.h"

namespace {

using namespace restest;

class ResourcesLuaTest : public ResScriptFixture {
protected:
    // Evaluates a Lua expression by printing it and taking the newest captured line, so each call
    // also adds a line to printed. A missing value comes back as the text "nil". Every Run is a
    // chunk of its own, so only globals such as result can be read here; a script's locals are
    // gone.
    std::string Global(const std::string& expression) {
        Run("print(tostring(" + expression + "))");
        return printed.empty() ? std::string() : printed.back();
    }
};

TEST_F(ResourcesLuaTest, AScriptLoadsABundleAnAtlasAndASoundAndPlaysIt) {
    const fs::path src = world.DataFolder() / "src";
    // depends.txt names the other bundle without its folder; the script later gets it back as
    // "app07/app07_pieces.bndl".
    engine::test::WriteFile(src / "app07" / "app07_game.bndl" / "depends.txt", "app07_pieces.bndl");
    engine::test::WriteFile(src / "app07" / "app07_game.bndl" / "board.txt", "board");
    engine::test::WriteFile(src / "app07" / "app07_pieces.bndl" / "piece.txt", "piece");
    engine::test::WriteFile(src / "app07" / "app07_pieces.bndl" / "star.template.json", R"({"name": "Star"})");
    // The reference lets the C++ side count what the script leaves idle in the pool.
    auto& pools = world.Spawn("Pools").AddComponent<PoolManager>();
    std::string error;
    ASSERT_TRUE(PackBundles(src, package, error)) << error;
    Write(package / "ui" / "atlas.png", Png(64, 128, engine::Color32(255, 0, 0, 255)));
    engine::test::WriteFile(package / "ui" / "atlas.xml",
                            R"(<TextureAtlas><s name="ui/star" x="10" y="20" width="30" height="40"/></TextureAtlas>)");
    std::vector<std::int64_t> levels;
    // A sawtooth from -10000 in steps of 37: i = 540 gives 9980 and i = 541 wraps to -9983. None
    // of the 1600 levels is zero, which the search for the first mixed sample relies on.
    for (int i = 0; i < 1600; ++i) levels.push_back((i * 37) % 20000 - 10000);
    const std::string wav = audiotest::Wav({1, 1, 8000, 16}, audiotest::IntSamples(levels, 16));
    engine::test::WriteFile(package / "snd" / "tone.wav", wav);

    // The three loads are started together and answer independently, each writing into the global
    // result table. The bundle is asked for in mixed case but looked up in lower case, so the
    // names have to match regardless of case. Volume 1.0 and pan 0.0 leave the samples unscaled
    // for the comparison below.
    Run(R"(
        result = {}
        local abm = LuaFramework.AssetBundleManager.Instance
        abm:LoadAsset("App07/App07_Game.bndl", function(bundle)
            result.board = bundle:LoadAsset("board.txt").text
            result.piece = abm:GetAssetBundle("app07/app07_pieces.bndl"):LoadAsset("piece.txt").text
            result.deps = table.concat(abm:GetDependBundles("app07/app07_game.bndl"), ",")
            local star = abm:GetAssetBundle("app07/app07_pieces.bndl"):LoadAsset("star.template.json")
            PoolManager.Instance:Init(star, 2)
            result.taken = PoolManager.Instance:Get(star) ~= nil
        end, function() result.bundleFailed = true end)

        local res = ResManager.Instance
        local atlas = ResManager.Asset.New("ui/atlas.xml", ResManager.AssetType.Sprites,
                                           ResManager.AssetPath.StreamingAssets, false)
        res:LoadAsset(atlas, function(a)
            local star = a.sprites["ui_star"]
            result.star = star.rect.y .. "/" .. star.rect.height
        end, function(a) result.atlasFailed = a.url end)

        local sound = ResManager.Asset.New("snd/tone.wav", ResManager.AssetType.AudioClip,
                                           ResManager.AssetPath.StreamingAssets, false)
        res:LoadAsset(sound, function(a)
            result.clip = a.audioClip.name
            AudioManager.Instance:PlaySoundEffect(a.audioClip, 1.0, 0.0)
        end, function(a) result.soundFailed = a.url end)
    )");
    // One field per load is enough to wait for, because a callback finishes its other fields
    // before the next poll. A failed load leaves its field nil, so the wait runs to its limit and
    // the assertion stops the test.
    ASSERT_TRUE(Step([&] { return Global("result.board") != "nil" && Global("result.star") != "nil" &&
                                  Global("result.clip") != "nil"; }));
    EXPECT_EQ(Global("result.bundleFailed"), "nil");
    EXPECT_EQ(Global("result.board"), "board");
    EXPECT_EQ(Global("result.piece"), "piece");
    EXPECT_EQ(Global("result.deps"), "app07/app07_pieces.bndl");
    // The atlas counts y from the top and the sprite rect from the bottom: 128 - 20 - 40 = 68. The
    // name "ui/star" becomes the key "ui_star".
    EXPECT_EQ(Global("result.star"), "68/40");
    EXPECT_EQ(Global("result.clip"), "snd/tone.wav");
    EXPECT_EQ(Global("result.taken"), "true");
    // Init made two and the script took one, which leaves one idle.
    EXPECT_EQ(pools.Idle("Star").size(), 1u);

    // The effect is playing: let it run out and compare the mix with the clip.
    world.RunFrames(30, 0.01f);
    // The expected samples go through the same decoder as the captured mix, so both sides are
    // floats on one scale.
    const auto clip = engine::AudioClip::Decode(audiotest::Bytes(wav), "expected");
    ASSERT_TRUE(clip);
    const std::string out = (world.DataFolder() / "mixed.wav").string();
    ASSERT_TRUE(engine::AudioMixer::WriteCapture(out));
    const auto mixedClip = engine::AudioClip::Decode(audiotest::Bytes(engine::test::ReadFile(out)), "mixed");
    ASSERT_TRUE(mixedClip);
    const auto& mixed = mixedClip->Data();
    // The mix starts in the frame the sound began; find its first sample.
    const auto& samples = clip->Data();
    // Skips the silence mixed before the sound began. The clip's first level is -10000, so the
    // first nonzero sample is its sample 0. With an all-silent mix, start reaches the end and the
    // next assertion fails.
    std::size_t start = 0;
    while (start < mixed.size() && mixed[start] == 0.0f) ++start;
    // Keeps the loop's index inside the capture. 1400 of the clip's 1600 samples are compared,
    // leaving its last 200 out.
    ASSERT_LT(start + 1400, mixed.size());
    // The tolerance is well below one 16-bit step, about 3e-5, so even an error of one level
    // fails.
    for (std::size_t i = 0; i < 1400; ++i) ASSERT_NEAR(mixed[start + i], samples[i], 1e-6f) << i;
}

TEST_F(ResourcesLuaTest, GroupsAndDisposalOverloadsWorkFromScripts) {
    Write(package / "a.png", Png(2, 2, engine::Color32(255, 0, 0, 255)));
    Write(package / "b.png", Png(3, 3, engine::Color32(0, 255, 0, 255)));
    // The third file is never written, so the group has to finish with one failed member among two
    // loaded ones.
    Run(R"(
        result = {}
        local res = ResManager.Instance
        local T = ResManager.AssetType
        local P = ResManager.AssetPath
        local group = { ResManager.Asset.New("a.png", T.Texture2D, P.StreamingAssets, false),
                        ResManager.Asset.New("b.png", T.Sprite, P.StreamingAssets, false),
                        ResManager.Asset.New("none.png", T.Texture2D, P.StreamingAssets, false) }
        result.progress = {}
        res:LoadGroup(group, function(g) result.count = #g; result.first = g[1].url end,
                      function(g, p) table.insert(result.progress, string.format("%.2f", p)) end)
    )");
    ASSERT_TRUE(Step([&] { return Global("result.count") != "nil"; }));
    EXPECT_EQ(Global("result.count"), "3");
    // Progress is reported once per member, failed or not: 1/3, 2/3, 3/3. The missing file
    // therefore still moves the group to 1.00.
    EXPECT_EQ(Global("table.concat(result.progress, ',')"), "0.33,0.67,1.00");
    EXPECT_EQ(res().LoadedCount(), 2u);
    // The assets are fetched again because the first script's locals are gone. One is disposed by
    // its texture and the other by its sprite, which exercises both overloads.
    Run(R"(
        local res = ResManager.Instance
        local a = res:GetAsset("a.png", ResManager.AssetPath.StreamingAssets)
        local b = res:GetAsset("b.png", ResManager.AssetPath.StreamingAssets)
        result.sprite = b.sprite.rect.width
        res:DisposeAsset(a.texture)
        res:DisposeAsset(b.sprite)
        res:RemoveFailedAsset("none.png", ResManager.AssetPath.StreamingAssets)
    )");
    EXPECT_EQ(Global("result.sprite"), "3");
    EXPECT_EQ(res().LoadedCount(), 0u);
    // The failure key is the path's name followed directly by the url, with no separator.
    EXPECT_FALSE(res().IsFailed("StreamingAssetsnone.png"));
}

TEST_F(ResourcesLuaTest, EnumsAndRecordsAreReachable) {
    // Each print reaches the sink as one line with its arguments joined by tabs, so six calls give
    // six entries. Enum values arrive in Lua as plain numbers.
    Run(R"(
        print(ResManager.AssetPath.StreamingAssets, ResManager.AssetPath.Resources, ResManager.AssetPath.PersistentData,
              ResManager.AssetPath.TemporaryCache)
        print(ResManager.AssetType.Sprite, ResManager.AssetType.Texture2D, ResManager.AssetType.Sprites,
              ResManager.AssetType.AudioClip, ResManager.AssetType.Text, ResManager.AssetType.Bytes)
        local a = ResManager.Asset.New()
        print(a.type, a.path, a.textureReadonly, a.warpMode, a.useSearchPath, a.cached, a.pathName)
        print(AudioManager.LoadPath.Resources, AudioManager.LoadPath.StreamingAssets)
        print(ResManager.IsInited(), LuaFramework.AssetBundleManager.IsInited())
        print(ResManager.ReverseBytes("abc"))
    )");
    // Guards the indexing of entries 0 to 4; the exact count is asserted before entry 5 is read.
    ASSERT_GE(printed.size(), 5u);
    EXPECT_EQ(printed[0], "0\t1\t2\t3");
    EXPECT_EQ(printed[1], "0\t1\t2\t3\t4\t5");
    EXPECT_EQ(printed[2], "0\t0\ttrue\t1\ttrue\tfalse\tStreamingAssets");
    EXPECT_EQ(printed[3], "0\t1");
    // Both stay false because neither SetUp nor this script touches Instance; reading enums and
    // making an Asset does not create the managers.
    EXPECT_EQ(printed[4], "false\tfalse");
    ASSERT_EQ(printed.size(), 6u);
    EXPECT_EQ(printed[5], "cba");
}

}  // namespace
