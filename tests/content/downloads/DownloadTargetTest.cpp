// Where and how the download engines write their targets: only inside the
// app's writable folders, never through a planted link, and (for the
// buffered worker) a file reaches its final name only whole.

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <cstdlib>
#include <tuple>

#include "content/DownloadSingleFiles.h"
#include "content/Item.h"
#include "content/SingleStreamingWebRequest.h"
#include "engine/log/LogSinks.h"
#include "engine/platform/Application.h"
#include "tests/content/downloads/DownloadTestSupport.h"

using CustomDownloader::DownloadSingleFiles;
using CustomDownloader::Item;
using CustomDownloader::SingleStreamingWebRequest;
using downloadtest::NetWorld;
using downloadtest::RunUntilNet;
using engine::test::HttpFault;
using Asset = DownloadSingleFiles::Asset;
namespace fs = std::filesystem;

namespace {

// Selects the class that Download runs. Most suites here combine their paths with both values, so
// the two engines have to follow the same rules about targets.
enum class Engine { Streaming, Item };
// The result also ends the generated test names, so it may hold only letters, digits and
// underscores.
const char* EngineName(Engine e) { return e == Engine::Streaming ? "Streaming" : "Item"; }
void PrintTo(Engine e, std::ostream* os) { *os << EngineName(e); }

// Runs a test from another working folder, so that relative paths land there.
class WorkingFolder {
public:
    // The old folder is saved in the initializer, which runs before the body changes it.
    explicit WorkingFolder(const fs::path& folder) : m_saved(fs::current_path()) { fs::current_path(folder); }
    // The working folder belongs to the whole process, so it has to be put back even when a failed
    // assertion leaves the test early.
    ~WorkingFolder() { fs::current_path(m_saved); }
    // A copy would restore the folder a second time, at a moment of its own.
    WorkingFolder(const WorkingFolder&) = delete;
    WorkingFolder& operator=(const WorkingFolder&) = delete;

private:
    fs::path m_saved;
};

// Gives the tests one served file, a folder outside the app's writable ones, and a single call
// that runs either engine to its end.
class TargetTest : public ::testing::Test {
protected:
    NetWorld net;
    engine::MemorySink log;
    // The 20000 bytes are well above the 4096-byte limit that the write tests set, so a whole file
    // cannot fit below it.
    const std::string content = downloadtest::RandomBytes(20000, 9);

    void SetUp() override {
        net.server.WriteFile("/f.bin", content);
        // The outside folder has to exist: if it were missing, a write there would fail anyway and
        // a refusal would prove nothing.
        fs::create_directories(Outside(""));
        fs::create_directories(net.Local(""));
    }

    fs::path Persistent() const { return net.world.PersistentDataFolder(); }
    fs::path Outside(const std::string& name) const { return net.world.DataFolder() / "elsewhere" / name; }

    // When `ended` is false the time ran out and `error` says nothing, so the tests assert `ended`
    // first.
    struct Outcome {
        bool ended = false;
        bool error = false;
    };

