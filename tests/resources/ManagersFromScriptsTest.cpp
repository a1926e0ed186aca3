// The bundle, resource, pool and audio managers driven only the way a script
// reaches them: Lua code calling the bound names, real bundles packed from a
// source tree, real PNG, atlas and WAV files, and the managers' own log
// lines as the only other window on what happened.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/audio/AudioReflection.h"
#include "engine/audio/AudioListener.h"
#include "engine/log/LogSinks.h"
#include "engine/lua/LuaState.h"
#include "engine/render/RenderReflection.h"
#include "resources/BundleManifest.h"
#include "resources/PoolManager.h"
#include "resources/ResourcesTypes.h"
#include "tests/engine/audio/AudioTestSupport.h"
#include "tests/resources/ResScriptFixture.h"

namespace {

using namespace restest;

// `seconds` of 8 kHz mono at one constant level.
std::string LevelWav(double seconds, std::int64_t level) {
    // The product is cut to whole samples: 0.25 seconds gives 2000 and 0.1 seconds gives 800.
    const auto frames = static_cast<std::size_t>(seconds * 8000);
    return audiotest::Wav({1, 1, 8000, 16}, audiotest::IntSamples(std::vector<std::int64_t>(frames, level), 16));
}

// Common ground for the suites below. A test runs Lua through Run, reads values back as text
// through Eval, and uses the captured log for what scripts cannot see, such as how often a file
// was really loaded.
class ManagersFromScripts : public ResScriptFixture {
protected:
    // Evaluates one Lua expression by printing it and returns the last printed line. Everything
    // comes back as text, so nil is "nil" and a comparison is "true" or "false". Earlier output is
    // cleared first, so a script that prints nothing gives an empty string and not an old value.
    std::string Eval(const std::string& expression) {
        printed.clear();
        Run("print(tostring(" + expression + "))");
        return printed.empty() ? std::string() : printed.back();
    }
    static void Source(const fs::path& dir, std::vector<std::pair<std::string, std::string>> files) {
        for (const auto& [name, text] : files) engine::test::WriteFile(dir / name, text);
    }
    // The ASSERT leaves just this helper, not the test that called it, so after a failed packing
    // the caller carries on with bundles missing.
    void PackSources(const fs::path& src) {
        std::string error;
        ASSERT_TRUE(PackBundles(src, package, error)) << error;
    }

