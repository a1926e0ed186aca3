/*
 * Exercises AssetBundleManager on real files: every fixture test first packs a small source tree
 * into a temporary package folder and points the streaming assets path at it. A request goes from
 * its url to the folder's manifest, then to the dependencies listed there, then to the bundle
 * itself, and last to the waiting callbacks. Unfinished loads move on as the test world runs
 * frames, so tests call Load and then RunUntil, and read the outcome from a Reply. The manager is
 * a singleton that keeps bundles and manifests between requests, so the order of loads and
 * disposals within a test matters.
 */
#include "resources/AssetBundleManager.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/bundle/AssetBundleWriter.h"
#include "engine/bundle/TextAsset.h"
#include "engine/core/SceneObject.h"
#include "engine/log/LogSinks.h"
#include "engine/platform/Application.h"
#include "engine/scene/SceneManager.h"
#include "resources/BundleManifest.h"
#include "tests/support/TempDir.h"
#include "tests/support/World.h"

namespace {

namespace fs = std::filesystem;
using LuaFramework::AssetBundleManager;
using BundlePtr = AssetBundleManager::BundlePtr;

// What one LoadAsset call saw, and when.
struct Reply {
    // Stays null until the success callback delivers a bundle.
    BundlePtr bundle;
    bool failed = false;
    // Stays -1 until a callback has run, so `order >= 0` means answered, whether by success or by
    // failure. The number comes from the fixture's counter, which makes replies of one test
    // comparable.
    int order = -1;
};

class AssetBundleManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        package = world.DataFolder() / "package";
        // Set before anything asks for the manager, so its first load already looks in this test's
        // package.
        engine::Application::SetStreamingAssetsPath(package.string());
        const fs::path src = world.DataFolder() / "src";
        // A source folder whose name ends in .bndl becomes one bundle, and its files become the
        // assets. A depends.txt inside names other bundles of the same parent folder, one per
        // line.
        Source(src / "mainapp" / "mainapp_comm.bndl", {{"hello.txt", "hello"}});
        Source(src / "mainapp" / "comm.bndl", {{"shared.txt", "shared"}});
        Source(src / "mainapp" / "mainapp_launchpage_assets.bndl",
               {{"depends.txt", "comm.bndl\nmainapp_comm.bndl\n"}, {"Launch.txt", "launch"}});
        // A chain: the game needs comm and pieces, and pieces needs more. The game's own list does
        // not mention more, so the packer has to follow the chain to find it.
        Source(src / "app07" / "app07_game.bndl", {{"depends.txt", "comm.bndl\napp07_pieces.bndl"}, {"game.txt", "g"}});
        Source(src / "app07" / "app07_pieces.bndl", {{"depends.txt", "app07_more.bndl"}, {"pieces.txt", "p"}});
        Source(src / "app07" / "app07_more.bndl", {{"more.txt", "m"}});
        Source(src / "app07" / "comm.bndl", {{"own.txt", "a sub app's own comm"}});
        // Two bundles that depend on each other, for the packer and the loader to get through
        // without looping.
        Source(src / "cyc" / "a.bndl", {{"depends.txt", "b.bndl"}, {"a.txt", "a"}});
        Source(src / "cyc" / "b.bndl", {{"depends.txt", "a.bndl"}, {"b.txt", "b"}});
        Source(src / "x.bndl", {{"x.txt", "x"}});
        // Six bundles, one more than the five loads that may run at once. m0 needs d0 and e0, m1
        // needs d1 and e1, and so on, so no load is shortened by what another has already loaded.
        for (int i = 0; i < 6; ++i) {
            const std::string n = std::to_string(i);
            Source(src / "many" / ("m" + n + ".bndl"), {{"depends.txt", "d" + n + ".bndl\ne" + n + ".bndl"}});
            Source(src / "many" / ("d" + n + ".bndl"), {{"d.txt", "d"}});
            Source(src / "many" / ("e" + n + ".bndl"), {{"e.txt", "e"}});
        }
        std::string error;
        // A fatal failure in SetUp keeps the test body from running, so no test works on a
        // half-packed folder.
        ASSERT_TRUE(PackBundles(src, package, error)) << error;
    }

    static void Source(const fs::path& dir, std::vector<std::pair<std::string, std::string>> files) {
        for (const auto& [name, text] : files) engine::test::WriteFile(dir / name, text);
    }

    // Steps frames until `done` or `frames` have run; how many ran.
    int RunUntil(const std::function<bool()>& done, int frames = 100) {
        // The condition is checked before each frame, so a request that is already answered costs
        // 0 frames. A result equal to `frames` can mean a timeout or success on the very last
        // frame, so callers still check the reply itself.
        int ran = 0;
        while (!done() && ran < frames) {
            world.RunFrames(1);
            ++ran;
        }
        return ran;
    }
    void Load(const std::string& url, Reply& reply) {
        // Both callbacks hold `reply` by reference, so it must outlive the request. A request
        // answered at once runs its callback before this call returns.
        abm().LoadAsset(
            url,
            [this, &reply](const BundlePtr& b) {
                reply.bundle = b;
                reply.order = counter++;
            },
            [this, &reply] {
                reply.failed = true;
                reply.order = counter++;
            });
    }
    // Asks for the instance on each use and keeps no reference, because one test destroys the
    // manager and then needs a new one.
    AssetBundleManager& abm() { return AssetBundleManager::Instance(); }

    engine::test::World world;
    fs::path package;
    // Numbers the answers in the order in which they come, starting at 0.
    int counter = 0;
};