    // Runs one engine on `target` until it reports its end.
    Outcome Download(Engine engine, const std::string& target) {
        Outcome outcome;
        if (engine == Engine::Streaming) {
            // This engine is also told the expected size; the local folder for the target is left
            // to the caller or the engine.
            SingleStreamingWebRequest request(net.server.Url("/f.bin"), target, static_cast<std::int32_t>(content.size()));
            auto& waiter = net.world.Spawn("Waiter").AddComponent<downloadtest::Waiter>();
            waiter.Wait(request);
            outcome.ended = RunUntilNet(net.world, [&] { return waiter.done; });
            outcome.error = request.IsError();
            // The waiter was handed a request that lives on this stack frame, so its object goes
            // before the request does.
            engine::DestroyImmediate(waiter.GetSceneObject());
            return outcome;
        }
        auto asset = std::make_shared<Asset>(net.server.Url("/f.bin"), target);
        int completes = 0, errors = 0;
        asset->onComplete = [&](Asset&) { ++completes; };
        asset->onError = [&] { ++errors; };
        auto& item = net.world.Spawn("Item").AddComponent<Item>();
        item.StartDownload(asset);
        // Either handler ends the wait, so an unexpected result is returned to the test instead of
        // running out of time.
        outcome.ended = RunUntilNet(net.world, [&] { return completes + errors > 0; });
        net.world.RunFrames(2);  // nothing more is reported
        // True only for exactly one error and no completion. A mixed result such as one of each
        // gives false here and also fails the count below.
        outcome.error = errors == 1 && completes == 0;
        EXPECT_EQ(completes + errors, 1);
        // The handlers hold references to the local counters, so the worker must be gone before
        // this function returns.
        engine::DestroyImmediate(item.GetSceneObject());
        return outcome;
    }
};

// --- targets outside the app's folders ----------------------------------------

enum class Outward { AbsoluteElsewhere, DotDotClimbsOut, LinkedFolderLeadsOut, LinkToAFileOutside, Relative };

struct OutwardCase {
    const char* name;
    Outward kind;
};
void PrintTo(const OutwardCase& c, std::ostream* os) { *os << c.name; }

// All five kinds of target lead to the same file, Outside("x.bin"), by different routes, which
// lets one check at the end serve them all.
class RefusedTarget : public TargetTest,
                      public ::testing::WithParamInterface<std::tuple<OutwardCase, Engine>> {
protected:
    // Besides returning a path, this creates the links and files the case needs, so it has to run
    // before the download.
    std::string MakeTarget(Outward kind) {
        switch (kind) {
            case Outward::AbsoluteElsewhere:
                return Outside("x.bin").string();
            case Outward::DotDotClimbsOut:
                // As text this begins with the persistent folder, so comparing prefixes would
                // accept it. Resolved, "local/.." cancels out and the next ".." climbs to the
                // parent, where "elsewhere" lies.
                return (Persistent().string() + "/local/../../elsewhere/x.bin");
            case Outward::LinkedFolderLeadsOut:
                // The path has no ".." and lies inside by its text; only following the link shows
                // that it leads out.
                fs::create_directory_symlink(Outside(""), Persistent() / "out");
                return (Persistent() / "out" / "x.bin").string();
            case Outward::LinkToAFileOutside:
                // The link points to a file that exists, so writing through it would destroy that
                // content. A link to nothing is handled differently: it is replaced, as the
                // accepted targets show.
                downloadtest::WriteFile(Outside("x.bin"), "victim");
                fs::create_symlink(Outside("x.bin"), net.Local("x.bin"));
                return net.Local("x.bin").string();
            case Outward::Relative:
                return "x.bin";  // taken from the working folder, outside
        }
        return {};
    }
};

TEST_P(RefusedTarget, IsAnErrorAndNothingIsFetchedOrWritten) {
    const auto& [c, engine] = GetParam();
    const std::string target = MakeTarget(c.kind);
    const bool victim = c.kind == Outward::LinkToAFileOutside;
    // Gives the relative name its meaning: "x.bin" would land in the outside folder. The other
    // targets are absolute and are not affected.
    const WorkingFolder working(Outside(""));

    const Outcome outcome = Download(engine, target);
    ASSERT_TRUE(outcome.ended);
    EXPECT_TRUE(outcome.error);
    // The message holds the target as it was passed in, not its resolved form.
    EXPECT_TRUE(log.Contains("refused target outside the app's folders: " + target));
    if (engine == Engine::Item) {
        EXPECT_TRUE(log.Contains("DownloadSingleFiles>> error:" + target));
    }
    // The target is judged before anything is sent, so a refusal costs no request.
    EXPECT_EQ(net.server.RequestCount("/f.bin"), 0u);
    // Only this case has a file outside beforehand, and it must keep its content; in the others no
    // file may have appeared.
    if (victim) {
        EXPECT_EQ(downloadtest::ReadFile(Outside("x.bin")), "victim");
    } else {
        EXPECT_FALSE(fs::exists(Outside("x.bin")));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Paths, RefusedTarget,
    ::testing::Combine(::testing::Values(OutwardCase{"AbsoluteElsewhere", Outward::AbsoluteElsewhere},
                                         OutwardCase{"DotDotClimbsOut", Outward::DotDotClimbsOut},
                                         OutwardCase{"LinkedFolderLeadsOut", Outward::LinkedFolderLeadsOut},
                                         OutwardCase{"LinkToAFileOutside", Outward::LinkToAFileOutside},
                                         OutwardCase{"Relative", Outward::Relative}),
                       ::testing::Values(Engine::Streaming, Engine::Item)),
    [](const auto& info) {
        // Joins both parameters, as in "RelativeItem", so that the ten combinations get distinct
        // names.
        return std::string(std::get<0>(info.param).name) + EngineName(std::get<1>(info.param));
    });

// True stands for the persistent data folder itself, false for an empty folder inside the local
// one.
class FolderTarget : public TargetTest, public ::testing::WithParamInterface<std::tuple<bool, Engine>> {};

// A folder at the name is neither replaced nor taken for a complete file;
// the persistent data folder itself is no target either.
TEST_P(FolderTarget, IsAnErrorAndTheFolderStays) {
    const auto& [root, engine] = GetParam();
    const fs::path folder = root ? Persistent() : net.Local("empty");
    // Does nothing for the persistent folder, which exists already.
    fs::create_directories(folder);
    const Outcome outcome = Download(engine, folder.string());
    ASSERT_TRUE(outcome.ended);
    EXPECT_TRUE(outcome.error);
    // The status is taken without following links, so a link put in the folder's place would not
    // pass for it.
    EXPECT_TRUE(fs::is_directory(fs::symlink_status(folder)));
    // Nothing was written beside it.
    for (const auto& entry : fs::directory_iterator(folder.parent_path())) {
        // Looks for siblings whose name continues the folder's with a dot, such as "empty." and a
        // suffix, as a temporary file for that target would be called.
        EXPECT_EQ(entry.path().filename().string().find(folder.filename().string() + "."), std::string::npos)
            << entry.path();
    }
}

INSTANTIATE_TEST_SUITE_P(Folders, FolderTarget,
                         ::testing::Combine(::testing::Bool(), ::testing::Values(Engine::Streaming, Engine::Item)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param) ? "PersistentDataFolder" : "EmptyFolder") +
                                    EngineName(std::get<1>(info.param));
                         });