    // A member, so it listens from before SetUp until the test ends; the counts of log lines
    // include whatever SetUp caused.
    engine::MemorySink log;
};

// --- asset bundles -------------------------------------------------------------

class BundlesFromScripts : public ManagersFromScripts {
protected:
    // Builds the source tree, packs it into the package folder and defines the Lua helpers. Each
    // bundle is a folder whose depends.txt, where present, lists its dependencies by names
    // relative to the folder that holds the bundle: comm.bndl under app07 means app07/comm.bndl.
    void SetUp() override {
        ManagersFromScripts::SetUp();
        const fs::path src = world.DataFolder() / "src";
        Source(src / "mainapp" / "mainapp_comm.bndl", {{"hello.txt", "hello"}});
        Source(src / "mainapp" / "comm.bndl", {{"shared.txt", "shared"}});
        Source(src / "app07" / "app07_game.bndl", {{"depends.txt", "comm.bndl\napp07_pieces.bndl"}, {"game.txt", "g"}});
        Source(src / "app07" / "app07_pieces.bndl", {{"pieces.txt", "p"}});
        // This folder has its own comm.bndl beside the one in mainapp, so a test can tell which of
        // the two serves as the dependency.
        Source(src / "app07" / "comm.bndl", {{"own.txt", "own"}});
        Source(src / "x.bndl", {{"x.txt", "x"}});
        // Six bundles with two dependencies each and none in common, so each load has work of its
        // own and the log shows which of them have started.
        for (int i = 0; i < 6; ++i) {
            const std::string n = std::to_string(i);
            Source(src / "many" / ("m" + n + ".bndl"), {{"depends.txt", "d" + n + ".bndl\ne" + n + ".bndl"}});
            Source(src / "many" / ("d" + n + ".bndl"), {{"d.txt", "d"}});
            Source(src / "many" / ("e" + n + ".bndl"), {{"e.txt", "e"}});
        }
        PackSources(src);
        // The order list records answers in the sequence they come, with ":failed" added for
        // failures, and got keeps the bundles by tag. Both are globals, so later Run and Eval
        // calls can read them.
        Run(R"(
            abm = LuaFramework.AssetBundleManager.Instance
            order = {}
            function Load(url, tag)
                abm:LoadAsset(url, function(b) table.insert(order, tag) ; got[tag] = b end,
                              function() table.insert(order, tag .. ":failed") end)
            end
            got = {}
        )");
    }
    // Steps frames until the script's `order` list has `count` entries.
    bool StepUntilAnswered(int count, int frames = 60) {
        // Looks before each frame and once more after the last, so answers already there cost no
        // frame. The count must match exactly: a list that has grown past it does not satisfy the
        // wait.
        for (int i = 0; i < frames; ++i) {
            if (Eval("#order") == std::to_string(count)) return true;
            world.RunFrames(1);
        }
        return Eval("#order") == std::to_string(count);
    }
};

TEST_F(BundlesFromScripts, AJoiningRequestIsAnsweredFirstFromOneFileLoad) {
    Run(R"(
        result = { depsBefore = #abm:GetDependBundles("app07/app07_game.bndl") }
        Load("app07/app07_game.bndl", "first")
    )");
    world.RunFrames(1);  // the first is loading the dependencies now
    EXPECT_EQ(Eval("#order"), "0");
    // The different letter case must still lead to the load under way. It would otherwise start a
    // second one, and the success line would appear twice.
    Run(R"(Load("App07/APP07_game.bndl", "second"))");
    ASSERT_TRUE(StepUntilAnswered(2));
    // The request that joined is answered before the one that started the load, so scripts cannot
    // count on answers in the order of their calls.
    EXPECT_EQ(Eval("table.concat(order, ',')"), "second,first");
    EXPECT_EQ(Eval("got.first == got.second"), "true");
    // Dependencies come from the folder's manifest. Before the first load that manifest has not
    // been read, so the list is empty and no error is raised.
    EXPECT_EQ(Eval("result.depsBefore"), "0");
    EXPECT_EQ(Eval("table.concat(abm:GetDependBundles('app07/app07_game.bndl'), ',')"),
              "app07/comm.bndl,app07/app07_pieces.bndl");
    EXPECT_EQ(log.CountContaining("AssetBundleManager>>> 加载成功:app07/app07_game.bndl"), 1u);
}

// A folder's manifest carries the folder's name twice, as in mainapp/mainapp, while a url without
// a folder looks in the manifest named StreamingAssets.
TEST_F(BundlesFromScripts, UrlsAreLowerCasedAndAFolderlessOneUsesTheRootManifest) {
    Run(R"(Load("MainApp/MainApp_Comm.bndl", "comm") Load("x.bndl", "x"))");
    ASSERT_TRUE(StepUntilAnswered(2));
    EXPECT_EQ(Eval("abm:GetAssetBundle('mainapp/mainapp_comm.bndl') == got.comm"), "true");
    EXPECT_EQ(Eval("got.x:LoadAsset('x.txt').text"), "x");
    EXPECT_TRUE(log.Contains("AssetBundleManager>>>>> 加载Manifest成功 :mainapp/mainapp"));
    EXPECT_TRUE(log.Contains("AssetBundleManager>>>>> 加载Manifest成功 :StreamingAssets"));
}

// The order of loads matters here. The main app's comm.bndl has to be in memory before the game
// bundle is requested, because it then replaces app07/comm.bndl as the dependency.
TEST_F(BundlesFromScripts, TheMainAppsCommStandsInAndDisposeAllKeepsOnlyTheExclude) {
    Run(R"(Load("mainapp/comm.bndl", "comm") Load("mainapp/mainapp_comm.bndl", "maincomm"))");
    ASSERT_TRUE(StepUntilAnswered(2));
    Run(R"(Load("app07/app07_game.bndl", "game"))");
    ASSERT_TRUE(StepUntilAnswered(3));
    EXPECT_EQ(Eval("abm:GetAssetBundle('app07/comm.bndl')"), "nil");
    EXPECT_FALSE(log.Contains("加载依赖:app07/comm.bndl"));
    EXPECT_EQ(Eval("abm:GetAssetBundle('app07/app07_pieces.bndl') ~= nil"), "true");

    // The list names what survives. The kept bundle has to stay readable as well as registered, so
    // an asset is loaded from it afterwards.
    Run(R"(abm:DisposeAll({"mainapp/mainapp_comm.bndl"}))");
    EXPECT_EQ(Eval("abm:GetAssetBundle('mainapp/mainapp_comm.bndl') == got.maincomm"), "true");
    EXPECT_EQ(Eval("got.maincomm:LoadAsset('hello.txt').text"), "hello");
    for (const char* url : {"mainapp/comm.bndl", "app07/app07_game.bndl", "app07/app07_pieces.bndl"})
        EXPECT_EQ(Eval(std::string("abm:GetAssetBundle('") + url + "')"), "nil") << url;
    Run("abm:DisposeAll()");
    EXPECT_EQ(Eval("abm:GetAssetBundle('mainapp/mainapp_comm.bndl')"), "nil");
}

// Unlike the resource manager, the bundle manager does not remember a failure. The second request
// looks for the file again, which the missing-file line shows by going from 1 to 2.
TEST_F(BundlesFromScripts, AMissingBundleFailsAndALaterRequestLoadsAgain) {
    Run(R"(Load("app07/none.bndl", "none"))");
    ASSERT_TRUE(StepUntilAnswered(1));
    EXPECT_EQ(Eval("order[1]"), "none:failed");
    EXPECT_EQ(log.CountContaining("AssetBundleManager>>> 文件不存在:app07/none.bndl"), 1u);
    Run(R"(Load("app07/none.bndl", "again"))");
    ASSERT_TRUE(StepUntilAnswered(2));
    EXPECT_EQ(Eval("order[2]"), "again:failed");
    EXPECT_EQ(log.CountContaining("AssetBundleManager>>> 文件不存在:app07/none.bndl"), 2u);
}

TEST_F(BundlesFromScripts, TheSixthLoadWaitsForOneOfFiveToEnd) {
    Run(R"(
        abm.maxLoadingCount = 5
        for i = 0, 5 do Load("many/m" .. i .. ".bndl", "m" .. i) end
    )");
    // After one frame the first five are still waiting for their dependencies. The sixth is held
    // back completely, so not even its dependency d5 has been touched.
    world.RunFrames(1);
    EXPECT_EQ(Eval("#order"), "0");
    EXPECT_TRUE(log.Contains("AssetBundleManager>>>>> Load CurrentCount :5"));
    EXPECT_FALSE(log.Contains("加载依赖:many/d5.bndl"));
    ASSERT_TRUE(StepUntilAnswered(6));
    // The bundle held back is answered last, since it could not start before one of the others had
    // ended.
    EXPECT_EQ(Eval("order[6]"), "m5");
    EXPECT_FALSE(log.Contains("AssetBundleManager>>>>> Load CurrentCount :6"));
    EXPECT_TRUE(log.Contains("AssetBundleManager>>>>> Load CurrentCount :0"));
}

// Without a callback the manifest is read during the call, so the next Lua line already sees two
// dependencies. With a callback it is a request that is answered in a later frame.
TEST_F(BundlesFromScripts, ManifestsLoadInTheFrameOrAsARequest) {
    Run(R"(
        abm:LoadAssetBundleManifest("app07/app07")
        result = { deps = #abm:GetDependBundles("app07/app07_game.bndl") }
        abm:LoadAssetBundleManifest("many/many", function() result.called = true end)
    )");
    EXPECT_EQ(Eval("result.deps"), "2");
    // This waits by real time and not by a number of frames, because the answer does not depend on
    // the frames alone.
    ASSERT_TRUE(engine::test::WaitReal([&] {
        world.RunFrames(1);
        return Eval("result.called") == "true";
    }));
    EXPECT_EQ(Eval("#abm:GetDependBundles('many/m1.bndl')"), "2");
    // Fields are readable and writable.
    Run("abm.debug = false abm.disposeAssetsOnSceneLoad = true");
    // The three values are joined into one string: false, true and the untouched default limit of
    // 5.
    EXPECT_EQ(Eval("tostring(abm.debug) .. tostring(abm.disposeAssetsOnSceneLoad) .. abm.maxLoadingCount"), "falsetrue5");
}

// --- resources: roots, registry and disposal ---------------------------------

class ResourcesFromScripts : public ManagersFromScripts {
protected:
    void SetUp() override {
        ManagersFromScripts::SetUp();
        // The Lua helper builds an asset, lets an optional setup function change it, and then
        // requests it. The setup has to come first because fields such as useSearchPath decide
        // where the file is looked for. Successes land in got and failures in failed, both under
        // the tag.
        Run(R"(
            res = ResManager.Instance
            T, P = ResManager.AssetType, ResManager.AssetPath
            got, failed = {}, {}
            function Load(tag, url, type, path, cached, setup)
                local a = ResManager.Asset.New(url, type, path or P.StreamingAssets, cached or false)
                if setup then setup(a) end
                res:LoadAsset(a, function(r) got[tag] = r end, function(r) failed[tag] = r end)
                return a
            end
        )");
    }
    // Asks the script again on each step, so the condition must be an expression without side
    // effects.
    bool StepUntil(const std::string& condition) {
        return Step([&] { return Eval(condition) == "true"; });
    }
    fs::path cache() const { return world.DataFolder() / "cache"; }
};

// Every picture has a size of its own, so the width of the loaded texture tells which of several
// files with the same url was read.
TEST_F(ResourcesFromScripts, RootsResolveAsTheRegistryKeysSay) {
    Write(package / "img" / "a.png", Png(2, 2, engine::Color32(255, 0, 0, 255)));
    Write(persistent / "img" / "a.png", Png(4, 4, engine::Color32(0, 255, 0, 255)));
    Write(package / "img" / "r.png", Png(2, 2, engine::Color32(255, 0, 0, 255)));
    Write(persistent / "img" / "r.png.txt", Reversed(Png(6, 6, engine::Color32(0, 0, 255, 255))));
    Write(package / "b.png", Png(3, 3, engine::Color32(255, 0, 0, 255)));
    Write(package / "app07" / "b.png", Png(5, 5, engine::Color32(255, 0, 0, 255)));
    Write(cache() / "c.png", Png(7, 7, engine::Color32(255, 0, 0, 255)));
    // With this search path b.png would resolve to app07/b.png, 5 pixels wide. The setup function
    // declines the prefix, so the 3 pixel one at the root is expected.
    Run(R"(
        res.searchPath = "app07/"
        local noPrefix = function(a) a.useSearchPath = false end
        Load("a", "img/a.png", T.Texture2D, P.StreamingAssets, false, noPrefix)
        Load("r", "img/r.png", T.Texture2D, P.StreamingAssets, false, noPrefix)
        Load("b", "b.png", T.Texture2D, P.StreamingAssets, false, noPrefix)
        Load("c", "c.png", T.Texture2D, P.TemporaryCache)
    )");
    ASSERT_TRUE(StepUntil("got.a ~= nil and got.r ~= nil and got.b ~= nil and got.c ~= nil"));
    EXPECT_EQ(Eval("got.a.texture.width"), "4");  // the persistent copy
    EXPECT_EQ(Eval("got.r.texture.width"), "6");  // a persistent reversed copy counts too
    // The pixels came from the persistent folder, but the record stays under the root that was
    // asked for. A lookup by the place the file was found in gives nothing.
    EXPECT_EQ(Eval("res:GetAsset('img/a.png', P.StreamingAssets) == got.a"), "true");
    EXPECT_EQ(Eval("res:GetAsset('img/a.png', P.PersistentData)"), "nil");
    EXPECT_EQ(Eval("got.b.texture.width"), "3");  // no prefix when the asset declines it
    EXPECT_EQ(Eval("got.c.texture.width"), "7");  // the cache root takes no prefix
    EXPECT_EQ(Eval("got.c.pathName"), "TemporaryCache");
    EXPECT_TRUE(log.Contains("ResManager>>>>> Load Start :StreamingAssets->img/a.png"));
    // This is an address with a scheme and a closing slash, so a url can be appended directly; it
    // is not a plain folder path.
    EXPECT_EQ(Eval("ResManager.persistentDataPath"), "file://" + persistent.string() + "/");
}

TEST_F(ResourcesFromScripts, DisposalSparesCachedAssetsAndFindsTheFirstHolderOfATexture) {
    for (const char* name : {"keep.png", "a.png", "b.png"})
        Write(package / name, Png(2, 2, engine::Color32(255, 0, 0, 255)));
    // b is registered before a.
    Run(R"(Load("keep", "keep.png", T.Texture2D, P.StreamingAssets, true) Load("b", "b.png", T.Texture2D))");
    // Waits for b before a is requested at all, which fixes the order of registration that the
    // disposal below depends on.
    ASSERT_TRUE(StepUntil("got.keep ~= nil and got.b ~= nil"));
    Run(R"(Load("a", "a.png", T.Texture2D))");
    ASSERT_TRUE(StepUntil("got.a ~= nil"));

    // Two registered assets holding one texture: only the first registered goes.
    Run(R"(
        local shared = got.b.texture
        got.a.texture = shared
        res:DisposeAsset(shared)
    )");
    // A lookup by texture stops at the first match in registration order. Both records hold the
    // texture now, and b was there first, so b goes and a stays although it shares the object.
    EXPECT_EQ(Eval("res:GetAsset('b.png', P.StreamingAssets)"), "nil");
    EXPECT_EQ(Eval("res:GetAsset('a.png', P.StreamingAssets) == got.a"), "true");
    EXPECT_TRUE(log.Contains("ResManager>>>>> Dispose Asset:b.png"));

    // Passing false spares records requested as cached, and passing true takes those too. The kept
    // texture is read in between to show that it was really left alone.
    Run("res:DisposeAll(false)");
    EXPECT_EQ(Eval("res:GetAsset('a.png', P.StreamingAssets)"), "nil");
    EXPECT_EQ(Eval("res:GetAsset('keep.png', P.StreamingAssets) == got.keep"), "true");
    EXPECT_EQ(Eval("got.keep.texture.width"), "2");
    Run("res:DisposeAll(true)");
    EXPECT_EQ(Eval("res:GetAsset('keep.png', P.StreamingAssets)"), "nil");
    EXPECT_TRUE(log.Contains("ResManager>>>>> Dispose Asset:keep.png"));
}

TEST_F(ResourcesFromScripts, ASpriteReadFromATextureAssetIsMadeOnceAndCentred) {
    Write(package / "t.png", Png(8, 4, engine::Color32(255, 0, 0, 255)));
    Run(R"(Load("t", "t.png", T.Texture2D))");
    ASSERT_TRUE(StepUntil("got.t ~= nil"));
    // Two reads of the property have to give one sprite; making a new one each time would break
    // such comparisons in scripts.
    EXPECT_EQ(Eval("got.t.sprite == got.t.sprite"), "true");
    EXPECT_EQ(Eval("got.t.sprite.rect.width .. 'x' .. got.t.sprite.rect.height"), "8x4");
    // The pivot is in pixels from the corner: 8 / 2 = 4 and 4 / 2 = 2.
    EXPECT_EQ(Eval("got.t.sprite.pivot.x .. ',' .. got.t.sprite.pivot.y"), "4,2");
    EXPECT_EQ(Eval("got.t.sprite.pixelsPerUnit"), "100");
}

// --- resources: the loading pipeline -------------------------------------------

TEST_F(ResourcesFromScripts, ReversedCopiesAreUndoneForPicturesOnly) {
    const auto png = Png(5, 3, engine::Color32(0, 0, 255, 255));
    // There is no plain only.png, so the request has to fall back to the copy with .txt added,
    // whose bytes run backwards.
    Write(package / "only.png.txt", Reversed(png));
    Write(package / "both.png", Png(2, 2, engine::Color32(255, 0, 0, 255)));
    Write(package / "both.png.txt", Reversed(Png(9, 9, engine::Color32(0, 255, 0, 255))));
    Run(R"(
        Load("tex", "only.png", T.Texture2D)
        Load("bytes", "only.png", T.Bytes, P.PersistentData)
    )");
    ASSERT_TRUE(StepUntil("got.tex ~= nil and (got.bytes ~= nil or failed.bytes ~= nil)"));
    EXPECT_EQ(Eval("got.tex.texture.width .. 'x' .. got.tex.texture.height"), "5x3");
    EXPECT_EQ(Eval("failed.bytes ~= nil"), "true");  // not in the persistent data folder
    // The key is root and url: the picture's record goes first, or it would be handed out.
    Run(R"(res:DisposeAsset(got.tex) Load("bytes2", "only.png", T.Bytes))");
    ASSERT_TRUE(StepUntil("got.bytes2 ~= nil"));
    EXPECT_EQ(Eval("#got.bytes2.bytes"), std::to_string(png.size()));
    // A Bytes request gets the file as it is stored. Its first byte is therefore the last of the
    // real PNG, and its last byte is the first.
    EXPECT_EQ(Eval("got.bytes2.bytes:byte(1) .. ',' .. got.bytes2.bytes:byte(-1)"),
              std::to_string(png.back()) + "," + std::to_string(png.front()));  // as stored
    // A PNG starts with one non-text byte followed by the letters PNG, so after undoing the
    // reversal characters 2 to 4 spell the name.
    EXPECT_EQ(Eval("ResManager.ReverseBytes(got.bytes2.bytes):sub(2, 4)"), "PNG");

    // Both copies exist here. By setting the flag the reversed one, 9 pixels wide, is taken before
    // the plain one of 2.
    Run(R"(res.priorityLoadEncrypted = true Load("both", "both.png", T.Texture2D))");
    ASSERT_TRUE(StepUntil("got.both ~= nil"));
    EXPECT_EQ(Eval("got.both.texture.width"), "9");
}

// A sound and a picture take different routes to their answers, which the success lines reveal.
// The two sprite requests for one url are made in the same script run, so the second joins the
// first.
TEST_F(ResourcesFromScripts, SoundsGoThroughTheWebClientAndJoinersShareTheRecord) {
    engine::test::WriteFile(package / "snd" / "tone.wav", LevelWav(0.25, 4096));
    Write(package / "p.png", Png(2, 2, engine::Color32(255, 0, 0, 255)));
    Run(R"(
        Load("sound", "snd/tone.wav", T.AudioClip)
        Load("one", "p.png", T.Sprite)
        Load("two", "p.png", T.Sprite)
    )");
    ASSERT_TRUE(StepUntil("got.sound ~= nil and got.one ~= nil and got.two ~= nil"));
    EXPECT_EQ(Eval("got.one == got.two"), "true");
    EXPECT_EQ(log.CountContaining("ResManager>>>>> Load Start :StreamingAssets->p.png"), 1u);
    EXPECT_EQ(Eval("got.sound.audioClip.name"), "snd/tone.wav");
    // The length comes back as text, so it is turned into a number and compared with a small
    // tolerance: 2000 samples at 8000 a second are 0.25 seconds.
    EXPECT_NEAR(std::stod(Eval("got.sound.audioClip.length")), 0.25, 1e-3);
    // A sound's success names the web client's address; a direct read names root and url.
    EXPECT_TRUE(log.Contains("ResManager>>>>> Load Success :" + ResManager::streamingAssetPath() + "snd/tone.wav"));
    EXPECT_TRUE(log.Contains("ResManager>>>>> Load Success :StreamingAssets->p.png"));
}

// The file is created after the first failure, so a second failure can only come from memory.
// Scripts that download a missing file have to remove the failure before they ask again.
TEST_F(ResourcesFromScripts, AFailureIsRememberedUntilItIsRemoved) {
    Run(R"(Load("late", "late.png", T.Texture2D))");
    ASSERT_TRUE(StepUntil("failed.late ~= nil"));
    EXPECT_TRUE(log.Contains("ResManager>>>>> Load error :StreamingAssets->late.png"));
    Write(package / "late.png", Png(2, 2, engine::Color32(255, 0, 0, 255)));
    // Answered during the call, from memory: no new load starts.
    Run(R"(failed.late = nil Load("late", "late.png", T.Texture2D) result = failed.late ~= nil)");
    EXPECT_EQ(Eval("result"), "true");
    // Still one start line, so the repeated request was answered without touching the disk.
    EXPECT_EQ(log.CountContaining("Load Start :StreamingAssets->late.png"), 1u);
    Run(R"(res:RemoveFailedAsset("late.png", P.StreamingAssets) Load("late", "late.png", T.Texture2D))");
    ASSERT_TRUE(StepUntil("got.late ~= nil"));
    EXPECT_EQ(log.CountContaining("Load Start :StreamingAssets->late.png"), 2u);
}

TEST_F(ResourcesFromScripts, AtlasChildrenBecomeNamedSpritesCutFromTheBottom) {
    // The height of 256 is far from the sprite's own numbers, so a rectangle measured from the
    // wrong edge cannot pass by chance.
    Write(package / "ui" / "atlas.png", Png(64, 256, engine::Color32(255, 0, 0, 255)));
    engine::test::WriteFile(package / "ui" / "atlas.xml",
                            R"(<TextureAtlas><a name="ui/btn" x="0" y="0" width="8" height="8"/>)"
                            R"(<b name="ui_btn" x="10" y="20" width="30" height="40"/></TextureAtlas>)");
    Run(R"(Load("atlas", "ui/atlas.xml", T.Sprites))");
    ASSERT_TRUE(StepUntil("got.atlas ~= nil"));
    Run(R"(
        count = 0
        for name, sprite in pairs(got.atlas.sprites) do count = count + 1 end
        local r = got.atlas.sprites["ui_btn"].rect
        rect = r.x .. "," .. r.y .. "," .. r.width .. "," .. r.height
    )");
    // Two children give one sprite: the slash in "ui/btn" is turned into an underscore, so both
    // have the name "ui_btn". The later child wins, as its rectangle below shows.
    EXPECT_EQ(Eval("count"), "1");
    // The description measures y from the top and the sprite from the bottom: 256 - 20 - 40 = 196.
    // The other three numbers pass through unchanged.
    EXPECT_EQ(Eval("rect"), "10,196,30,40");
    EXPECT_EQ(Eval("got.atlas.texture.height"), "256");
}

// Answers fill the vector by their turn, not by the place of the request. The known failure of g2
// comes first and leaves position 1 as it was, g1 is second and goes to position 2, and g3 is
// third and goes to position 3. That is why g1 appears twice and g2 is gone.
TEST_F(ResourcesFromScripts, AGroupFillsFromTheFrontInCompletionOrder) {
    Write(package / "g1.png", Png(2, 2, engine::Color32(255, 0, 0, 255)));
    Write(package / "g3.png", Png(3, 3, engine::Color32(255, 0, 0, 255)));
    Run(R"(Load("bad", "g2.png", T.Texture2D))");
    ASSERT_TRUE(StepUntil("failed.bad ~= nil"));
    Run(R"(
        progress, calls = {}, 0
        local group = { ResManager.Asset.New("g1.png", T.Texture2D, P.StreamingAssets, false),
                        ResManager.Asset.New("g2.png", T.Texture2D, P.StreamingAssets, false),
                        ResManager.Asset.New("g3.png", T.Texture2D, P.StreamingAssets, false) }
        passed = group
        res:LoadGroup(group, function(g) calls = calls + 1; final = g end,
                      function(g, p) table.insert(progress, string.format("%.3f", p)) end)
    )");
    // One of three answers is in: 1 / 3 = 0.333. The report arrives inside the LoadGroup call, so
    // scripts must have their state ready before making it.
    EXPECT_EQ(Eval("table.concat(progress, ',')"), "0.333");  // the known failure answers at once
    ASSERT_TRUE(StepUntil("calls == 1"));
    // Further frames give a repeated completion call the chance to show itself before the count is
    // checked.
    world.RunFrames(3);
    EXPECT_EQ(Eval("calls"), "1");
    EXPECT_EQ(Eval("table.concat(progress, ',')"), "0.333,0.667,1.000");
    EXPECT_EQ(Eval("final[1].url .. ',' .. final[2].url .. ',' .. final[3].url"), "g1.png,g1.png,g3.png");
    EXPECT_EQ(Eval("final[2] == res:GetAsset('g1.png', P.StreamingAssets)"), "true");
    // Position 1 kept the record passed there, which is g1's: the first request registers its own record.
    EXPECT_EQ(Eval("final[1] == passed[1] and final[2] == passed[1] and final[3] == passed[3]"), "true");
}

TEST_F(ResourcesFromScripts, ALoadPastTheLimitStartsWhenARunningOneEnds) {
    Write(package / "l1.png", Png(2, 2, engine::Color32(255, 0, 0, 255)));
    Write(package / "l2.png", Png(2, 2, engine::Color32(255, 0, 0, 255)));
    Run(R"(res.maxLoadingCount = 1 Load("l1", "l1.png", T.Texture2D) Load("l2", "l2.png", T.Texture2D))");
    // The first load starts within the call itself, while the second stays back without a start
    // line until the only slot is free.
    EXPECT_TRUE(log.Contains("Load Start :StreamingAssets->l1.png"));
    EXPECT_FALSE(log.Contains("Load Start :StreamingAssets->l2.png"));
    ASSERT_TRUE(StepUntil("got.l1 ~= nil and got.l2 ~= nil"));
    EXPECT_FALSE(log.Contains("ResManager>>>>> Load CurrentCount :2"));
    // The count reaches 1 once for each picture, with the slot given back in between; two loads at
    // once would have logged a 2.
    EXPECT_EQ(log.CountContaining("ResManager>>>>> Load CurrentCount :1"), 2u);
}

// --- pools ------------------------------------------------------------------------

class PoolsFromScripts : public ManagersFromScripts {
protected:
    // Unlike the other managers, the pool is placed in the scene by hand, and this has to happen
    // before the script reads its Instance. The templates come from a packed bundle, so the test
    // waits for that bundle before it loads the three.
    void SetUp() override {
        ManagersFromScripts::SetUp();
        world.Spawn("Pools").AddComponent<PoolManager>();
        const fs::path src = world.DataFolder() / "src";
        Source(src / "pieces" / "pieces.bndl",
               {{"star.template.json", R"({"name": "Star"})"},
                {"moon.template.json", R"({"name": "Moon"})"},
                {"piece.template.json", R"({"name": "Piece"})"}});
        PackSources(src);
        // The idle helper counts the manager's direct children that have the given name and are
        // switched off. Copies in use are also children of the manager, so the active flag is what
        // separates the two.
        Run(R"(
            pool = PoolManager.Instance
            idle = function(name)
                local n, t = 0, pool.transform
                for i = 0, t.childCount - 1 do
                    local c = t:GetChild(i).gameObject
                    if c.name == name and not c.activeSelf then n = n + 1 end
                end
                return n
            end
            LuaFramework.AssetBundleManager.Instance:LoadAsset("pieces/pieces.bndl", function(b) bundle = b end, nil)
        )");
        ASSERT_TRUE(Step([&] { return Eval("bundle ~= nil") == "true"; }));
        Run(R"(
            star = bundle:LoadAsset("star.template.json")
            moon = bundle:LoadAsset("moon.template.json")
            piece = bundle:LoadAsset("piece.template.json")
        )");
    }
};

// An empty pool makes five copies at once: one is handed out active and four stay idle, which
// gives five children in all.
TEST_F(PoolsFromScripts, CopiesAreMadeTakenAndReturnedInOrder) {
    Run(R"(taken = pool:Get(star))");
    EXPECT_EQ(Eval("taken.gameObject.activeSelf"), "true");
    EXPECT_EQ(Eval("taken.gameObject.name"), "Star");
    EXPECT_EQ(Eval("idle('Star')"), "4");
    EXPECT_EQ(Eval("pool.transform.childCount"), "5");  // the taken copy stays under the manager

    // The second call adds its full three to the two already there. A third call for three, with
    // five idle, adds nothing.
    Run(R"(pool:Init(moon, 2) pool:Init(moon, 3))");
    EXPECT_EQ(Eval("idle('Moon')"), "5");  // two plus three
    Run(R"(pool:Init(moon, 3))");
    EXPECT_EQ(Eval("idle('Moon')"), "5");

    // Under a fresh key: A then B come back A first; an idle object is not added twice.
    Run(R"(
        a = pool:Get(star) b = pool:Get(star)
        pool:BackToPool("Piece", a) pool:BackToPool("Piece", b) pool:BackToPool("Piece", a)
    )");
    EXPECT_EQ(Eval("idle('Piece')"), "2");
    // Returning an object renames it to the key and switches it off, so a former Star is now
    // listed as Piece.
    EXPECT_EQ(Eval("a.gameObject.name .. tostring(a.gameObject.activeSelf)"), "Piecefalse");
    // The pool hands out the longest waiting object first. The two returned ones are used up by p1
    // and p2, so p3 triggers five new copies, of which four stay idle.
    Run(R"(p1 = pool:Get(piece) p2 = pool:Get(piece) p3 = pool:Get(piece))");
    EXPECT_EQ(Eval("p1 == a and p2 == b"), "true");
    EXPECT_EQ(Eval("p3 ~= a and p3 ~= b"), "true");  // none idle: five new copies
    EXPECT_EQ(Eval("idle('Piece')"), "4");
}

// Without a key the component's type name is used. The template gave a Transform, so the copy goes
// back under "Transform" and not under "Star", and a later Get(star) would not look for it there.
TEST_F(PoolsFromScripts, OneArgumentReturnsAreKeyedByTheComponentsType) {
    Run(R"(
        t = pool:Get(star)
        pool:BackToPool(t)
    )");
    EXPECT_EQ(Eval("t.gameObject.activeSelf"), "false");
    EXPECT_EQ(Eval("t.gameObject.name"), "Transform");
    EXPECT_EQ(Eval("idle('Transform')"), "1");
    // Returning an object that is already idle changes nothing; a second entry could hand the same
    // object to two callers.
    Run("pool:BackToPool(t)");
    EXPECT_EQ(Eval("idle('Transform')"), "1");
}

// --- audio --------------------------------------------------------------------------

class AudioFromScripts : public ManagersFromScripts {
protected:
    void SetUp() override {
        ManagersFromScripts::SetUp();
        // The click lasts 0.1 seconds and the song a full second, so a test can let one run out
        // while the other is still playing.
        engine::test::WriteFile(package / "Resources" / "Sounds" / "click.wav", LevelWav(0.1, 8192));
        engine::test::WriteFile(package / "Resources" / "Sounds" / "song.wav", LevelWav(1.0, 4096));
        // Counts the audio manager's child objects by the start of their name; each effect and
        // each music track has an object of its own there.
        Run(R"(
            audio = AudioManager.Instance
            children = function(prefix)
                local n, t = 0, audio.transform
                for i = 0, t.childCount - 1 do
                    if t:GetChild(i).gameObject.name:sub(1, #prefix) == prefix then n = n + 1 end
                end
                return n
            end
        )");
    }
    void TearDown() override {
        // The listener's volume is static and outlives the managers, so a test that changed it
        // would affect the next one.
        engine::AudioListener::volume = 1.0f;
        ManagersFromScripts::TearDown();
    }
};

TEST_F(AudioFromScripts, SilenceSkipsEffectsButNotMusic) {
    Run(R"(
        audio.volume = 0
        audio:PlaySoundEffect("Sounds/click", 1.0, 0.0, false)
        guid = audio:PlayMusic("Sounds/song", 1.0, true, false, false)
    )");
    // The one child is the music track. At zero volume the effect is dropped before an object is
    // made for it, while the music starts silently so that it can be heard once the volume
    // returns.
    EXPECT_EQ(Eval("audio.transform.childCount"), "1");
    EXPECT_EQ(Eval("children('Music_' .. guid)"), "1");
    EXPECT_EQ(Eval("audio.volume"), "0");
    Run(R"(audio.volume = 1 audio:PlaySoundEffect("Sounds/click", 1.0, 0.0, false))");
    EXPECT_EQ(Eval("children('Sounds/click')"), "1");
}

TEST_F(AudioFromScripts, MusicByPathKeepsItsGuidAndAnEndedTrackGoes) {
    // The second call names a path that is already playing. It returns the same guid and leaves
    // the running track alone, so its volume of 1.0 and its loop setting are not applied.
    Run(R"(
        g1 = audio:PlayMusic("Sounds/song", 0.5, true, false, false)
        g2 = audio:PlayMusic("Sounds/song", 1.0, false, false, false)
        once = audio:PlayMusic("Sounds/click", 1.0, false, false, false)
    )");
    EXPECT_EQ(Eval("g1 == g2"), "true");
    // Checks the usual guid form: five groups of hexadecimal digits joined by hyphens, 36
    // characters, in lower case.
    EXPECT_EQ(Eval("g1:match('^%x+%-%x+%-%x+%-%x+%-%x+$') ~= nil and #g1 == 36 and g1 == g1:lower()"), "true");
    EXPECT_EQ(Eval("audio:GetMusicByGUID(g1) == audio:GetMusicByPath('Sounds/song')"), "true");
    EXPECT_EQ(Eval("audio:GetMusicByGUID(g1).loop"), "true");  // playing: left as it was
    // Ten frames of 0.02 seconds move the song to about 0.2 seconds, so that a restart can be told
    // from a track that simply went on.
    world.RunFrames(10, 0.02f);
    Run(R"(track = audio:GetMusicByGUID(g1) played = track.time track:Stop()
           again = audio:PlayMusic("Sounds/song", 1.0, false, false, false))");
    // Once stopped, the same track is started again from the beginning under its old guid, and
    // this time the new loop setting is taken.
    EXPECT_EQ(Eval("again == g1 and track.isPlaying and not track.loop"), "true");
    EXPECT_EQ(Eval("track.time < played"), "true");
    // The volume stays at the 0.5 of the first call even though the restart asked for 1.0.
    EXPECT_EQ(Eval("track.volume"), "0.5");
    // The 0.1 s click ends and is gone one fixed step later.
    world.RunFrames(6, 0.02f);
    EXPECT_EQ(Eval("audio:GetMusicByGUID(once)"), "nil");
    Run(R"(audio:StopMusicByPath("Sounds/song"))");
    EXPECT_EQ(Eval("audio:GetMusicByGUID(g1)"), "nil");
}

TEST_F(AudioFromScripts, BackgroundMusicContinuesOnlyTheSameClipObject) {
    engine::test::WriteFile(package / "bgm.wav", LevelWav(1.0, 2048));
    Run(R"(
        audio.loadPath = AudioManager.LoadPath.StreamingAssets
        audio:PlayBgMusic("bgm.wav", true, false)
    )");
    // The clip is read from a file, so playback begins in a later frame and the script has to wait
    // for it.
    ASSERT_TRUE(Step([&] { return Eval("audio.BgmAudioSource.isPlaying") == "true"; }));
    world.RunFrames(10, 0.02f);
    // Handing over the clip that is already playing keeps its position, while the loop setting is
    // still applied.
    Run(R"(
        bgm = audio.BgmAudioSource
        clip = bgm.clip
        before = bgm.time
        audio:PlayBgMusic(clip, true)
        kept = bgm.time == before and bgm.loop
    )");
    EXPECT_EQ(Eval("kept"), "true");
    // Shows that the position had really moved; at zero, a restart would look the same as a
    // continuation.
    EXPECT_EQ(Eval("before > 0"), "true");
    Run(R"(audio:PlayBgMusic("bgm.wav", true, false))");  // a new clip object from the file
    // Loading the path again gives a different clip object, and equal content does not count as
    // the same clip. The music therefore starts over, which the smaller time confirms.
    ASSERT_TRUE(Step([&] { return Eval("bgm.clip ~= clip") == "true"; }));
    EXPECT_EQ(Eval("bgm.time < before"), "true");
    Run("audio.bgMusicVolume = 0.25");
    EXPECT_EQ(Eval("bgm.volume"), "0.25");
}

TEST_F(AudioFromScripts, StopsTakeTheFirstEffectAndStopAllKeepsTheBackgroundWhenAsked) {
    // Two identical effects are playing, and the stop names the sound without its folder. One call
    // ends one of them, so one child is left.
    Run(R"(
        audio:PlayBgMusic("Sounds/song", false, false)
        audio:PlaySoundEffect("Sounds/click", 1.0, 0.0, false)
        audio:PlaySoundEffect("Sounds/click", 1.0, 0.0, false)
        audio:StopSoundEffect("click")
    )");
    // The frame runs before the children are counted, so objects whose removal waits for the end
    // of a frame are gone by then.
    world.RunFrames(1);
    EXPECT_EQ(Eval("children('Sounds/click')"), "1");
    Run(R"(
        audio:PlaySoundEffect("Sounds/click", 1.0, 0.5, false)
        loop = audio:PlayMusic("Sounds/song", 1.0, true, false, false)
        audio:StopAll(false)
    )");
    world.RunFrames(1);
    // No children are left while the background music still plays, so its source is not one of the
    // child objects that effects and tracks get.
    EXPECT_EQ(Eval("audio.transform.childCount"), "0");
    EXPECT_EQ(Eval("audio:GetMusicByGUID(loop)"), "nil");
    EXPECT_EQ(Eval("audio.BgmAudioSource.isPlaying"), "true");
    Run("audio:StopAll(true)");
    EXPECT_EQ(Eval("audio.BgmAudioSource.isPlaying"), "false");
}

TEST_F(AudioFromScripts, FromFilesThePersistentCopyPlays) {
    // The two copies differ in length, 0.5 against 0.75 seconds, so the clip's length tells which
    // file was played.
    engine::test::WriteFile(package / "snd" / "s.wav", LevelWav(0.5, 1024));
    engine::test::WriteFile(persistent / "snd" / "s.wav", LevelWav(0.75, 1024));
    Run(R"(
        audio.loadPath = AudioManager.LoadPath.StreamingAssets
        audio:PlayMusic("snd/s.wav", 1.0, true, false, false)
    )");
    ASSERT_TRUE(Step([&] { return Eval("audio:GetMusicByPath('snd/s.wav') ~= nil") == "true"; }));
    EXPECT_EQ(Eval("audio:GetMusicByPath('snd/s.wav').clip.length"), "0.75");
    Run(R"(audio:PlaySoundEffect("snd/none.wav", 1.0, 0.0, false))");
    // A missing effect file raises no script error; it shows up as a log line once the load has
    // failed.
    ASSERT_TRUE(Step([&] { return log.Contains("Sound not found: "); }));
}

}  // namespace

namespace {

using ManagersSurface = ManagersFromScripts;

// Checks the names, defaults, access rights and error texts that scripts rely on, in one Lua run.
// Each check that fails adds its name to a list, so a single run reports all the differences and
// not just the first.
TEST_F(ManagersSurface, NamesAccessAndErrorsAreAsScriptsExpectThem) {
    world.Spawn("Pools").AddComponent<PoolManager>();
    // The fails helper returns whether the call raised an error and the error's text. The error
    // checks put that text into their own name, so a mismatch prints what was really raised. Those
    // searches are plain ones, because the dots in the names would otherwise act as pattern
    // characters.
    Run(R"(
        function fails(f) local ok, err = pcall(f) return not ok, tostring(err) end
        checks = {}
        function check(name, ok) if not ok then table.insert(checks, name) end end
        local abm, res, audio = LuaFramework.AssetBundleManager.Instance, ResManager.Instance, AudioManager.Instance
        check("abm module", AssetBundleManager == nil and LuaFramework.ResManager == nil)
        check("inited", LuaFramework.AssetBundleManager.IsInited() and ResManager.IsInited())
        check("same handles", abm == LuaFramework.AssetBundleManager.Instance and res == ResManager.Instance
                              and audio == AudioManager.Instance)
        check("abm Instance read-only", fails(function() LuaFramework.AssetBundleManager.Instance = nil end))
        check("res Instance read-only", fails(function() ResManager.Instance = nil end))
        check("audio Instance read-only", fails(function() AudioManager.Instance = nil end))
        for _, root in ipairs({"streamingAssetPath", "persistentDataPath", "temporaryCachePath"}) do
            check(root .. " readable", type(ResManager[root]) == "string")
            check(root .. " read-only", fails(function() ResManager[root] = "x" end))
        end
        for _, field in ipairs({"searchPath", "disposeAssetsOnSceneLoad", "priorityLoadEncrypted", "maxLoadingCount", "debug"}) do
            local before = res[field]
            check("res." .. field .. " writable", not fails(function() res[field] = before end))
        end
        check("res defaults", res.searchPath == "" and res.disposeAssetsOnSceneLoad == true and
                              res.priorityLoadEncrypted == false and res.maxLoadingCount == 5 and res.debug == true)
        check("abm defaults", abm.disposeAssetsOnSceneLoad == false and abm.maxLoadingCount == 5 and abm.debug == true)
        check("enum read-only", fails(function() ResManager.AssetType.Sprite = 5 end) and ResManager.AssetType.Sprite == 0)
        check("enum read-only 2", fails(function() ResManager.AssetPath.Resources = 0 end))
        local byNumber = ResManager.Asset.New("n.png", 2, 3, true)
        check("integers as enums", byNumber.type == ResManager.AssetType.Sprites and
                                   byNumber.path == ResManager.AssetPath.TemporaryCache and byNumber.pathName == "TemporaryCache")
        byNumber.type = 3
        check("integer assigned", byNumber.type == ResManager.AssetType.AudioClip)
        local a = ResManager.Asset.New()
        check("pathName read-only", fails(function() a.pathName = "x" end))
        check("Asset defaults", a.meshType == 0 and a.url == "" and a.sprite == nil and a.texture == nil)
        check("bgm read-only", fails(function() audio.BgmAudioSource = nil end))
        check("audio fields", audio.loadPath == AudioManager.LoadPath.Resources and audio.searchPath == "")
        audio.searchPath = "app07/"
        audio.loadPath = AudioManager.LoadPath.StreamingAssets
        check("audio fields written", audio.searchPath == "app07/" and audio.loadPath == 1)
        check("bg channel loops", audio.BgmAudioSource.loop == true and audio.BgmAudioSource.playOnAwake == false)
        check("names", audio.gameObject.name == "[AudioManager]" and res.gameObject.name == "[ResManager]" and
                       abm.gameObject.name == "[AssetBundleManager]")
        local pool = PoolManager.Instance
        PoolManager.Instance = pool
        check("pool Instance writable", PoolManager.Instance == pool)
        local _, err = fails(function() res:LoadAsset("not an asset") end)
        check("method error " .. err, err:find("invalid arguments to method: ResManager.LoadAsset", 1, true) ~= nil)
        _, err = fails(function() ResManager.Asset.New(1, 2) end)
        check("ctor error " .. err, err:find("invalid arguments to ctor method: ResManager.Asset.New", 1, true) ~= nil)
        _, err = fails(function() abm:DisposeAsset() end)
        check("abm error " .. err,
              err:find("invalid arguments to method: LuaFramework.AssetBundleManager.DisposeAsset", 1, true) ~= nil)
    )");
    // An empty list is an empty string; otherwise the message shows the failed names separated by
    // semicolons.
    EXPECT_EQ(Eval("table.concat(checks, '; ')"), "");
}

}  // namespace

namespace {

// These calls bypass the registry: each one reads the file anew and gives the caller an object of
// its own, which no later lookup by url will find. A failure reports the full address that was
// tried and not a record.
TEST_F(ResourcesFromScripts, UncachedLoadsHandOutNewObjectsAndTheirAddressOnFailure) {
    Write(package / "u.png", Png(6, 2, engine::Color32(255, 0, 0, 255)));
    Run(R"(
        res:LoadTexture2DFromStreamingAsset("u.png", function(t) got.t1 = t end, false, true,
                                            function(address) failed.t1 = address end, false)
        res:LoadTexture2DFromStreamingAsset("u.png", function(t) got.t2 = t end, false, true,
                                            function(address) failed.t2 = address end, false)
        res:LoadSpriteFromStreamingAsset("u.png", function(s) got.s = s end, Vector2.New(0, 1), false,
                                         function(address) failed.s = address end, false, 0)
        res:LoadTexture2DFromStreamingAsset("none.png", function(t) got.none = t end, false, true,
                                            function(address) failed.none = address end, false)
    )");
    // Waits for all four requests together, since they may be answered in any order.
    ASSERT_TRUE(StepUntil("got.t1 ~= nil and got.t2 ~= nil and got.s ~= nil and failed.none ~= nil"));
    EXPECT_EQ(Eval("got.t1 ~= got.t2 and got.t1.width == 6"), "true");
    EXPECT_EQ(Eval("res:GetAsset('u.png', P.StreamingAssets)"), "nil");  // not registered
    // The pivot is passed as a fraction and read back in pixels: 0 of the width 6 is 0, and 1 of
    // the height 2 is 2.
    EXPECT_EQ(Eval("got.s.rect.width .. ',' .. got.s.pivot.x .. ',' .. got.s.pivot.y"), "6,0,2");
    EXPECT_EQ(Eval("failed.none"), ResManager::streamingAssetPath() + "none.png");
    EXPECT_TRUE(log.Contains("ResManager>>>>> LoadTexture2DFromStreamingAsset Fail:" + ResManager::streamingAssetPath() +
                             "none.png"));
}

}  // namespace