TEST(BundleAddressing, ManifestUrlsFollowTheFolder) {
    // A manifest has the name of the last folder and lies inside it: a/b/c.bndl is in a/b, so its
    // manifest is a/b/b. Doubled slashes count as one. A url without a folder, even with a leading
    // slash, belongs to the package root, whose manifest is StreamingAssets.
    const std::pair<const char*, const char*> cases[] = {
        {"mainapp/x.bndl", "mainapp/mainapp"},
        {"a/b/c.bndl", "a/b/b"},
        {"a//b/c.bndl", "a/b/b"},
        {"x.bndl", "StreamingAssets"},
        {"/x.bndl", "StreamingAssets"},
        {"mainapp//x.bndl", "mainapp/mainapp"},
    };
    for (const auto& [url, manifest] : cases) EXPECT_EQ(AssetBundleManager::GetManifestUrlByBundleUrl(url), manifest) << url;
}

TEST_F(AssetBundleManagerTest, PacksBundlesAndCompleteDependencyLists) {
    EXPECT_TRUE(fs::is_regular_file(package / "mainapp" / "mainapp"));
    EXPECT_TRUE(fs::is_regular_file(package / "StreamingAssets"));
    EXPECT_TRUE(fs::is_regular_file(package / "app07" / "app07_game.bndl"));
    // No frame runs before the next line reads the list, so the manifest has to be loaded by the
    // time this call returns.
    abm().LoadAssetBundleManifest("app07/app07");
    // The direct dependencies come first in the order of depends.txt, followed by what they need
    // in turn: comm, pieces, then more through pieces.
    EXPECT_EQ(abm().GetDependBundles("app07/app07_game.bndl"),
              (std::vector<std::string>{"app07/comm.bndl", "app07/app07_pieces.bndl", "app07/app07_more.bndl"}));
    abm().LoadAssetBundleManifest("cyc/cyc");
    // Following a to b leads back to a, which must not appear in its own list.
    EXPECT_EQ(abm().GetDependBundles("cyc/a.bndl"), (std::vector<std::string>{"cyc/b.bndl"}));

    std::string error;
    const fs::path bad = world.DataFolder() / "bad";
    // The name matches no bundle in folder f, so the pack has to fail and name the missing
    // dependency.
    Source(bad / "f" / "a.bndl", {{"depends.txt", "nowhere.bndl"}});
    EXPECT_FALSE(PackBundles(bad, world.DataFolder() / "badout", error));
    EXPECT_NE(error.find("depends on nowhere.bndl"), std::string::npos) << error;

    // Names are lower-cased on the way out: two sources that would become
    // one bundle fail the pack rather than one silently replacing the other.
    const fs::path twice = world.DataFolder() / "twice";
    // Together with the next source this gives f/Pic.bndl and F/pic.bndl, which both become
    // f/pic.bndl in lower case.
    Source(twice / "f" / "Pic.bndl", {{"a.txt", "a"}});
    Source(twice / "F" / "pic.bndl", {{"b.txt", "b"}});
    EXPECT_FALSE(PackBundles(twice, world.DataFolder() / "twiceout", error));
    EXPECT_NE(error.find("f/pic.bndl"), std::string::npos) << error;
    EXPECT_NE(error.find("twice"), std::string::npos) << error;

    // A depends.txt that is no plain file fails the pack instead of hanging it.
    const fs::path fifo = world.DataFolder() / "fifo";
    fs::create_directories(fifo / "a.bndl");
    // Opening a named pipe for reading normally blocks until something writes to it, so the packer
    // must check the kind of file before it opens it.
    ASSERT_EQ(::mkfifo((fifo / "a.bndl" / "depends.txt").c_str(), 0600), 0);
    EXPECT_FALSE(PackBundles(fifo, world.DataFolder() / "fifoout", error));
    EXPECT_NE(error.find("depends.txt: not a regular file"), std::string::npos) << error;
}

