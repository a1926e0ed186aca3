/*
 * Runs three layers of the downloader against a local HTTP server whose faults are set per path: a
 * fetch kept in memory, a component that writes one asset to disk, and a queue that spawns such
 * components as child objects. A test puts a file on the server, may set a fault on its path,
 * starts the work and then steps the world's frames until a condition holds. Handler counters, the
 * captured log and the local folder then show what happened. A stalled response holds its worker
 * in place until the stalls are released, which lets the queue tests look at a steady state.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "content/DownloadSingleFiles.h"
#include "content/Item.h"
#include "content/SimpleDownload.h"
#include "engine/log/LogSinks.h"
#include "engine/scene/SceneManager.h"
#include "tests/content/downloads/DownloadTestSupport.h"

using CustomDownloader::DownloadSingleFiles;
using CustomDownloader::Item;
using CustomDownloader::SimpleDownload;
using downloadtest::NetWorld;
using downloadtest::RunUntilNet;
using engine::test::HttpFault;
using Asset = DownloadSingleFiles::Asset;
using AssetGroup = DownloadSingleFiles::AssetGroup;

namespace {

// gtest builds a new fixture object for each test, so a test starts with its own server, world and
// log, and an asset name used in one test cannot collide with the same name in another.
class DownloadsTest : public ::testing::Test {
protected:
    NetWorld net;
    engine::MemorySink log;

    // The name is used on both sides: "deep/x.txt" is served at /files/deep/x.txt and lands in
    // sub/deep/x.txt under the local folder. Nothing is created locally here, so a download has to
    // make the missing folders itself.
    std::shared_ptr<Asset> MakeAsset(const std::string& name, const std::string& content) {
        net.server.WriteFile("/files/" + name, content);
        return std::make_shared<Asset>(net.server.Url("/files/" + name), net.Local("sub/" + name).string());
    }
};

// --- SimpleDownload ------------------------------------------------------------

TEST_F(DownloadsTest, SimpleDownloadKeepsTheBodyInMemory) {
    // Random bytes can include zeros, so the comparison below builds its string from the iterator
    // range; stopping at a zero byte would cut it short.
    const std::string content = downloadtest::RandomBytes(70000);
    net.server.WriteFile("/a.bin", content);
    SimpleDownload download(net.server.Url("/a.bin"), [](float) {});
    auto& waiter = net.world.Spawn("W").AddComponent<downloadtest::Waiter>();
    waiter.Wait(download);
    ASSERT_TRUE(RunUntilNet(net.world, [&] { return waiter.done; }));
    EXPECT_FALSE(download.isError());
    EXPECT_EQ(std::string(download.Data().begin(), download.Data().end()), content);
    // A request with this header invites the server to compress the body. Without it the bytes
    // that arrive are the bytes of the file.
    EXPECT_FALSE(net.server.LastRequest("/a.bin")->HasHeader("Accept-Encoding"));
    // The data has to be compared before this call, since disposing empties it. A disposed
    // download must also stop asking to be waited for, or a waiter still polling it would hang.
    download.Dispose();
    EXPECT_TRUE(download.Data().empty());
    EXPECT_FALSE(download.KeepWaiting());
}

// The name becomes the last part of the generated test name, so it has to be unique in the list
// and hold only letters, digits or underscores.
struct SimpleErrorCase {
    const char* name;
    HttpFault fault;
};
// gtest finds this overload by argument type and uses it when it prints the parameter. Without it
// the struct would be shown as raw bytes.
void PrintTo(const SimpleErrorCase& c, std::ostream* os) { *os << c.name; }

class SimpleDownloadErrors : public DownloadsTest, public ::testing::WithParamInterface<SimpleErrorCase> {};

TEST_P(SimpleDownloadErrors, EndWithTheErrorFlag) {
    // The file is far longer than the 1000 bytes after which two of the faults break the
    // connection, so those responses are certain to be incomplete.
    net.server.WriteFile("/a.bin", downloadtest::RandomBytes(200000));
    net.server.SetFault("/a.bin", GetParam().fault);
    SimpleDownload download(net.server.Url("/a.bin"));
    // The wait is on KeepWaiting and not on the error flag, so a download that fails but goes on
    // waiting also fails the test, by running out of time.
    ASSERT_TRUE(RunUntilNet(net.world, [&] { return !download.KeepWaiting(); }));
    EXPECT_TRUE(download.isError());
    EXPECT_FALSE(download.KeepWaiting());
}

// Three cases fail by status code and two in mid-body, after a response that had started normally;
// both sorts must end in the same flag.
INSTANTIATE_TEST_SUITE_P(Faults, SimpleDownloadErrors,
                         ::testing::Values(SimpleErrorCase{"BadRequest", HttpFault().Status(400, "bad")},
                                           SimpleErrorCase{"NotFound", HttpFault().Status(404)},
                                           SimpleErrorCase{"ServerError", HttpFault().Status(500)},
                                           SimpleErrorCase{"CutShort", HttpFault().CutAfter(1000)},
                                           SimpleErrorCase{"Reset", HttpFault().ResetAfter(1000)}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DownloadsTest, SimpleDownloadSeesAnHttpErrorBeforeTheBodyEnds) {
    net.server.WriteFile("/a.bin", downloadtest::RandomBytes(1000));
    // A 404 whose body never finishes: the status alone ends the wait.
    net.server.SetFault("/a.bin", HttpFault().Status(404, std::string(100000, 'e')));
    SimpleDownload download(net.server.Url("/a.bin"));
    ASSERT_TRUE(RunUntilNet(net.world, [&] { return !download.KeepWaiting(); }));
    EXPECT_TRUE(download.isError());
}

// --- Item ----------------------------------------------------------------------

// The names in a folder, sorted; none when it does not exist.
std::vector<std::string> Entries(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    // With an error code the iterator over a missing folder is simply the end iterator and nothing
    // is thrown, so a missing folder and an empty one give the same result.
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) names.push_back(entry.path().filename());
    // The order of directory iteration is unspecified; sorting makes the list comparable with a
    // fixed expected one.
    std::sort(names.begin(), names.end());
    return names;
}

// Counts the calls of both handlers instead of setting flags, so that a test can tell one report
// from two.
class ItemTest : public DownloadsTest {
protected:
    int completes = 0;
    int errors = 0;
    // The handlers are attached before the download starts, so even an immediate report would be
    // counted. The returned component belongs to the object spawned for it in the world.
    Item& Run(const std::shared_ptr<Asset>& asset) {
        asset->onComplete = [this](Asset&) { ++completes; };
        asset->onError = [this] { ++errors; };
        auto& item = net.world.Spawn("Item").AddComponent<Item>();
        item.StartDownload(asset);
        return item;
    }
};

TEST_F(ItemTest, WritesTheFileCreatingItsFolderAndLogs) {
    const std::string content = "local content";
    auto asset = MakeAsset("deep/x.txt", content);
    auto& item = Run(asset);
    // No frame has run yet, so this message must come from StartDownload itself and not from a
    // later poll.
    EXPECT_TRUE(log.Contains("DownloadSingleFiles>> start load:" + asset->LocalFile()));
    ASSERT_TRUE(RunUntilNet(net.world, [&] { return item.IsComplete(); }));
    EXPECT_EQ(completes, 1);
    EXPECT_EQ(errors, 0);
    EXPECT_EQ(downloadtest::ReadFile(asset->LocalFile()), content);
    EXPECT_TRUE(log.Contains("DownloadSingleFiles>> success:" + asset->LocalFile()));
    // Written through a temporary name, of which nothing is left.
    EXPECT_EQ(Entries(std::filesystem::path(asset->LocalFile()).parent_path()),
              std::vector<std::string>{"x.txt"});
}

// A body of zero bytes is a success: it must end in completion and leave a real file of size 0,
// not count as missing data.
TEST_F(ItemTest, EmptyBodyMakesAnEmptyFile) {
    auto asset = MakeAsset("empty.lua", "");
    auto& item = Run(asset);
    ASSERT_TRUE(RunUntilNet(net.world, [&] { return item.IsComplete(); }));
    EXPECT_EQ(completes, 1);
    EXPECT_TRUE(std::filesystem::is_regular_file(asset->LocalFile()));
    EXPECT_EQ(std::filesystem::file_size(asset->LocalFile()), 0u);
}

// A file already at the target counts as done: completion and the success message are reported as
// usual while the old content stays. The two contents differ, so an overwrite would show.
TEST_F(ItemTest, NeverOverwritesAnExistingFile) {
    auto asset = MakeAsset("x.bin", "new server content");
    downloadtest::WriteFile(asset->LocalFile(), "existing");
    auto& item = Run(asset);
    ASSERT_TRUE(RunUntilNet(net.world, [&] { return item.IsComplete(); }));
    EXPECT_EQ(completes, 1);
    EXPECT_EQ(downloadtest::ReadFile(asset->LocalFile()), "existing");
    EXPECT_TRUE(log.Contains("DownloadSingleFiles>> success:" + asset->LocalFile()));
}

TEST_F(ItemTest, FailuresWriteNothingAndReportError) {
    for (const HttpFault& fault : {HttpFault().Status(400, "bad"), HttpFault().Status(404), HttpFault().CutAfter(10)}) {
        // The three faults share one fixture and one file name, so the log and the counters are
        // reset on each pass; an old error would otherwise end the next wait at once.
        log.Clear();
        completes = errors = 0;
        auto asset = MakeAsset("x.bin", downloadtest::RandomBytes(5000));
        net.server.SetFault("/files/x.bin", fault);
        auto& item = Run(asset);
        ASSERT_TRUE(RunUntilNet(net.world, [&] { return errors > 0; }));
        // The wait stops at the first error. The extra frames give a second report, or a late
        // completion, the chance to show up before the counts are checked.
        net.world.RunFrames(3);
        EXPECT_EQ(errors, 1);
        EXPECT_EQ(completes, 0);
        EXPECT_FALSE(item.IsComplete());
        // Holds whether the folder was never made or was made and left empty, but a leftover
        // temporary file would fail it.
        EXPECT_TRUE(Entries(net.Local("sub")).empty());
        EXPECT_TRUE(log.Contains("DownloadSingleFiles>> error:" + asset->LocalFile()));
        EXPECT_FALSE(log.Contains("DownloadSingleFiles>> success:"));
    }
}

TEST_F(ItemTest, StopDownloadEndsTheWorkSilently) {
    auto asset = MakeAsset("x.bin", "abc");
    // Keeps the body back, so the download is still under way when it is stopped.
    net.server.SetFault("/files/x.bin", HttpFault().StallAfter(0));
    auto& item = Run(asset);
    net.world.RunFrames(2);
    item.StopDownload();
    EXPECT_EQ(item.GetAsset(), nullptr);
    net.server.ReleaseStalls();
    // Frames run faster than the network answers. The pause gives the released response real time
    // to arrive, so that the frames after it would reveal a worker that still reacts.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    net.world.RunFrames(5);
    // Neither counter ever goes down, so a sum of 0 means that both handlers stayed silent.
    EXPECT_EQ(completes + errors, 0);
    EXPECT_FALSE(std::filesystem::exists(asset->LocalFile()));
}

// --- DownloadSingleFiles -------------------------------------------------------

TEST_F(DownloadsTest, QueueIsASingletonNamedDownloadManager) {
    // Asking whether the queue exists must not create it; the call to Instance on the next line
    // does.
    EXPECT_FALSE(DownloadSingleFiles::IsInited());
    DownloadSingleFiles& queue = DownloadSingleFiles::Instance();
    EXPECT_TRUE(DownloadSingleFiles::IsInited());
    EXPECT_EQ(queue.GetSceneObject().Name(), "[DownloadManager]");
    EXPECT_EQ(&DownloadSingleFiles::Instance(), &queue);
    EXPECT_EQ(&queue.GetSceneObject().GetScene(), &engine::SceneManager::PersistentScene());

    auto& other = net.world.Spawn("Second");
    other.AddComponent<DownloadSingleFiles>();
    // The reference turns false once the object is destroyed. The plain reference above would
    // dangle by then and could not be tested. The extra component takes its whole object with it,
    // and the first queue stays the instance.
    engine::Ref<engine::SceneObject> otherRef(other);
    net.world.RunFrames(1);
    EXPECT_FALSE(otherRef);
    EXPECT_EQ(&DownloadSingleFiles::Instance(), &queue);

    // Once its object is gone, the next use makes a fresh queue.
    engine::DestroyImmediate(queue.GetSceneObject());
    EXPECT_FALSE(DownloadSingleFiles::IsInited());
    EXPECT_EQ(DownloadSingleFiles::Instance().GetSceneObject().Name(), "[DownloadManager]");
    EXPECT_TRUE(DownloadSingleFiles::IsInited());
}

// A limit as configured and the value it must have once the component is awake.
struct ClampCase {
    int configured;
    int expected;
};
void PrintTo(const ClampCase& c, std::ostream* os) { *os << c.configured; }

class QueueClamp : public DownloadsTest, public ::testing::WithParamInterface<ClampCase> {};

// The field is set like a scene would, before the component wakes up.
TEST_P(QueueClamp, LimitIsClampedAtCreation) {
    auto& object = net.world.Spawn("Queue");
    // On an inactive object the component does not wake when it is added, which leaves time to set
    // the field. Activating the object then wakes it, and the clamp works on the configured value:
    // 50 becomes 10 and -4 becomes 1.
    object.SetActive(false);
    auto& queue = object.AddComponent<DownloadSingleFiles>();
    queue.maxLoadingCount = GetParam().configured;
    object.SetActive(true);
    EXPECT_EQ(queue.maxLoadingCount, GetParam().expected);
}

// The allowed range is 1 to 10. The cases cover both ends, values beyond both ends, and 7 as a
// value that must stay as it is.
INSTANTIATE_TEST_SUITE_P(Values, QueueClamp,
                         ::testing::Values(ClampCase{0, 1}, ClampCase{50, 10}, ClampCase{-4, 1}, ClampCase{1, 1},
                                           ClampCase{7, 7}, ClampCase{10, 10}));

TEST_F(DownloadsTest, TwentyFiveAssetsTenAtOnceOnePerFrameProgressInSteps) {
    AssetGroup group;
    for (int i = 0; i < 25; ++i) {
        group.push_back(MakeAsset("f" + std::to_string(i) + ".bin", "content " + std::to_string(i)));
        // Held open after the headers, so the workers pile up.
        net.server.SetFault("/files/f" + std::to_string(i) + ".bin", HttpFault().StallAfter(0));
    }
    std::vector<std::string> events;
    std::vector<float> progress;
    auto& queue = DownloadSingleFiles::Instance();
    queue.LoadGroup(
        group, [&](const AssetGroup& g) { events.push_back("loaded " + std::to_string(g.size())); },
        [&](const AssetGroup&) { events.push_back("failed"); },
        [&](const AssetGroup& g, float fraction) {
            EXPECT_EQ(g.size(), 25u);
            progress.push_back(fraction);
            events.push_back("progress");
        });
    // LoadGroup only queues. The first worker appears with the first frame, so all 25 assets are
    // still waiting here.
    EXPECT_EQ(queue.WaitingCount(), 25u);
    EXPECT_EQ(queue.RunningCount(), 0u);

    // One worker starts per frame until the limit of 10: frame 3 shows 3 running, frame 10 shows
    // 10, and frames 11 to 14 stay at 10. That leaves 25 - 10 = 15 waiting.
    for (std::size_t frame = 1; frame <= 14; ++frame) {
        net.world.RunFrames(1);
        EXPECT_EQ(queue.RunningCount(), std::min<std::size_t>(frame, 10)) << "frame " << frame;
        EXPECT_EQ(queue.GetSceneObject().ChildCount(), std::min<std::size_t>(frame, 10));
    }
    EXPECT_EQ(queue.WaitingCount(), 15u);
    EXPECT_TRUE(progress.empty());

    // The faults go first: the 15 waiting assets have not been requested yet and would stall in
    // their turn if only the held responses were released.
    net.server.ClearFaults();
    net.server.ReleaseStalls();
    // Tracks the highest number of workers seen while finished ones are being replaced, since the
    // limit has to hold then too and not only during the first fill.
    std::size_t most = 0;
    ASSERT_TRUE(RunUntilNet(net.world, [&] {
        most = std::max(most, queue.RunningCount());
        return !events.empty() && events.back().starts_with("loaded");
    }));
    EXPECT_LE(most, 10u);
    ASSERT_EQ(progress.size(), 25u);
    // A finished asset adds 1/25 = 0.04, so the fifth call reports 0.2. The steps do not depend on
    // which asset finishes first; the tolerance absorbs float rounding.
    for (std::size_t i = 0; i < progress.size(); ++i) EXPECT_NEAR(progress[i], 0.04f * (i + 1), 1e-5) << i;
    // 25 progress calls and one final "loaded", which comes after the last progress call.
    ASSERT_EQ(events.size(), 26u);
    EXPECT_EQ(events.back(), "loaded 25");
    EXPECT_EQ(std::count(events.begin(), events.end(), "failed"), 0);
    for (const auto& asset : group) EXPECT_TRUE(std::filesystem::exists(asset->LocalFile()));

    net.world.RunFrames(2);  // finished workers leave at the next frame
    EXPECT_EQ(queue.RunningCount(), 0u);
    EXPECT_EQ(queue.GetSceneObject().ChildCount(), 0u);
    EXPECT_EQ(log.CountContaining("DownloadSingleFiles>> success:"), 25u);
}

struct FailureCase {
    int good;
    int bad;
};
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.bad << " failing"; }

class QueueFailures : public DownloadsTest, public ::testing::WithParamInterface<FailureCase> {};

// A group reports failure once, however many of its assets fail. The failed workers are not
// removed, so they go on counting against the limit.
TEST_P(QueueFailures, ReportedOnceAndTheFailedWorkerKeepsItsSlot) {
    AssetGroup group;
    for (int i = 0; i < GetParam().bad; ++i) {
        group.push_back(MakeAsset("bad" + std::to_string(i), "x"));
        net.server.SetFault("/files/bad" + std::to_string(i), HttpFault().Status(404));
    }
    int loaded = 0, failed = 0, progressed = 0;
    auto& queue = DownloadSingleFiles::Instance();
    queue.LoadGroup(
        group, [&](const AssetGroup&) { ++loaded; }, [&](const AssetGroup&) { ++failed; },
        [&](const AssetGroup&, float) { ++progressed; });
    // Waits for one error message per bad asset. Waiting for the failure handler would stop at the
    // first of two failures, before a second call could be seen.
    ASSERT_TRUE(RunUntilNet(net.world, [&] {
        return log.CountContaining("DownloadSingleFiles>> error:") == static_cast<std::size_t>(GetParam().bad);
    }));
    net.world.RunFrames(5);
    EXPECT_EQ(failed, 1);
    EXPECT_EQ(loaded, 0);
    EXPECT_EQ(progressed, 0);
    EXPECT_EQ(queue.RunningCount(), static_cast<std::size_t>(GetParam().bad));
}

// With a single bad asset, once per group and once per asset look the same; the case with two
// tells them apart.
INSTANTIATE_TEST_SUITE_P(Counts, QueueFailures, ::testing::Values(FailureCase{0, 1}, FailureCase{0, 2}));

// An empty group gets no "loaded" call either, so a caller that waits for one of the handlers has
// to deal with an empty group itself.
TEST_F(DownloadsTest, EmptyGroupQueuesNothingAndCallsNothing) {
    int calls = 0;
    auto& queue = DownloadSingleFiles::Instance();
    queue.LoadGroup(
        {}, [&](const AssetGroup&) { ++calls; }, [&](const AssetGroup&) { ++calls; },
        [&](const AssetGroup&, float) { ++calls; });
    net.world.RunFrames(5);
    EXPECT_EQ(queue.WaitingCount(), 0u);
    EXPECT_EQ(queue.RunningCount(), 0u);
    EXPECT_EQ(calls, 0);
}

TEST_F(DownloadsTest, SingleAssetUsesItsOwnHandlers) {
    auto asset = MakeAsset("one.bin", "one");
    Asset* seen = nullptr;
    asset->onComplete = [&](Asset& a) { seen = &a; };
    DownloadSingleFiles::Instance().LoadAsset(asset);
    ASSERT_TRUE(RunUntilNet(net.world, [&] { return seen != nullptr; }));
    // Compares addresses: the handler receives the very asset that was queued, not a copy.
    EXPECT_EQ(seen, asset.get());
    EXPECT_EQ(downloadtest::ReadFile(asset->LocalFile()), "one");
}

TEST_F(DownloadsTest, StopLoadAssetRemovesTheWorkerAndEveryWaitingCopy) {
    auto& queue = DownloadSingleFiles::Instance();
    // Set after the queue is awake, so it takes effect as it stands. With one slot, the stalled
    // first asset keeps the other two entries waiting.
    queue.maxLoadingCount = 1;
    auto a = MakeAsset("a.bin", "a");
    auto b = MakeAsset("b.bin", "b");
    net.server.SetFault("/files/a.bin", HttpFault().StallAfter(0));
    int aDone = 0;
    a->onComplete = [&](Asset&) { ++aDone; };
    queue.LoadAsset(a);
    queue.LoadAsset(b);
    queue.LoadAsset(a);
    net.world.RunFrames(1);
    ASSERT_EQ(queue.RunningCount(), 1u);
    EXPECT_EQ(queue.WaitingCount(), 2u);

    // Before the call one worker runs a, with b and a second a waiting. One call takes away both
    // the worker and the waiting duplicate, so the waiting count drops from 2 to 1.
    queue.StopLoadAsset(a);
    EXPECT_EQ(queue.RunningCount(), 0u);
    EXPECT_EQ(queue.GetSceneObject().ChildCount(), 0u);  // destroyed at once
    EXPECT_EQ(queue.WaitingCount(), 1u);                 // only b is left
    net.server.ReleaseStalls();
    // That b arrives at all proves that the stopped worker gave its slot back, as the limit is 1.
    ASSERT_TRUE(RunUntilNet(net.world, [&] { return std::filesystem::exists(b->LocalFile()); }));
    net.world.RunFrames(3);
    EXPECT_EQ(aDone, 0);
    EXPECT_FALSE(std::filesystem::exists(a->LocalFile()));
}

TEST_F(DownloadsTest, DisposeAllDropsWaitingAndDestroysWorkers) {
    auto& queue = DownloadSingleFiles::Instance();
    AssetGroup group;
    for (int i = 0; i < 6; ++i) {
        group.push_back(MakeAsset("d" + std::to_string(i), "d"));
        net.server.SetFault("/files/d" + std::to_string(i), HttpFault().StallAfter(0));
    }
    int calls = 0;
    queue.LoadGroup(
        group, [&](const AssetGroup&) { ++calls; }, [&](const AssetGroup&) { ++calls; },
        [&](const AssetGroup&, float) { ++calls; });
    // Three frames start three of the six workers, so the call below meets both running and
    // waiting assets.
    net.world.RunFrames(3);
    ASSERT_EQ(queue.RunningCount(), 3u);
    // Waiting assets are dropped within the call, but the workers go in the frames that follow,
    // unlike StopLoadAsset, which destroys its worker at once.
    queue.DisposeAll();
    EXPECT_EQ(queue.WaitingCount(), 0u);
    net.world.RunFrames(1);  // workers are destroyed at the end of the frame...
    EXPECT_EQ(queue.GetSceneObject().ChildCount(), 0u);
    net.world.RunFrames(1);  // ...and leave the running list on the next one
    EXPECT_EQ(queue.RunningCount(), 0u);
    net.server.ClearFaults();
    net.server.ReleaseStalls();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    net.world.RunFrames(5);
    // Dropping a group is silent: it counts neither as loaded nor as failed.
    EXPECT_EQ(calls, 0);
    for (const auto& asset : group) EXPECT_FALSE(std::filesystem::exists(asset->LocalFile()));
}

}  // namespace

namespace {

// The updater cancels from inside the group's handlers: it clears the queue
// and destroys its object at once, workers included, while one of those
// workers is still running the handler.
TEST_F(DownloadsTest, HandlersMayDestroyTheQueueAtOnce) {
    // The first pass cancels from the progress handler when h0 arrives, the second from the
    // failure handler when h0 answers 404. The stalled h1 keeps a second worker alive in both.
    for (const bool fail : {false, true}) {
        AssetGroup group = {MakeAsset("h0.bin", "h0"), MakeAsset("h1.bin", "h1")};
        net.server.SetFault("/files/h0.bin", fail ? HttpFault().Status(404) : HttpFault());
        net.server.SetFault("/files/h1.bin", HttpFault().StallAfter(0));
        auto& queue = DownloadSingleFiles::Instance();
        // Watches the object through its destruction; the queue reference above must not be used
        // after that.
        engine::Ref<engine::SceneObject> object(queue.GetSceneObject());
        int calls = 0;
        auto cancel = [&](const AssetGroup&) {
            ++calls;
            DownloadSingleFiles::Instance().DisposeAll();
            engine::DestroyImmediate(DownloadSingleFiles::Instance().GetSceneObject());
        };
        queue.LoadGroup(group, cancel, cancel, [&](const AssetGroup&, float) { cancel(group); });
        ASSERT_TRUE(RunUntilNet(net.world, [&] { return !object; })) << fail;
        net.server.ReleaseStalls();
        net.world.RunFrames(3);
        // After the cancelling call the rest of the report must be dropped, so no second handler
        // runs for the same group.
        EXPECT_EQ(calls, 1) << fail;
        EXPECT_FALSE(DownloadSingleFiles::IsInited());
        EXPECT_FALSE(std::filesystem::exists(group[1]->LocalFile())) << fail;
        net.server.ClearFaults();
    }
}

}  // namespace