// --- targets the engines accept -------------------------------------------------

enum class Inward { TemporaryCache, LinkWithinTheAppFolders, DanglingLinkAtTheName };

struct InwardCase {
    const char* name;
    Inward kind;
};
void PrintTo(const InwardCase& c, std::ostream* os) { *os << c.name; }

// The counterpart of the refused targets: links as such are no reason to refuse, only where they
// lead.
class AcceptedTarget : public TargetTest, public ::testing::WithParamInterface<std::tuple<InwardCase, Engine>> {};

TEST_P(AcceptedTarget, GetsTheWholeBodyAsARegularFile) {
    const auto& [c, engine] = GetParam();
    fs::path target;
    switch (c.kind) {
        case Inward::TemporaryCache:
            // The temporary cache is a second writable root beside the persistent data folder.
            fs::create_directories(fs::path(engine::Application::TemporaryCachePath()) / "dl");
            target = fs::path(engine::Application::TemporaryCachePath()) / "dl" / "x.bin";
            break;
        case Inward::LinkWithinTheAppFolders:
            fs::create_directories(fs::path(engine::Application::TemporaryCachePath()) / "dl");
            // Built like the refused link to the outside, but this one ends in the cache, so the
            // resolved path is still within the app's folders.
            fs::create_directory_symlink(fs::path(engine::Application::TemporaryCachePath()) / "dl",
                                         net.Local("tocache"));
            target = net.Local("tocache") / "x.bin";
            break;
        case Inward::DanglingLinkAtTheName:
            // Writing through it would create a file outside the app's folders.
            fs::create_symlink(Outside("planted.bin"), net.Local("x.bin"));
            target = net.Local("x.bin");
            break;
    }
    const Outcome outcome = Download(engine, target.string());
    ASSERT_TRUE(outcome.ended);
    EXPECT_FALSE(outcome.error);
    // Looks at the name itself without following a link. With the dangling link it passes only if
    // the link was replaced by a real file.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(target)));
    // Compared inside EXPECT_TRUE so that a mismatch does not print 20000 random bytes.
    EXPECT_TRUE(downloadtest::ReadFile(target) == content);
    EXPECT_FALSE(fs::exists(fs::symlink_status(Outside("planted.bin"))));
}