TEST_F(AssetBundleManagerTest, LoadsDependenciesFirstAndKeepsEverything) {
    engine::MemorySink log;
    EXPECT_TRUE(abm().GetDependBundles("mainapp/mainapp_launchpage_assets.bndl").empty());  // manifest not loaded
    Reply reply;
    // The mixed case is deliberate: the checks below find the bundle, its dependencies and the log
    // lines under lower-case urls.
    Load("MainApp/MainApp_LaunchPage_Assets.bndl", reply);
    RunUntil([&] { return reply.order >= 0; });
    ASSERT_TRUE(reply.bundle);
    EXPECT_TRUE(reply.bundle->Contains("Launch.txt"));
    EXPECT_EQ(abm().LoadedUrls(), (std::vector<std::string>{"mainapp/comm.bndl", "mainapp/mainapp_comm.bndl",
                                                            "mainapp/mainapp_launchpage_assets.bndl"}));
    EXPECT_EQ(abm().GetAssetBundle("mainapp/mainapp_launchpage_assets.bndl"), reply.bundle);
    EXPECT_EQ(abm().GetDependBundles("mainapp/mainapp_launchpage_assets.bndl"),
              (std::vector<std::string>{"mainapp/comm.bndl", "mainapp/mainapp_comm.bndl"}));
    // Each line must occur somewhere in the log; their order is not checked. The running count
    // goes up to 1 for the request and back to 0 at its end.
    for (const char* line : {"AssetBundleManager>>>>> Load CurrentCount :1", "AssetBundleManager>>>>> 加载Manifest成功 :mainapp/mainapp",
                             "AssetBundleManager>>> 加载依赖:mainapp/comm.bndl", "AssetBundleManager>>> 加载依赖成功:mainapp/comm.bndl",
                             "AssetBundleManager>>> 加载成功:mainapp/mainapp_launchpage_assets.bndl",
                             "AssetBundleManager>>>>> Load CurrentCount :0"}) {
        EXPECT_TRUE(log.Contains(line)) << line;
    }
    // Loaded: answered at once, mixed case or not.
    Reply again;
    // No frame is run before the reply is read, so the callback must have been called inside
    // LoadAsset.
    Load("mainapp/MAINAPP_launchpage_assets.bndl", again);
    EXPECT_EQ(again.bundle, reply.bundle);
    EXPECT_EQ(abm().GetAssetBundle("MAINAPP/mainapp_comm.bndl"), abm().GetAssetBundle("mainapp/mainapp_comm.bndl"));
}

TEST_F(AssetBundleManagerTest, RequestsForOneUrlAreAnsweredLastFirstWithOneLoad) {
    engine::MemorySink log;
    Reply first, second, third;
    Load("app07/app07_game.bndl", first);
    // One frame gets the first load under way but not finished. The next two requests therefore
    // join it instead of finding a loaded bundle.
    world.RunFrames(1);  // now loading its dependencies
    EXPECT_FALSE(first.bundle);
    Load("App07/app07_game.bndl", second);
    Load("app07/app07_game.bndl", third);
    // Counts requests that wait for an answer, not loads: three callers share the one load.
    EXPECT_EQ(abm().WaitingCount(), 3u);
    // Waiting for the first request is enough, since it is answered last: the third gets order 0,
    // the second 1 and the first 2.
    RunUntil([&] { return first.order >= 0; });
    ASSERT_TRUE(first.bundle);
    EXPECT_EQ(second.bundle, first.bundle);
    EXPECT_EQ(third.order, 0);
    EXPECT_EQ(second.order, 1);
    EXPECT_EQ(first.order, 2);
    // One success line for three answers shows that the file was loaded once.
    EXPECT_EQ(log.CountContaining("加载成功:app07/app07_game.bndl"), 1u);
    EXPECT_EQ(abm().WaitingCount(), 0u);
}

TEST_F(AssetBundleManagerTest, AFolderlessUrlUsesThePackageRootManifest) {
    Reply reply;
    Load("x.bndl", reply);
    RunUntil([&] { return reply.order >= 0; });
    ASSERT_TRUE(reply.bundle);
    // The root manifest is kept under its capitals, unlike bundle urls, which are lower-cased.
    EXPECT_TRUE(abm().HasManifest("StreamingAssets"));
}

