/*
 * Builds small zip archives, well formed and hostile, and checks what ZipExtractor leaves on disk,
 * in its result and in the log. The fixture points the application's persistent data path at a
 * temporary folder, and tests write an archive there, build options from it and either call
 * Extract directly or construct an extractor that works on its own thread. The order matters: a
 * description is computed from the archive's current bytes, so the archive has to be written
 * first. The threaded tests hold the worker at a gate after each chunk, which makes progress,
 * cancellation and destruction observable at known points while an engine task awaits the
 * extractor.
 */
#include "content/ZipExtractor.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/core/Behaviour.h"
#include "engine/log/LogSinks.h"
#include "engine/platform/Application.h"
#include "tests/content/unzip/TestZip.h"
#include "tests/support/RealTime.h"
#include "tests/support/TempDir.h"
#include "tests/support/World.h"

namespace {

namespace fs = std::filesystem;
using engine::test::RandomBytes;
using engine::test::ReadFile;
using engine::test::WaitReal;
using engine::test::WriteFile;
using ziptest::Tree;
using ziptest::WriteZip;
using ziptest::ZipEntry;

// A persistent data folder holding the archive and the destination, with a
// sentinel folder beside the destination that no extraction may touch.
class ZipExtractorTest : public ::testing::Test {
protected:
    // The persistent data path is process-wide, and the extractor accepts only destinations inside
    // the app's folders, so it has to be set before a test extracts anything. The sentinel lies
    // beside the persistent folder, where a path climbing out with ".." would land.
    void SetUp() override {
        fs::create_directories(Outside());
        WriteFile(Outside() / "keep.txt", "untouched");
        fs::create_directories(Persistent());
        engine::Application::SetPersistentDataPath(Persistent().string());
    }
    void TearDown() override { engine::Application::SetPersistentDataPath(""); }

    fs::path Persistent() const { return m_folder.Path() / "persistent"; }
    fs::path Destination() const { return Persistent() / "mainappraw"; }
    fs::path Archive() const { return Persistent() / "demo07.zip"; }
    fs::path Outside() const { return m_folder.Path() / "outside"; }

    // Leaves `expected` unset, so the archive goes straight to the zip reader with no size or
    // digest check. Tests that need the reader itself to meet damaged bytes rely on this.
    ZipExtractor::Options Options() const {
        ZipExtractor::Options options;
        options.archive = Archive().string();
        options.destination = Destination().string();
        options.syncFiles = false;  // tmpfs or not, the tests check names and bytes
        return options;
    }

    // Takes the size and MD5 of the archive as it is on disk now. Call it after WriteZip, and
    // again after each rewrite, or the extraction fails on the description and not on what the
    // test is about.
    ZipExtractor::Options Described() const {
        ZipExtractor::Options options = Options();
        const std::string bytes = ReadFile(Archive());
        options.expected = ZipExtractor::Description{ziptest::Md5Hex(bytes), bytes.size()};
        return options;
    }

    // Nothing but the sentinel outside the persistent folder, and it unchanged.
    void ExpectOutsideUntouched() const {
        EXPECT_EQ(Tree(Outside()), std::vector<std::string>{"keep.txt"});
        EXPECT_EQ(ReadFile(Outside() / "keep.txt"), "untouched");
        std::vector<std::string> top;
        // Listing the parent as well catches a file dropped beside the two folders, which a look
        // into the sentinel folder alone would miss.
        for (const auto& item : fs::directory_iterator(m_folder.Path())) top.push_back(item.path().filename().string());
        std::sort(top.begin(), top.end());
        EXPECT_EQ(top, (std::vector<std::string>{"outside", "persistent"}));
    }

    // No temporary of an interrupted write is left below `root`.
    static void ExpectNoTemporaries(const fs::path& root) {
        // Temporaries carry ".zx-" in their names, the same mark that the hostile cases below show
        // to be refused in an archive's own entry names.
        for (const std::string& path : Tree(root)) EXPECT_EQ(path.find(".zx-"), std::string::npos) << path;
    }

