// The streaming download gathers chunks in its 256 KiB receive buffer and
// writes the buffer when it fills: these cases are where that can go wrong
// (the last partial block, a body of exactly one block, an abort or a failed
// write with a block half full).

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "content/SingleStreamingDownloader.h"
#include "content/SingleStreamingWebRequest.h"
#include "engine/log/LogSinks.h"
#include "tests/content/downloads/DownloadTestSupport.h"

using CustomDownloader::SingleStreamingDownloader;
using CustomDownloader::SingleStreamingWebRequest;
using downloadtest::NetWorld;
using downloadtest::RunUntilNet;
using engine::test::HttpFault;

namespace {

constexpr std::size_t kBlock = SingleStreamingWebRequest::kReceiveBufferSize;

class StreamingBatchTest : public ::testing::Test {
protected:
    NetWorld net;
    engine::MemorySink log;

    std::filesystem::path Target(const std::string& name) {
        const auto target = net.Local(name);
        std::filesystem::create_directories(target.parent_path());
        return target;
    }

    bool Await(SingleStreamingWebRequest& request) {
        auto& waiter = net.world.Spawn("Waiter").AddComponent<downloadtest::Waiter>();
        waiter.Wait(request);
        return RunUntilNet(net.world, [&] { return waiter.done; });
    }
};

// --- bodies ending anywhere in a block ------------------------------------------

enum class Source { Announced, Chunked, LocalFile };

struct BodyCase {
    const char* name;
    std::size_t size;
    Source source;
};
void PrintTo(const BodyCase& c, std::ostream* os) { *os << c.name; }

class StreamingBatchBody : public StreamingBatchTest, public ::testing::WithParamInterface<BodyCase> {};

// The file is whole as soon as the wait ends, before the download is
// disposed (which closes the file): callers check and move it right then.
TEST_P(StreamingBatchBody, FileIsWholeWhenTheWaitEnds) {
    const auto& c = GetParam();
    const std::string body = downloadtest::RandomBytes(c.size, static_cast<unsigned>(c.size));
    std::string url;
    if (c.source == Source::LocalFile) {
        const auto source = net.world.PersistentDataFolder() / "source" / "body.bin";
        std::filesystem::create_directories(source.parent_path());
        downloadtest::WriteFile(source, body);
        url = "file://" + source.string();
    } else {
        net.server.WriteFile("/body.bin", body);
        if (c.source == Source::Chunked) net.server.SetFault("/body.bin", HttpFault().Chunked());
        url = net.server.Url("/body.bin");
    }
    const auto target = Target("body.bin");
    SingleStreamingWebRequest request(url, target.string(), static_cast<std::int32_t>(c.size));
    ASSERT_TRUE(Await(request));
    EXPECT_FALSE(request.IsError());
    EXPECT_FLOAT_EQ(request.Progress(), 1.0f);
    EXPECT_TRUE(request.Downloader()->IsComplete());
    EXPECT_EQ(request.Downloader()->WriteError(), 0);
    EXPECT_EQ(std::filesystem::file_size(target), c.size);
    EXPECT_TRUE(downloadtest::ReadFile(target) == body);
    request.Dispose();
    // Closing writes nothing more.
    EXPECT_TRUE(downloadtest::ReadFile(target) == body);
    EXPECT_EQ(log.CountContaining("SingleStreamingWebRequest"), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, StreamingBatchBody,
    ::testing::Values(BodyCase{"OneByte", 1, Source::Announced}, BodyCase{"OneByteChunked", 1, Source::Chunked},
                      BodyCase{"BlockLessOne", kBlock - 1, Source::Announced},
                      BodyCase{"ExactlyOneBlock", kBlock, Source::Announced},
                      BodyCase{"ExactlyOneBlockChunked", kBlock, Source::Chunked},
                      BodyCase{"BlockPlusOne", kBlock + 1, Source::Announced},
                      BodyCase{"BlockPlusOneChunked", kBlock + 1, Source::Chunked},
                      BodyCase{"TwoBlocks", 2 * kBlock, Source::Announced},
                      BodyCase{"MidThirdBlock", 2 * kBlock + 70001, Source::Chunked},
                      BodyCase{"ManyBlocksAndATail", 9 * kBlock + 17, Source::Announced},
                      BodyCase{"LocalExactlyOneBlock", kBlock, Source::LocalFile},
                      BodyCase{"LocalBlocksAndATail", 3 * kBlock + 5, Source::LocalFile}),
    [](const auto& info) { return std::string(info.param.name); });

// --- the blocks themselves ----------------------------------------------------

// While the server holds back the rest, the file has only whole blocks: the
// bytes past the last one wait in the buffer, and nothing is written twice.
TEST_F(StreamingBatchTest, MidTransferTheFileHoldsWholeBlocksOnly) {
    const std::size_t stallAt = kBlock + 37856;
    const std::string body = downloadtest::RandomBytes(3 * kBlock, 11);
    net.server.WriteFile("/big.bin", body);
    net.server.SetFault("/big.bin", HttpFault().StallAfter(stallAt));
    const auto target = Target("big.bin");
    SingleStreamingWebRequest request(net.server.Url("/big.bin"), target.string(), 0);
    ASSERT_TRUE(RunUntilNet(net.world, [&] {
        return static_cast<std::size_t>(request.Downloader()->ReceivedLength()) == stallAt;
    }));
    EXPECT_TRUE(request.KeepWaiting());
    EXPECT_EQ(std::filesystem::file_size(target), kBlock);
    EXPECT_TRUE(downloadtest::ReadFile(target) == body.substr(0, kBlock));
    net.server.ReleaseStalls();
    ASSERT_TRUE(Await(request));
    EXPECT_FALSE(request.IsError());
    EXPECT_TRUE(downloadtest::ReadFile(target) == body);
}

// --- abort with a block half full ----------------------------------------------

struct AbortCase {
    const char* name;
    std::size_t stallAt;
};
void PrintTo(const AbortCase& c, std::ostream* os) { *os << c.name; }

class StreamingBatchAbort : public StreamingBatchTest, public ::testing::WithParamInterface<AbortCase> {};

// Disposing mid-way closes the file with every byte that arrived in it, in
// order, and none after: what the progress counted is what the file holds.
TEST_P(StreamingBatchAbort, DisposeWritesWhatArrivedAndNothingMore) {
    const auto& c = GetParam();
    const std::string body = downloadtest::RandomBytes(4 * kBlock, 13);
    net.server.WriteFile("/big.bin", body);
    net.server.SetFault("/big.bin", HttpFault().StallAfter(c.stallAt));
    const auto target = Target("big.bin");
    auto request = std::make_unique<SingleStreamingWebRequest>(net.server.Url("/big.bin"), target.string(),
                                                               static_cast<std::int32_t>(body.size()));
    ASSERT_TRUE(RunUntilNet(net.world, [&] {
        return static_cast<std::size_t>(request->Downloader()->ReceivedLength()) == c.stallAt;
    }));
    EXPECT_TRUE(request->KeepWaiting());
    request->Dispose();
    EXPECT_EQ(request->Downloader(), nullptr);
    EXPECT_FALSE(request->KeepWaiting());
    net.server.ReleaseStalls();
    ASSERT_EQ(std::filesystem::file_size(target), c.stallAt);
    EXPECT_TRUE(downloadtest::ReadFile(target) == body.substr(0, c.stallAt));
    request.reset();
    EXPECT_EQ(std::filesystem::file_size(target), c.stallAt);
}

INSTANTIATE_TEST_SUITE_P(Points, StreamingBatchAbort,
                         ::testing::Values(AbortCase{"InTheFirstBlock", 100000}, AbortCase{"AtOneBlock", kBlock},
                                           AbortCase{"InTheSecondBlock", kBlock + 1000},
                                           AbortCase{"InTheThirdBlock", 2 * kBlock + 99999}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- a write that fails with a block half full -----------------------------------

// Files of this process may not grow past `bytes` while it lives, the way a
// full disk stops them: the write that would cross fails (EFBIG) instead of
// ending the process.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        m_previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &m_previous);
        rlimit limit = m_previous;
        limit.rlim_cur = bytes;
        m_active = setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &m_previous);
        std::signal(SIGXFSZ, m_previousHandler);
    }
    bool Active() const { return m_active; }

private:
    rlimit m_previous{};
    void (*m_previousHandler)(int) = SIG_DFL;
    bool m_active = false;
};

struct WriteFailureCase {
    const char* name;
    std::size_t bodySize;
    std::size_t limit;
    bool chunked;
    std::int32_t expected;
};
void PrintTo(const WriteFailureCase& c, std::ostream* os) { *os << c.name; }

class StreamingBatchWriteFailure : public StreamingBatchTest,
                                   public ::testing::WithParamInterface<WriteFailureCase> {};

// However much of the body arrived, a file that did not get all of it is an
// error, never a finished download; also when only the last, partial block
// fails, after libcurl has seen the whole body arrive.
TEST_P(StreamingBatchWriteFailure, IsAnErrorNeverASuccess) {
    const auto& c = GetParam();
    const std::string body = downloadtest::RandomBytes(c.bodySize, 17);
    net.server.WriteFile("/body.bin", body);
    if (c.chunked) net.server.SetFault("/body.bin", HttpFault().Chunked());
    const auto target = Target("body.bin");
    {
        const FileSizeLimit limit(c.limit);
        ASSERT_TRUE(limit.Active());
        SingleStreamingWebRequest request(net.server.Url("/body.bin"), target.string(), c.expected);
        ASSERT_TRUE(Await(request));
        EXPECT_TRUE(request.IsError());
        EXPECT_FALSE(request.Downloader()->IsComplete());
        EXPECT_NE(request.Downloader()->WriteError(), 0);
        request.Dispose();
    }
    EXPECT_EQ(downloadtest::CountLines(log, "SingleStreamingWebRequest:200"), 1u);
    EXPECT_EQ(log.CountContaining("SingleStreamingWebRequest:"), 1u);
    EXPECT_EQ(log.CountContaining("[SingleStreamingWebRequest] " + net.server.Url("/body.bin") + ": "), 1u);
    // What did reach the file is the body's start, for the caller to delete.
    const std::string written = downloadtest::ReadFile(target);
    EXPECT_LE(written.size(), c.limit);
    EXPECT_TRUE(body.compare(0, written.size(), written) == 0);
}

INSTANTIATE_TEST_SUITE_P(
    Limits, StreamingBatchWriteFailure,
    ::testing::Values(
        // The second block's write crosses the limit while the body still flows.
        WriteFailureCase{"MidBody", 4 * kBlock, kBlock + 1000, false, 0},
        // Every block is written; the last, partial one is not.
        WriteFailureCase{"LastPartialBlock", 2 * kBlock + 75712, 2 * kBlock + 30000, false, 0},
        // No length announced and none expected: only the failed write shows it.
        WriteFailureCase{"LastPartialBlockUnannounced", kBlock + 40000, kBlock + 1, true, 0},
        // A body smaller than one block: only the end writes anything.
        WriteFailureCase{"SingleSmallBlock", 50000, 20000, true, 50000}),
    [](const auto& info) { return std::string(info.param.name); });

// The handler on its own, writing to a device that is always full: a chunk
// the stream only gathers is accepted, and the failure shows at the end.
TEST(StreamingBatchHandler, FailedFinalWriteLeavesTheDownloadIncomplete) {
    auto fs = std::shared_ptr<std::FILE>(std::fopen("/dev/full", "wb"), [](std::FILE* f) {
        if (f) std::fclose(f);
    });
    ASSERT_NE(fs, nullptr);
    SingleStreamingDownloader handler(fs, kBlock, 100);
    const std::uint8_t bytes[100] = {};
    ASSERT_TRUE(handler.ReceiveData(bytes, 100));
    EXPECT_EQ(handler.WriteError(), 0);
    EXPECT_TRUE(handler.IsComplete());
    handler.CompleteContent();
    EXPECT_EQ(handler.WriteError(), ENOSPC);
    EXPECT_FALSE(handler.IsComplete());
    EXPECT_FLOAT_EQ(handler.GetProgress(), 1.0f);  // all arrived; it is the file that is not whole
    // Nothing more is taken once a write has failed.
    EXPECT_FALSE(handler.ReceiveData(bytes, 10));
    EXPECT_EQ(handler.ReceivedLength(), 100);
}

}  // namespace