INSTANTIATE_TEST_SUITE_P(
    Paths, AcceptedTarget,
    ::testing::Combine(::testing::Values(InwardCase{"TemporaryCache", Inward::TemporaryCache},
                                         InwardCase{"LinkWithinTheAppFolders", Inward::LinkWithinTheAppFolders},
                                         InwardCase{"DanglingLinkAtTheName", Inward::DanglingLinkAtTheName}),
                       ::testing::Values(Engine::Streaming, Engine::Item)),
    [](const auto& info) {
        return std::string(std::get<0>(info.param).name) + EngineName(std::get<1>(info.param));
    });

// --- the buffered worker's write --------------------------------------------------

// Caps the size of files this process may write, as a full disk would.
class FileSizeLimit {
public:
    // Lowers only the soft limit. The hard limit stays, which is what allows an ordinary process
    // to raise the soft one again in the destructor.
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &m_saved);
        rlimit limit = m_saved;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    // The limit holds for every file the process writes, so it must not outlast the scope that
    // needs it.
    ~FileSizeLimit() { ::setrlimit(RLIMIT_FSIZE, &m_saved); }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit m_saved{};
};

// Left unsorted because only emptiness is checked here. A folder that does not exist counts as
// empty.
std::vector<std::string> Entries(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) names.push_back(entry.path().filename());
    return names;
}

TEST_F(TargetTest, AFailedWriteLeavesNothingBehind) {
    // Past the limit a write fails (EFBIG) instead of raising the signal.
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    // The file can grow to 4096 of its 20000 bytes before a write fails, so there can be a partial
    // file to clean up.
    const FileSizeLimit limit(4096);
    const Outcome outcome = Download(Engine::Item, net.Local("sub/x.bin").string());
    std::signal(SIGXFSZ, previous);
    ASSERT_TRUE(outcome.ended);
    EXPECT_TRUE(outcome.error);
    EXPECT_TRUE(log.Contains("DownloadSingleFiles>> cannot write " + net.Local("sub/x.bin").string()));
    // Covers the temporary name as well as the final one: a partial file under either would be
    // listed.
    EXPECT_TRUE(Entries(net.Local("sub")).empty());
}

using ItemWriteDeathTest = TargetTest;

// The process dies in the middle of writing the file (the kernel's file size
// limit kills it, as a kill or a crash would): nothing may be left at the
// final name, or it would pass for a complete file for ever.
TEST_F(ItemWriteDeathTest, KilledMidWriteLeavesNoFileAtItsName) {
    const fs::path target = net.Local("sub/x.bin");
    // Holds the response until the worker is set up, and is lifted before the wait below. That
    // wait runs no frames, so the body can arrive while the file is still unwritten.
    net.server.SetFault("/f.bin", HttpFault().StallBeforeHeaders());
    auto asset = std::make_shared<Asset>(net.server.Url("/f.bin"), target.string());
    int completes = 0;
    asset->onComplete = [&](Asset&) { ++completes; };
    auto& item = net.world.Spawn("Item").AddComponent<Item>();
    item.StartDownload(asset);
    net.server.ClearFaults();
    net.server.ReleaseStalls();
    // The body is in memory; the write happens at the worker's next poll.
    ASSERT_TRUE(downloadtest::WaitReal([&] { return item.Downloader()->Request()->IsDone(); }));
    // After a network error there would be nothing to write; the child below would then leave by
    // its normal exit and the test would fail for the wrong reason.
    ASSERT_FALSE(item.Downloader()->Request()->IsNetworkError());

    // The statement runs in a child process, so the signal setting, the limit and the death stay
    // there. One frame is enough for the worker to poll and write; passing 4096 bytes then raises
    // SIGXFSZ, whose default action kills.
    EXPECT_EXIT(
        {
            std::signal(SIGXFSZ, SIG_DFL);
            const FileSizeLimit limit(4096);
            net.world.RunFrames(1);
            std::_Exit(0);  // reached only when nothing was written
        },
        ::testing::KilledBySignal(SIGXFSZ), "");
    // Only the final name is checked, since a killed process cannot remove its own temporary file.
    EXPECT_FALSE(fs::exists(fs::symlink_status(target)));

    // This process goes on and writes the whole file.
    ASSERT_TRUE(RunUntilNet(net.world, [&] { return item.IsComplete(); }));
    // The parent still holds the body and its own worker, so it completes once, whatever the child
    // left in the folder.
    EXPECT_EQ(completes, 1);
    EXPECT_TRUE(downloadtest::ReadFile(target) == content);
}

}  // namespace