    engine::MemorySink m_log;
    engine::test::TempDir m_folder{"unzip"};
};

TEST_F(ZipExtractorTest, ExtractsNestedFilesOverwritingOldOnesAndReportsWhatItWrote) {
    // That is 786449 bytes, so the size is no multiple of the chunk and a final short read has to
    // be handled.
    const std::string big = RandomBytes(3 * 256 * 1024 + 17);  // several chunks, last one short
    WriteZip(Archive(), {{"demo07/", ""},
                         {"demo07/a.lua", "return 1"},
                         {"demo07/img/b.png", big},
                         {"demo07/empty.txt", ""},
                         {"demo07/deep/er/c.txt", "c"}});
    // The old file is longer than the 8 bytes replacing it, so an overwrite that failed to
    // truncate would leave a visible tail.
    WriteFile(Destination() / "demo07" / "a.lua", "old content, longer than the new one");
    // Extraction merges into the destination: files the archive does not name have to survive it.
    WriteFile(Destination() / "other.txt", "not in the archive");

    const auto result = ZipExtractor::Extract(Described());

    ASSERT_TRUE(result.ok) << result.error;
    // The archive has five entries, but "demo07/" is a folder and folders are not counted as
    // files.
    EXPECT_EQ(result.files, 4u);
    // 8 bytes of "return 1", 786449 of the picture, none for the empty file and 1 for "c" make
    // 786458. Overwritten files count in full.
    EXPECT_EQ(result.bytes, 8u + big.size() + 1u);
    EXPECT_EQ(ReadFile(Destination() / "demo07" / "a.lua"), "return 1");
    EXPECT_EQ(ReadFile(Destination() / "demo07" / "img" / "b.png"), big);
    // An entry without data still has to produce a file, so its existence is checked apart from
    // its size.
    EXPECT_TRUE(fs::is_regular_file(Destination() / "demo07" / "empty.txt"));
    EXPECT_EQ(fs::file_size(Destination() / "demo07" / "empty.txt"), 0u);
    EXPECT_EQ(ReadFile(Destination() / "demo07" / "deep" / "er" / "c.txt"), "c");
    EXPECT_EQ(ReadFile(Destination() / "other.txt"), "not in the archive");
    ExpectNoTemporaries(Persistent());
    ExpectOutsideUntouched();
    EXPECT_EQ(m_log.Count(engine::LogKind::Error), 0u);
}

TEST_F(ZipExtractorTest, SyncedExtractionWritesTheSameFiles) {
    WriteZip(Archive(), {{"a/x.txt", "x"}, {"a/y.txt", "y"}, {"b/z.txt", "z"}});
    auto options = Described();
    options.syncFiles = true;
    const auto result = ZipExtractor::Extract(options);
    ASSERT_TRUE(result.ok) << result.error;
    // Tree lists folders as well as files, so stray folders would fail the comparison too.
    EXPECT_EQ(Tree(Destination()), (std::vector<std::string>{"a", "a/x.txt", "a/y.txt", "b", "b/z.txt"}));
}

// Each hostile archive also holds a harmless file first: refusal happens
// before any byte is written, so not even that one may appear.
struct Hostile {
    // Shown by SCOPED_TRACE to tell which row of the table failed.
    const char* label;
    // Written to the archive in this order, which matters for the file and folder conflicts: both
    // orders of a clash are covered by separate rows.
    std::vector<ZipEntry> entries;
    const char* reason;  // part of the logged error
    // Rows that leave this out get the extractor's default limits; only the entry count row
    // overrides them.
    ZipExtractor::Limits limits{};
};

// Lowers the entry limit alone and keeps the other defaults. With a count of 3, the row of four
// one-file entries is refused with "more than 3".
ZipExtractor::Limits Entries(std::uint64_t count) {
    ZipExtractor::Limits limits;
    limits.maxEntries = count;
    return limits;
}

TEST_F(ZipExtractorTest, RefusesHostileArchivesBeforeWritingAnything) {
    // 300 characters exceed the 255 allowed for one component. "a/" plus this name is 302 long,
    // under the total limit of 512, so the component rule reports it. Two of them joined by a
    // slash make 601, and there the total is expected to be reported although both components are
    // too long as well, which fixes the order of the two checks.
    const std::string longName = std::string(300, 'n');
    const std::vector<Hostile> cases = {
        {"parent", {{"ok.txt", "ok"}, {"../evil.txt", "x"}}, "\"..\" component"},
        {"nested parent", {{"ok.txt", "ok"}, {"a/../../outside/evil.txt", "x"}}, "\"..\" component"},
        {"parent folder", {{"ok.txt", "ok"}, {"../", ""}}, "\"..\" component"},
        {"absolute", {{"ok.txt", "ok"}, {"/tmp/evil.txt", "x"}}, "absolute path"},
        {"backslash", {{"ok.txt", "ok"}, {"..\\evil.txt", "x"}}, "backslash"},
        {"drive letter", {{"ok.txt", "ok"}, {"C:/evil.txt", "x"}}, "drive letter"},
        {"drive relative", {{"ok.txt", "ok"}, {"c:evil.txt", "x"}}, "drive letter"},
        {"dot", {{"ok.txt", "ok"}, {"a/./b.txt", "x"}}, "\".\" component"},
        {"empty component", {{"ok.txt", "ok"}, {"a//b.txt", "x"}}, "empty path component"},
        {"control character", {{"ok.txt", "ok"}, {"a\nb.txt", "x"}}, "control character"},
        {"temporary's name", {{"ok.txt", "ok"}, {"a/.zx-0123456789abcdef.part", "x"}}, "reserved for temporaries"},
        {"symbolic link", {{"ok.txt", "ok"}, ziptest::Symlink("link", "/etc")}, "symbolic link"},
        {"link then file through it",
         {{"ok.txt", "ok"}, ziptest::Symlink("out", "../../outside"), {"out/evil.txt", "x"}},
         "symbolic link"},
        {"fifo", {{"ok.txt", "ok"}, {"pipe", "", S_IFIFO | 0644}}, "special file"},
        {"duplicate", {{"ok.txt", "ok"}, {"a.txt", "first"}, {"a.txt", "second"}}, "appears twice"},
        {"file then folder", {{"ok.txt", "ok"}, {"a", "file"}, {"a/", ""}}, "both a file and a folder"},
        {"folder then file", {{"ok.txt", "ok"}, {"a/b.txt", "b"}, {"a", "file"}}, "both a file and a folder"},
        {"below a file", {{"ok.txt", "ok"}, {"a", "file"}, {"a/b.txt", "b"}}, "below the file"},
        {"too many entries", {{"ok.txt", "ok"}, {"b", "b"}, {"c", "c"}, {"d", "d"}}, "more than 3", Entries(3)},
        {"long component", {{"ok.txt", "ok"}, {"a/" + longName, "x"}}, "component longer than 255"},
        {"long name", {{"ok.txt", "ok"}, {longName + "/" + longName, "x"}}, "name longer than 512"},
    };
    for (const Hostile& c : cases) {
        SCOPED_TRACE(c.label);
        // Each row starts with no destination and an empty log, so a file or message left by the
        // row before cannot pass for this one's.
        fs::remove_all(Destination());
        m_log.Clear();
        WriteZip(Archive(), c.entries);
        // Built after WriteZip, so size and digest match and the refusal can come only from the
        // entries or the limits.
        auto options = Described();
        options.limits = c.limits;

        const auto result = ZipExtractor::Extract(options);

        EXPECT_FALSE(result.ok);
        // The reason is matched as well as the failure; otherwise a row could pass because some
        // other rule refused its archive.
        EXPECT_NE(result.error.find(c.reason), std::string::npos) << result.error;
        EXPECT_EQ(result.files, 0u);
        // Tree also reports folders, so this proves that not even an empty folder was created for
        // the harmless entry.
        EXPECT_EQ(Tree(Destination()), std::vector<std::string>{});
        EXPECT_TRUE(m_log.Contains("ZipExtractor>> cannot extract " + Archive().string())) << c.label;
        ExpectOutsideUntouched();
    }
}

TEST_F(ZipExtractorTest, NeverFollowsLinksPlantedInTheTree) {
    // A folder link: refused, nothing written through it.
    fs::create_directories(Destination());
    // The link has the name of the archive's own folder, so an extractor that simply opened
    // "demo07/evil.txt" would write into the sentinel folder.
    fs::create_directory_symlink(Outside(), Destination() / "demo07");
    WriteZip(Archive(), {{"demo07/evil.txt", "x"}});
    auto result = ZipExtractor::Extract(Described());
    EXPECT_FALSE(result.ok);
    EXPECT_NE(result.error.find("demo07/ is a link or not a folder"), std::string::npos) << result.error;
    ExpectOutsideUntouched();

    // A file link: replaced by the extracted file, its target left alone.
    fs::remove(Destination() / "demo07");
    // fs::remove above deleted the link itself and not the folder behind it, so the sentinel is
    // still there to serve as the target of this second link.
    fs::create_symlink(Outside() / "keep.txt", Destination() / "a.txt");
    WriteZip(Archive(), {{"a.txt", "new"}});
    result = ZipExtractor::Extract(Described());
    ASSERT_TRUE(result.ok) << result.error;
    // Reading "a.txt" would give "new" even if the data had gone through the link, so the test
    // also asks that the link itself is gone.
    EXPECT_FALSE(fs::is_symlink(Destination() / "a.txt"));
    EXPECT_EQ(ReadFile(Destination() / "a.txt"), "new");
    ExpectOutsideUntouched();
}

TEST_F(ZipExtractorTest, RefusesADestinationOutsideTheAppsFolders) {
    WriteZip(Archive(), {{"a.txt", "a"}});
    // The second path starts with the persistent folder's text and leaves it only through "..", so
    // comparing prefixes of the unresolved text would let it pass.
    const std::vector<std::string> destinations = {
        Outside().string(),
        (Persistent() / ".." / "outside").string(),
        "",
    };
    fs::create_directory_symlink(Outside(), Persistent() / "linked");
    // The fourth destination is a link lying inside the persistent folder and leading out of it;
    // only resolving the link reveals that. The strings in the braces are copies that live until
    // the loop ends.
    for (const std::string& destination : {destinations[0], destinations[1], destinations[2],
                                           (Persistent() / "linked").string()}) {
        SCOPED_TRACE(destination);
        auto options = Described();
        options.destination = destination;
        const auto result = ZipExtractor::Extract(options);
        EXPECT_FALSE(result.ok);
        EXPECT_NE(result.error.find("outside the app's folders"), std::string::npos) << result.error;
        ExpectOutsideUntouched();
    }
}

TEST_F(ZipExtractorTest, ChecksTheDescriptionBeforeOpeningTheArchive) {
    // The archive is valid and stays the same for all cases, so a failure can come only from the
    // description given with it.
    WriteZip(Archive(), {{"a.txt", "a"}});
    const std::string bytes = ReadFile(Archive());
    const std::string md5 = ziptest::Md5Hex(bytes);
    std::string upper = md5;
    // The cast keeps toupper within its domain: it is undefined for negative values other than
    // EOF, and plain char may be signed.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    std::string wrong = md5;
    // Picks a digit that is sure to differ: a leading '0' becomes '1', anything else becomes '0'.
    // The result is still well-formed hex of the right length.
    wrong[0] = wrong[0] == '0' ? '1' : '0';

    struct Case {
        const char* label;
        ZipExtractor::Description description;
        const char* error;  // empty: extracted
    };
    const std::vector<Case> cases = {
        {"matching", {md5, bytes.size()}, ""},
        {"upper-case digest", {upper, bytes.size()}, ""},
        {"wrong digest", {wrong, bytes.size()}, "differs from the description's " },
        {"empty digest", {"", bytes.size()}, "differs from the description's"},
        {"shorter size", {md5, bytes.size() - 1}, "size " },
        {"longer size", {md5, bytes.size() + 1}, "size "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        fs::remove_all(Destination());
        // Starts from Options and not Described, because each case brings its own description.
        auto options = Options();
        options.expected = c.description;
        const auto result = ZipExtractor::Extract(options);
        if (std::string(c.error).empty()) {
            EXPECT_TRUE(result.ok) << result.error;
            EXPECT_EQ(ReadFile(Destination() / "a.txt"), "a");
        } else {
            EXPECT_FALSE(result.ok);
            EXPECT_NE(result.error.find(c.error), std::string::npos) << result.error;
            // A mismatch is found before extraction, so the destination removed above must not
            // have gained the file.
            EXPECT_FALSE(fs::exists(Destination() / "a.txt"));
        }
    }
}

TEST_F(ZipExtractorTest, TruncatedOrCorruptArchivesFailWithoutAPartialFileInPlace) {
    // Random bytes hardly compress, so each entry takes up about its full size in the archive and
    // the offset computed below falls inside the second one's data.
    const std::string first = RandomBytes(100000, 1);
    const std::string second = RandomBytes(600000, 2);
    WriteZip(Archive(), {{"first.bin", first}, {"second.bin", second}});
    const std::string whole = ReadFile(Archive());
    // Offset of second.bin's data: past its local header, well inside its bytes.
    const std::size_t inSecond = whole.find("second.bin") + 10 + 300000;

    struct Case {
        const char* label;
        std::string bytes;
        const char* error;
    };
    std::string flipped = whole;
    // XOR with a nonzero value is certain to change the byte. The length and the directory stay
    // intact, so the damage shows only once the entry's data is read.
    flipped[inSecond] = static_cast<char>(flipped[inSecond] ^ 0x55);
    // A zip is found through the record at its very end, so both cuts make it unreadable as a
    // whole. Only the flipped byte gets as far as extracting, where it is reported as corrupt.
    const std::vector<Case> cases = {
        {"cut in the directory", whole.substr(0, whole.size() - 30), "not a readable zip archive"},
        {"cut in the data", whole.substr(0, inSecond), "not a readable zip archive"},
        {"empty", "", "not a readable zip archive"},
        {"no zip at all", RandomBytes(5000, 3), "not a readable zip archive"},
        {"flipped byte in the data", flipped, "corrupt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        fs::remove_all(Destination());
        WriteFile(Destination() / "second.bin", "old second");
        WriteFile(Archive(), c.bytes);

        // Options carries no description here; with one, the size or digest check would stop these
        // archives before the zip reader saw them.
        const auto result = ZipExtractor::Extract(Options());

        EXPECT_FALSE(result.ok);
        EXPECT_NE(result.error.find(c.error), std::string::npos) << result.error;
        // Either the old file or the whole new one, never a piece.
        EXPECT_EQ(ReadFile(Destination() / "second.bin"), "old second");
        // The flipped byte is met after part of second.bin has been produced, so the temporary
        // holding that part has to be removed on failure.
        ExpectNoTemporaries(Destination());
    }
    // With its description, a truncated archive never gets as far as minizip.
    WriteFile(Archive(), whole.substr(0, inSecond));
    auto options = Options();
    // Describes the whole archive while the truncated one is on disk. The error is expected to
    // name the size actually found, which is the length of the cut.
    options.expected = ZipExtractor::Description{ziptest::Md5Hex(whole), whole.size()};
    const auto result = ZipExtractor::Extract(options);
    EXPECT_FALSE(result.ok);
    EXPECT_NE(result.error.find("size " + std::to_string(inSecond)), std::string::npos) << result.error;
}

// 1 GiB of zeros deflates to about a megabyte: made once for both bombs.
const ziptest::Deflated& GibibyteOfZeros() {
    static const ziptest::Deflated zeros = ziptest::DeflateZeros(1ull << 30);
    return zeros;
}

TEST_F(ZipExtractorTest, StopsZipBombsBeforeTheyFillTheDisk) {
    const auto& zeros = GibibyteOfZeros();
    // Confirms that the archive really is a bomb: 1 GiB from under 2 MiB is an expansion of more
    // than 512 to 1.
    ASSERT_LT(zeros.data.size(), 2u << 20);
    struct Case {
        const char* label;
        // The uncompressed size put into the headers, which need not be what the data expands to.
        std::uint64_t declared;
        std::uint32_t crc;
        const char* error;
    };
    const std::vector<Case> cases = {
        // Honest headers: the directory alone gives it away.
        {"declared", 1ull << 30, zeros.crc, "expand beyond"},
        // Lying headers: at most the declared bytes come out, and the CRC fails.
        {"lying", 4096, 0x12345678u, "corrupt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        fs::remove_all(Destination());
        ZipEntry bomb{"zeros.bin", zeros.data};
        // The data is already deflated and goes in as it is, with the size and CRC declared here
        // in place of computed ones.
        bomb.raw = true;
        bomb.declaredSize = c.declared;
        bomb.declaredCrc = c.crc;
        WriteZip(Archive(), {{"ok.txt", "ok"}, bomb});

        const auto result = ZipExtractor::Extract(Described());

        EXPECT_FALSE(result.ok);
        EXPECT_NE(result.error.find(c.error), std::string::npos) << result.error;
        // 4096 bytes is what the lying entry declares and 2 is the length of "ok". The first check
        // bounds what the extractor reports, the next what is really on disk.
        EXPECT_LE(result.bytes, 4096u + 2u);
        EXPECT_LE(ziptest::BytesBelow(Destination()), 4096u + 2u);
        EXPECT_FALSE(fs::exists(Destination() / "zeros.bin"));
        ExpectNoTemporaries(Destination());
    }
}

TEST_F(ZipExtractorTest, ExpansionBudgetFollowsTheArchiveSize) {
    // 8 MiB of zeros in a ~8 KiB archive: within a generous allowance, beyond a tight one.
    const auto zeros = ziptest::DeflateZeros(8u << 20);
    ZipEntry entry{"zeros.bin", zeros.data};
    entry.raw = true;
    entry.declaredSize = 8u << 20;
    entry.declaredCrc = zeros.crc;
    WriteZip(Archive(), {entry});

    auto options = Described();
    // With no allowance only the ratio counts: 100 times an archive of about 8 KiB is roughly 800
    // KiB, far below the 8 MiB declared.
    options.limits.expansionAllowance = 0;
    options.limits.maxExpansion = 100;
    auto result = ZipExtractor::Extract(options);
    EXPECT_FALSE(result.ok);
    EXPECT_NE(result.error.find("expand beyond"), std::string::npos) << result.error;

    // The allowance alone now covers the 8388608 bytes, so the limit is inclusive enough for an
    // exact fit. The archive has not changed, so the description in these options still holds.
    options.limits.expansionAllowance = 8u << 20;
    result = ZipExtractor::Extract(options);
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(fs::file_size(Destination() / "zeros.bin"), 8u << 20);
}

// --- on the worker, awaited by a frame-stepped task --------------------------

class Installer : public engine::Behaviour {
public:
    bool resumed = false;
    bool succeeded = false;
    // Starts outside the range of real progress, so a value the task never stored stands out.
    float progressSeen = -1.0f;
    void Install(ZipExtractor& extractor) { StartTask(Run(extractor)); }

private:
    engine::Task Run(ZipExtractor& extractor) {
        // Suspends until the extractor has finished, successfully or not. The extractor is held by
        // reference and has to outlive the task. Nothing suspends after this line, so a test that
        // sees `resumed` can rely on the other two values being set.
        co_await extractor;
        resumed = true;
        succeeded = extractor.Succeeded();
        progressSeen = extractor.Progress();
    }
};

// Lets the worker write one chunk per permit.
struct Gate {
    std::atomic<int> permits{0};
    std::atomic<int> arrived{0};  // chunks written so far
    std::atomic<bool> open{false};
    // Runs on the worker thread as the afterChunk callback. The arrival is counted before
    // blocking, so the test thread can tell that a chunk is written while the worker is still
    // held. Once `open` is set, permits no longer matter.
    void Wait() {
        arrived.fetch_add(1);
        while (!open.load()) {
            int p = permits.load();
            // Takes one permit only if the count is still the value just read. The weak form may
            // fail for no reason, and the loop then simply tries again.
            if (p > 0 && permits.compare_exchange_weak(p, p - 1)) break;
            std::this_thread::yield();
        }
    }
};

TEST_F(ZipExtractorTest, WorkerReportsProgressAndWakesTheWaitingTaskInVirtualTime) {
    engine::test::World world;
    // Set again after the world is built, so that this folder is the one in force when the
    // extractor checks its destination.
    engine::Application::SetPersistentDataPath(Persistent().string());
    constexpr std::size_t kChunk = 64 * 1024;
    // Exactly eight chunks, so each one moves progress by 1/8, which a float holds exactly.
    const std::string data = RandomBytes(8 * kChunk, 4);
    WriteZip(Archive(), {{"big.bin", data}});

    Gate gate;
    auto options = Described();
    options.chunkSize = kChunk;
    // The callback refers to the gate on this stack frame. The gate is declared before the
    // extractor and so destroyed after it, which keeps it alive for as long as the worker may call
    // it.
    options.afterChunk = [&] { gate.Wait(); };
    ZipExtractor extractor(options);
    auto& installer = world.Spawn("Installer").AddComponent<Installer>();
    installer.Install(extractor);

    // Held after its first chunk: frames go by, the task keeps waiting.
    ASSERT_TRUE(WaitReal([&] { return extractor.Progress() > 0.0f; }));
    world.RunFrames(5);
    EXPECT_FALSE(installer.resumed);
    EXPECT_FALSE(extractor.IsDone());
    EXPECT_EQ(extractor.GetPhase(), ZipExtractor::Phase::Extracting);
    EXPECT_FLOAT_EQ(extractor.Progress(), 1.0f / 8.0f);
    // The data goes to a temporary first; the real name appears only once the file is complete.
    EXPECT_FALSE(fs::exists(Destination() / "big.bin"));

    // Each permit moves progress by one chunk.
    float last = extractor.Progress();
    // Starts at 2 because the first chunk has already arrived without a permit, and ends with half
    // of the file written.
    for (int step = 2; step <= 4; ++step) {
        gate.permits.fetch_add(1);
        // An arrival is counted inside afterChunk, so the checks below require progress to be
        // updated before that callback: with two arrivals it must already read 2/8.
        ASSERT_TRUE(WaitReal([&] { return gate.arrived.load() == step; }));
        world.RunFrames(1);
        EXPECT_GT(extractor.Progress(), last);
        EXPECT_FLOAT_EQ(extractor.Progress(), static_cast<float>(step) / 8.0f);
        last = extractor.Progress();
        EXPECT_FALSE(installer.resumed);
    }

    gate.open.store(true);
    ASSERT_TRUE(WaitReal([&] {
        // The task is resumed by the world's frames, so they have to keep running while the worker
        // finishes in real time.
        world.RunFrames(1);
        return installer.resumed;
    }));
    EXPECT_TRUE(installer.succeeded);
    EXPECT_FLOAT_EQ(installer.progressSeen, 1.0f);
    EXPECT_EQ(extractor.GetPhase(), ZipExtractor::Phase::Done);
    EXPECT_EQ(ReadFile(Destination() / "big.bin"), data);
}

TEST_F(ZipExtractorTest, CancelledOrDestroyedMidwayLeavesNoPartialFile) {
    constexpr std::size_t kChunk = 64 * 1024;
    const std::string data = RandomBytes(8 * kChunk, 5);
    WriteZip(Archive(), {{"done.txt", "done"}, {"big.bin", data}});
    WriteFile(Destination() / "big.bin", "old big");

    // The cancelled round has to come first. It leaves "old big" in place for the next one, while
    // the destroyed round may finish the file, after which the check for the old content would
    // fail.
    for (const bool destroy : {false, true}) {
        SCOPED_TRACE(destroy ? "destroyed" : "cancelled");
        Gate gate;
        auto options = Described();
        options.chunkSize = kChunk;
        options.afterChunk = [&] { gate.Wait(); };
        auto extractor = std::make_unique<ZipExtractor>(options);
        // done.txt is one chunk; big.bin's first chunk follows it.
        gate.permits.store(1);
        // The one permit lets the worker past done.txt. The second arrival means it is held inside
        // big.bin with seven of eight chunks still to come.
        ASSERT_TRUE(WaitReal([&] { return gate.arrived.load() == 2; }));
        if (destroy) {
            // The destructor cancels, then joins; the worker may or may not
            // get through the open gate first: either way big.bin is whole.
            gate.open.store(true);
            // The gate has to be open by now: the destructor joins the worker, and one still
            // waiting for a permit would never return.
            extractor.reset();
            const std::string now = ReadFile(Destination() / "big.bin");
            EXPECT_TRUE(now == "old big" || now == data);
        } else {
            // Cancelling before the gate opens makes the outcome certain, since the worker cannot
            // write another chunk without the request being there already.
            extractor->Cancel();
            gate.open.store(true);
            ASSERT_TRUE(WaitReal([&] { return extractor->IsDone(); }));
            EXPECT_FALSE(extractor->Succeeded());
            EXPECT_TRUE(extractor->GetResult().cancelled);
            // done.txt was complete before the cancellation, so it is counted and stays in place.
            EXPECT_EQ(extractor->GetResult().files, 1u);
            EXPECT_EQ(ReadFile(Destination() / "big.bin"), "old big");
        }
        EXPECT_EQ(ReadFile(Destination() / "done.txt"), "done");
        ExpectNoTemporaries(Destination());
    }
}

TEST_F(ZipExtractorTest, FailureOnTheWorkerIsLoggedAndEndsTheWait) {
    engine::test::World world;
    engine::Application::SetPersistentDataPath(Persistent().string());
    WriteFile(Archive(), "not a zip");
    // The worker starts on construction and may have failed before the task awaits it, so the wait
    // has to end in that case too.
    ZipExtractor extractor(Options());
    auto& installer = world.Spawn("Installer").AddComponent<Installer>();
    installer.Install(extractor);
    ASSERT_TRUE(WaitReal([&] {
        world.RunFrames(1);
        return installer.resumed;
    }));
    EXPECT_FALSE(installer.succeeded);
    // A failed extraction must not report full progress, or a progress bar would show it as
    // finished.
    EXPECT_LT(installer.progressSeen, 1.0f);
    EXPECT_NE(extractor.GetResult().error.find("not a readable zip archive"), std::string::npos);
    EXPECT_TRUE(m_log.Contains("ZipExtractor>> cannot extract " + Archive().string()));
}

}  // namespace