TEST_F(AssetBundleManagerTest, AFolderlessBundlesDependenciesAreFolderlessUrls) {
    const fs::path src = world.DataFolder() / "rootsrc";
    Source(src / "top.bndl", {{"depends.txt", "base.bndl"}, {"top.txt", "t"}});
    Source(src / "base.bndl", {{"base.txt", "b"}});
    std::string error;
    // This second tree goes into the same package folder. It has to be packed before the first
    // request, because a manifest once loaded is kept and not read again.
    ASSERT_TRUE(PackBundles(src, package, error)) << error;
    Reply top;
    Load("top.bndl", top);
    RunUntil([&] { return top.order >= 0; });
    ASSERT_TRUE(top.bundle);
    // With no folder to put in front, the dependency is listed as plain base.bndl, the same url a
    // caller would use for it.
    EXPECT_EQ(abm().GetDependBundles("top.bndl"), (std::vector<std::string>{"base.bndl"}));
    const BundlePtr base = abm().GetAssetBundle("base.bndl");
    ASSERT_TRUE(base);
    // Asked for by its own url, the dependency is the copy already loaded.
    Reply again;
    // Answered without running a frame, which shows that the url leads to the copy loaded for
    // top.bndl.
    Load("base.bndl", again);
    EXPECT_EQ(again.bundle, base);
    EXPECT_EQ(abm().LoadedUrls(), (std::vector<std::string>{"base.bndl", "top.bndl"}));
}

TEST_F(AssetBundleManagerTest, TheLoadLimitHoldsASixthRequestUntilOneEnds) {
    // Given its full size at the start: the callbacks hold references to the elements, and growing
    // the vector could move them.
    std::vector<Reply> replies(6);
    for (int i = 0; i < 6; ++i) Load("many/m" + std::to_string(i) + ".bndl", replies[i]);
    // Five requests take up the slots at once. The sixth is held back and not yet counted as
    // waiting, so both numbers are 5.
    EXPECT_EQ(abm().CurrentCount(), 5);
    EXPECT_EQ(abm().WaitingCount(), 5u);
    int most = 0;
    // RunUntil calls this before each frame and once after the last, so `most` samples the running
    // count between frames.
    RunUntil([&] {
        most = std::max(most, abm().CurrentCount());
        if (replies[5].order < 0 && abm().WaitingCount() == 6u) {
            // The sixth only joins once one of the five has been answered.
            EXPECT_GE(counter, 1);
        }
        return std::all_of(replies.begin(), replies.end(), [](const Reply& r) { return r.order >= 0; });
    });
    EXPECT_EQ(most, 5);
    for (const auto& r : replies) EXPECT_TRUE(r.bundle);
    // The counter starts at 0, so 5 means that the held-back request was answered last of the six.
    EXPECT_EQ(replies[5].order, 5);
    EXPECT_EQ(abm().CurrentCount(), 0);
}

TEST_F(AssetBundleManagerTest, CommBndlOfTheMainAppStandsInForEveryFolder) {
    Reply comm, game;
    // Loaded first on purpose: with the main app's comm.bndl already in memory, the game's
    // dependency app07/comm.bndl is not loaded in addition.
    Load("mainapp/comm.bndl", comm);
    RunUntil([&] { return comm.order >= 0; });
    Load("app07/app07_game.bndl", game);
    RunUntil([&] { return game.order >= 0; });
    ASSERT_TRUE(game.bundle);
    // The file exists in the package, so a null here means that it was passed over, not that it
    // failed.
    EXPECT_EQ(abm().GetAssetBundle("app07/comm.bndl"), nullptr);
    EXPECT_NE(abm().GetAssetBundle("app07/app07_more.bndl"), nullptr);
}

TEST_F(AssetBundleManagerTest, DisposeAllKeepsTheExcludedUrls) {
    Reply launch;
    Load("mainapp/mainapp_launchpage_assets.bndl", launch);
    RunUntil([&] { return launch.order >= 0; });
    // Kept across the disposal to show that holding the pointer does not keep the bundle loaded.
    const BundlePtr comm = abm().GetAssetBundle("mainapp/comm.bndl");
    const auto shared = comm->LoadAsset<engine::TextAsset>("shared.txt");
    ASSERT_TRUE(shared);
    // The exclusion applies to exactly the urls listed. The launch bundle goes although it depends
    // on the one that stays, and comm goes although it was loaded as a dependency.
    abm().DisposeAll({"mainapp/mainapp_comm.bndl"});
    EXPECT_EQ(abm().LoadedUrls(), (std::vector<std::string>{"mainapp/mainapp_comm.bndl"}));
    EXPECT_FALSE(comm->IsLoaded());
    EXPECT_FALSE(shared->IsAlive());  // unloaded with what was loaded from it
    EXPECT_TRUE(abm().GetAssetBundle("mainapp/mainapp_comm.bndl")->IsLoaded());
    EXPECT_TRUE(abm().HasManifest("mainapp/mainapp"));  // manifests stay
    abm().DisposeAll();
    EXPECT_TRUE(abm().LoadedUrls().empty());
}

TEST_F(AssetBundleManagerTest, DisposeAssetUnloadsOneBundleAndLeavesItsDependencies) {
    engine::MemorySink log;
    Reply launch;
    Load("mainapp/mainapp_launchpage_assets.bndl", launch);
    RunUntil([&] { return launch.order >= 0; });
    // Loaded before the disposal, so that the test can see it die with its bundle.
    const auto text = launch.bundle->LoadAsset<engine::TextAsset>("Launch.txt");
    abm().DisposeAsset("MainApp/mainapp_launchpage_assets.bndl");
    EXPECT_TRUE(log.Contains("AssetBundleManager>>> Dispose:mainapp/mainapp_launchpage_assets.bndl"));
    EXPECT_FALSE(text->IsAlive());
    // The two that remain are the dependencies, comm and mainapp_comm.
    EXPECT_EQ(abm().LoadedUrls().size(), 2u);
    // A url that was never loaded is ignored and leaves the others as they are.
    abm().DisposeAsset("never/loaded.bndl");
    EXPECT_EQ(abm().LoadedUrls().size(), 2u);
}

TEST_F(AssetBundleManagerTest, AMissingBundleFailsAndALaterRequestLoadsAgain) {
    engine::MemorySink log;
    Reply missing;
    Load("app07/late.bndl", missing);
    RunUntil([&] { return missing.order >= 0; });
    EXPECT_TRUE(missing.failed);
    EXPECT_TRUE(log.Contains("AssetBundleManager>>> 文件不存在:app07/late.bndl"));
    // The file appears after the failed request. The second request succeeds only if the failure
    // was not remembered. The packed manifest does not list this bundle, so it loads without
    // dependencies.
    fs::copy_file(package / "app07" / "app07_more.bndl", package / "app07" / "late.bndl");
    Reply later;
    Load("app07/late.bndl", later);
    RunUntil([&] { return later.order >= 0; });
    EXPECT_TRUE(later.bundle);
}

TEST_F(AssetBundleManagerTest, ADependencyCycleLoadsEachBundleOnce) {
    Reply a, b;
    Load("cyc/a.bndl", a);
    // Loading a brings in b, whose own list names a again. Following that entry would leave the
    // two waiting on each other, and the request would never be answered.
    RunUntil([&] { return a.order >= 0; });
    ASSERT_TRUE(a.bundle);
    EXPECT_NE(abm().GetAssetBundle("cyc/b.bndl"), nullptr);
    Load("cyc/b.bndl", b);  // already loaded as a dependency: at once
    EXPECT_TRUE(b.bundle);
    EXPECT_EQ(abm().CurrentCount(), 0);
}

TEST_F(AssetBundleManagerTest, BrokenBundlesFailAndBrokenDependenciesAreSkipped) {
    // A truncated bundle, a file that is no bundle, and a broken dependency.
    const auto whole = engine::test::ReadFile(package / "app07" / "app07_more.bndl");
    // Half of a valid bundle starts out right and then breaks off, which is a different failure
    // from the plain text written next.
    engine::test::WriteFile(package / "app07" / "app07_pieces.bndl", whole.substr(0, whole.size() / 2));
    engine::test::WriteFile(package / "cyc" / "a.bndl", "not a bundle");
    for (const char* url : {"app07/app07_pieces.bndl", "cyc/a.bndl"}) {
        SCOPED_TRACE(url);
        // A new sink for each url, so that the single error expected below belongs to this request
        // alone.
        engine::MemorySink log;
        Reply reply;
        Load(url, reply);
        RunUntil([&] { return reply.order >= 0; });
        EXPECT_TRUE(reply.failed);
        EXPECT_EQ(log.Count(engine::LogKind::Error), 1u);
    }
    engine::MemorySink log;
    Reply game;
    // The broken dependency has already failed once and is tried again here. Its failure is logged
    // but does not fail the game's request.
    Load("app07/app07_game.bndl", game);
    RunUntil([&] { return game.order >= 0; });
    EXPECT_TRUE(game.bundle);  // delivered without the broken one
    EXPECT_TRUE(log.Contains("AssetBundleManager>>> 加载失败:app07/app07_pieces.bndl"));
    // The game's manifest entry lists its complete dependencies, so app07_more is loaded even
    // though app07_pieces, which leads to it, is broken.
    EXPECT_NE(abm().GetAssetBundle("app07/app07_more.bndl"), nullptr);
}

TEST_F(AssetBundleManagerTest, ABundleWhoseManifestIsBrokenLoadsWithoutDependencies) {
    // Overwrites the folder's manifest, which has no extension and the name of its folder.
    engine::test::WriteFile(package / "app07" / "app07", "not a manifest bundle");
    engine::MemorySink log;
    Reply game;
    Load("app07/app07_game.bndl", game);
    RunUntil([&] { return game.order >= 0; });
    EXPECT_TRUE(game.bundle);
    // Without a manifest no dependency is known, so the bundle is loaded alone and the request
    // still succeeds.
    EXPECT_EQ(abm().LoadedUrls(), (std::vector<std::string>{"app07/app07_game.bndl"}));
    EXPECT_FALSE(abm().HasManifest("app07/app07"));
}

TEST_F(AssetBundleManagerTest, ManifestRequestsAnswerWhenLoaded) {
    int calls = 0;
    // A load request like any other: behind the limit it waits its turn.
    abm().maxLoadingCount = 1;
    Reply game;
    Load("app07/app07_game.bndl", game);
    abm().LoadAssetBundleManifest("mainapp/mainapp", [&] { ++calls; });
    EXPECT_EQ(calls, 0);
    RunUntil([&] { return calls > 0; });
    EXPECT_EQ(calls, 1);
    EXPECT_GE(game.order, 0);  // the running load ended first
    abm().LoadAssetBundleManifest("app07/app07", [&] { ++calls; });
    // Whatever the call above did to the count, the checks below start from 1.
    calls = 1;
    EXPECT_TRUE(abm().HasManifest("app07/app07"));
    EXPECT_EQ(abm().GetAssetBundle("app07/app07"), nullptr);  // the manifest bundle is not kept
    abm().LoadAssetBundleManifest("app07/app07", [&] { ++calls; });
    EXPECT_EQ(calls, 2);  // already loaded: at once
    abm().LoadAssetBundleManifest("nowhere/nowhere", [&] { ++calls; });
    // Enough frames for the failed request to end, so that a late callback would show in the
    // count.
    world.RunFrames(5);
    EXPECT_EQ(calls, 2);  // a failed manifest calls nothing
    // The package root's manifest keeps its capitals on disk and in the map.
    abm().LoadAssetBundleManifest("StreamingAssets", [&] { ++calls; });
    RunUntil([&] { return calls > 2; }, 10);
    EXPECT_EQ(calls, 3);
    EXPECT_TRUE(abm().HasManifest("StreamingAssets"));
}

TEST_F(AssetBundleManagerTest, DisposeAllStopsLoadsWithoutCallbacks) {
    Reply reply;
    Load("app07/app07_game.bndl", reply);
    // One frame puts the load between its start and its answer, the state in which it has to be
    // stopped.
    world.RunFrames(1);
    abm().DisposeAll();
    // A load that had survived would finish within these frames and set `order`. Neither the
    // success nor the failure callback may run.
    world.RunFrames(10);
    EXPECT_EQ(reply.order, -1);
    EXPECT_EQ(abm().CurrentCount(), 0);
    EXPECT_EQ(abm().WaitingCount(), 0u);
    EXPECT_TRUE(abm().LoadedUrls().empty());
}

TEST_F(AssetBundleManagerTest, ADisposeAllFromALoadCallbackLeavesTheCountAtZero) {
    bool answered = false;
    abm().LoadAsset("x.bndl", [&](const BundlePtr&) {
        answered = true;
        // Clears the running count while the load that made this callback is still finishing. If
        // that load then took itself off the count as usual, the result would be -1.
        abm().DisposeAll();
    });
    RunUntil([&] { return answered; });
    world.RunFrames(2);
    EXPECT_TRUE(answered);
    EXPECT_EQ(abm().CurrentCount(), 0);
}

TEST_F(AssetBundleManagerTest, AFullSceneLoadDisposesWhenAsked) {
    // A scene has to be in the build list before it can be loaded by name; this one needs no
    // content.
    engine::SceneManager::AddToBuild("Next", [](engine::Scene&) {});
    Reply reply;
    Load("x.bndl", reply);
    RunUntil([&] { return reply.order >= 0; });
    engine::SceneManager::LoadScene("Next");
    // The scene change takes effect with a frame, so each load is followed by one before the
    // bundles are checked.
    world.RunFrames(1);
    EXPECT_EQ(abm().LoadedUrls().size(), 1u);  // off by default
    abm().disposeAssetsOnSceneLoad = true;
    // An additive load keeps the current scene and its content, so the bundles must stay even with
    // the option on.
    engine::SceneManager::LoadScene("Next", engine::LoadSceneMode::Additive);
    world.RunFrames(1);
    EXPECT_EQ(abm().LoadedUrls().size(), 1u);
    engine::SceneManager::LoadScene("Next");
    world.RunFrames(1);
    EXPECT_TRUE(abm().LoadedUrls().empty());
}

TEST_F(AssetBundleManagerTest, ThePersistentCopyWinsAndUrlsStayInsideTheFolders) {
    fs::create_directories(world.PersistentDataFolder());
    // The contents of app07_more under the name x.bndl: finding more.txt in the result shows that
    // the persistent copy was read, since the package's own x.bndl holds x.txt.
    fs::copy_file(package / "app07" / "app07_more.bndl", world.PersistentDataFolder() / "x.bndl");
    Reply reply;
    Load("x.bndl", reply);
    RunUntil([&] { return reply.order >= 0; });
    ASSERT_TRUE(reply.bundle);
    EXPECT_TRUE(reply.bundle->Contains("more.txt"));
    // A valid bundle beside the package folder, exactly where ../outside.bndl would lead. The url
    // is thus refused for leaving the folder, not because the file is missing.
    engine::test::WriteFile(world.DataFolder() / "outside.bndl", engine::test::ReadFile(package / "x.bndl"));
    EXPECT_FALSE(abm().GetFileRealUrl("../outside.bndl"));
}


TEST_F(AssetBundleManagerTest, HostileManifestEntriesNeitherHangNorEscape) {
    // A manifest written by hand, not by the packer.
    std::string many;
    // Builds 3000 names, gone0.bndl to gone2999.bndl, for which no file exists.
    for (int i = 0; i < 3000; ++i) many += std::string(i ? "," : "") + "\"gone" + std::to_string(i) + ".bndl\"";
    // The entry for a.bndl collects the odd cases: itself, an empty name, a path out of the
    // package, a missing file, b.bndl again in capitals, and two entries that name no bundle.
    // self.bndl and b.bndl add the shortest cycles.
    const std::string json = R"({"format":1,"bundles":{)"
                             R"("self.bndl":["self.bndl"],)"
                             R"("a.bndl":["b.bndl","a.bndl","","../../outside.bndl","missing.bndl","B.BNDL","/","."],)"
                             R"("b.bndl":["a.bndl","b.bndl"],)"
                             R"("upper.bndl":["X.BNDL"],)"
                             R"("many.bndl":[)" + many + R"(]}})";
    engine::AssetBundleWriter manifest;
    ASSERT_TRUE(manifest.AddText(std::string(BundleManifest::kManifestAsset), json));
    // Written to h/h because the manifest of folder h has that name.
    ASSERT_TRUE(manifest.WriteToFile(package / "h" / "h"));
    // Any valid bundle serves as content. missing.bndl and the gone names get no file, so they
    // have to fail as dependencies.
    for (const char* name : {"self.bndl", "a.bndl", "b.bndl", "many.bndl", "upper.bndl", "x.bndl"})
        fs::copy_file(package / "x.bndl", package / "h" / name);
    // From folder h, the entry ../../outside.bndl would reach this file. Since it could be loaded,
    // the check of the loaded urls below has something to catch.
    engine::test::WriteFile(world.DataFolder() / "outside.bndl", engine::test::ReadFile(package / "x.bndl"));

    for (const char* url : {"h/self.bndl", "H/A.bndl", "h/many.bndl", "h/b.bndl"}) {
        SCOPED_TRACE(url);
        Reply reply;
        Load(url, reply);
        // Staying under 50 means that the answer came before the limit. With 3000 missing
        // dependencies, spending a frame on each would go far beyond it.
        EXPECT_LT(RunUntil([&] { return reply.order >= 0; }, 50), 50);
        EXPECT_TRUE(reply.bundle);
        EXPECT_EQ(abm().CurrentCount(), 0);
    }
    for (const std::string& url : abm().LoadedUrls()) EXPECT_EQ(url.find("outside"), std::string::npos) << url;
    EXPECT_EQ(abm().GetAssetBundle("h/a.bndl")->IsAlive(), true);

    // A name in capitals is a url like any other: lower-cased, found, and
    // stored where LoadAsset looks for it.
    Reply upper;
    Load("h/upper.bndl", upper);
    RunUntil([&] { return upper.order >= 0; });
    EXPECT_TRUE(upper.bundle);
    // The manifest says X.BNDL; the list gives it in lower case and with its folder in front.
    EXPECT_EQ(abm().GetDependBundles("h/upper.bndl"), (std::vector<std::string>{"h/x.bndl"}));
    EXPECT_NE(abm().GetAssetBundle("h/x.bndl"), nullptr);
    for (const std::string& url : abm().LoadedUrls()) {
        std::string lower = url;
        // The cast to unsigned char is needed because std::tolower is undefined for negative
        // values, which a plain char can hold.
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        EXPECT_EQ(url, lower);
    }
}

TEST_F(AssetBundleManagerTest, CallbacksThatDisposeTheirOwnBundleLeaveTheManagerUsable) {
    std::vector<Reply> replies(3);
    int answered = 0;
    // The lambdas capture a reference to the vector element itself, so they stay valid after the
    // loop step ends.
    for (auto& reply : replies) {
        abm().LoadAsset(
            "app07/app07_game.bndl",
            [&](const BundlePtr& b) {
                reply.bundle = b;
                reply.order = answered++;
                // The first callback already unloads the bundle while two more are waiting to be
                // handed it. All three must still be answered.
                abm().DisposeAsset("app07/app07_game.bndl");
                // Starts a new request while the manager is still handing out answers, so its
                // lists change under it. A null success callback is accepted.
                abm().LoadAsset("x.bndl", nullptr);
            },
            [&] { reply.failed = true; });
    }
    RunUntil([&] { return answered == 3; });
    EXPECT_EQ(answered, 3);
    EXPECT_EQ(abm().GetAssetBundle("app07/app07_game.bndl"), nullptr);
    // Everything a callback started still ends; then a full clear-out from
    // inside a callback of a joined load.
    RunUntil([&] { return abm().GetAssetBundle("x.bndl") != nullptr; });
    abm().DisposeAll();  // so that the load below waits on its dependencies
    int cleared = 0;
    // Both requests join one load. The first callback to run clears everything, including the
    // other request, so `cleared` ends at 1 and not 2.
    for (int i = 0; i < 2; ++i) {
        abm().LoadAsset("app07/app07_game.bndl", [&](const BundlePtr&) {
            ++cleared;
            abm().DisposeAll();
        });
    }
    EXPECT_EQ(abm().WaitingCount(), 2u);
    RunUntil([&] { return cleared > 0; });
    // Extra frames, so that a second answer arriving late would be counted.
    world.RunFrames(3);
    EXPECT_EQ(cleared, 1);  // the second was dropped with the rest
    EXPECT_EQ(abm().CurrentCount(), 0);
    EXPECT_EQ(abm().WaitingCount(), 0u);
    Reply again;
    // A normal request afterwards shows that no count or leftover entry blocks the manager.
    Load("app07/app07_game.bndl", again);
    RunUntil([&] { return again.order >= 0; });
    EXPECT_TRUE(again.bundle);
}

TEST_F(AssetBundleManagerTest, ACallbackThatDestroysTheManagerEndsItsRequests) {
    // Two requests joined on a load that waits for its dependencies.
    int answered = 0;
    for (int i = 0; i < 2; ++i) {
        abm().LoadAsset("app07/app07_game.bndl", [&](const BundlePtr&) {
            ++answered;
            // Destroys the manager while it is delivering this answer. Once the callback returns,
            // the manager must not use its own members or go on to the second request.
            engine::DestroyImmediate(abm().GetSceneObject());
        });
    }
    RunUntil([&] { return answered > 0; });
    world.RunFrames(3);
    EXPECT_EQ(answered, 1);  // the other went with the manager
    // Asked through the static function and before the next use of abm(), because that use creates
    // a new manager.
    EXPECT_FALSE(AssetBundleManager::IsInited());
    Reply reply;
    Load("x.bndl", reply);  // a new manager
    RunUntil([&] { return reply.order >= 0; });
    EXPECT_TRUE(reply.bundle);
}

}  // namespace
