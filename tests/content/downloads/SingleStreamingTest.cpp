/*
 * Checks the streaming download at two levels: first the receive handler, fed by hand with byte
 * chunks and a local stream, then the whole request against a loopback server. A request starts
 * its transfer when it is constructed, so a test sets the server's fault and creates the target
 * folder before that. The transfer then moves on a worker thread, while the outcome is taken up by
 * polling KeepWaiting, mostly through a Waiter task stepped frame by frame. Dispose closes the
 * target and drops the handler, so lengths and totals are read before it. The last part has a
 * behaviour own the request and be destroyed from its progress listener.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <optional>

#include "content/SingleStreamingDownloader.h"
#include "content/SingleStreamingWebRequest.h"
#include "engine/log/LogSinks.h"
#include "engine/net/WebClient.h"
#include "tests/content/downloads/DownloadTestSupport.h"

using CustomDownloader::SingleStreamingDownloader;
using CustomDownloader::SingleStreamingWebRequest;
using downloadtest::NetWorld;
using downloadtest::RunUntilNet;
using downloadtest::WaitReal;
using engine::test::HttpFault;

namespace {

// The stream is shared so that a test can still flush it while the handler holds it too. A
// shared_ptr built from a pointer and a deleter runs the deleter even for null, and fclose must
// not get null, hence the check inside it for a failed fopen.
std::shared_ptr<std::FILE> OpenTemp(const std::filesystem::path& path) {
    std::filesystem::create_directories(path.parent_path());
    return std::shared_ptr<std::FILE>(std::fopen(path.c_str(), "wb"), [](std::FILE* f) {
        if (f) std::fclose(f);
    });
}

// --- the receive handler on its own -----------------------------------------

struct ProgressCase {
    const char* name;
    // Size given to the handler's constructor; 0 means that none is known.
    std::int32_t expected;
    // Length passed to ReceiveContentLength; nullopt skips the call, as for a response without a
    // length header.
    std::optional<std::uint64_t> announced;
    int bytes;
    float progress;
    bool complete;
};
void PrintTo(const ProgressCase& c, std::ostream* os) { *os << c.name; }

class StreamingHandlerProgress : public ::testing::TestWithParam<ProgressCase> {};

// The total is the announced length if there is one, otherwise the expected size, and progress is
// the received bytes over that total. HeaderReplacesExpected shows the order: 500 bytes give 500 /
// 2000 = 0.25, not 500 / 1000 = 0.5.
TEST_P(StreamingHandlerProgress, FollowsExpectedSizeOrAnnouncement) {
    const auto& c = GetParam();
    engine::test::World world;
    const auto file = world.DataFolder() / "out.bin";
    auto fs = OpenTemp(file);
    SingleStreamingDownloader handler(fs, SingleStreamingWebRequest::kReceiveBufferSize, c.expected);
    // The announcement comes before the data, as headers come before a body.
    if (c.announced) handler.ReceiveContentLength(*c.announced);
    const std::string data = downloadtest::RandomBytes(static_cast<std::size_t>(c.bytes));
    // Two chunks, as the network would split them.
    const int half = c.bytes / 2;
    ASSERT_TRUE(handler.ReceiveData(reinterpret_cast<const std::uint8_t*>(data.data()), half));
    ASSERT_TRUE(handler.ReceiveData(reinterpret_cast<const std::uint8_t*>(data.data()) + half, c.bytes - half));
    EXPECT_FLOAT_EQ(handler.GetProgress(), c.progress);
    EXPECT_FLOAT_EQ(handler.Progress(), c.progress);
    EXPECT_EQ(handler.IsComplete(), c.complete);
    // No case reaches the 256 KiB buffer size, so the bytes may still sit in the stream's buffer;
    // without the flush the file could read as empty.
    std::fflush(fs.get());
    EXPECT_TRUE(downloadtest::ReadFile(file) == data);
}

// The edges are a total of 0, which must give 0 rather than a division by zero, and 1500 bytes of
// an expected 1000, where progress is capped at 1 and the surplus is still written and counts as
// complete.
INSTANTIATE_TEST_SUITE_P(
    Cases, StreamingHandlerProgress,
    ::testing::Values(ProgressCase{"ExpectedNoHeaderHalf", 1000, std::nullopt, 500, 0.5f, false},
                      ProgressCase{"HeaderReplacesExpected", 1000, 2000, 500, 0.25f, false},
                      ProgressCase{"ZeroExpectedNoHeader", 0, std::nullopt, 500, 0.0f, false},
                      ProgressCase{"ZeroExpectedHeader", 0, 1000, 500, 0.5f, false},
                      ProgressCase{"Exact", 1000, std::nullopt, 1000, 1.0f, true},
                      ProgressCase{"MoreThanExpected", 1000, std::nullopt, 1500, 1.0f, true}),
    [](const auto& info) { return std::string(info.param.name); });

// A false return from ReceiveData tells the transfer to stop. Null data and a zero length both
// give it and leave the count alone, so one real byte afterwards makes exactly 1 of 1000.
TEST(StreamingHandler, EmptyChunkStopsAndCompletionKeepsWhatArrived) {
    engine::test::World world;
    auto fs = OpenTemp(world.DataFolder() / "out.bin");
    SingleStreamingDownloader handler(fs, 16, 1000);
    const std::uint8_t byte = 1;
    EXPECT_FALSE(handler.ReceiveData(nullptr, 10));
    EXPECT_FALSE(handler.ReceiveData(&byte, 0));
    EXPECT_EQ(handler.ReceivedLength(), 0);
    ASSERT_TRUE(handler.ReceiveData(&byte, 1));
    EXPECT_FALSE(handler.IsComplete());
    // The end of a body without a length is no proof that all of it came.
    handler.CompleteContent();
    EXPECT_EQ(handler.ReceivedLength(), 1);
    // CompleteContent does not raise the received count to the total: 1 / 1000 stays 0.001, and
    // IsShort is what marks the gap.
    EXPECT_TRUE(handler.IsShort());
    EXPECT_FALSE(handler.IsComplete());
    EXPECT_FLOAT_EQ(handler.GetProgress(), 0.001f);
}

// With neither an expected nor an announced size there is nothing to measure against, so four
// received bytes and the end of the content still give progress 0 and an incomplete handler. A
// request must therefore not treat a false IsComplete alone as a failure; the Expected0NoHeader
// case below ends without an error.
TEST(StreamingHandler, ZeroExpectedStaysZeroEvenAtTheEnd) {
    engine::test::World world;
    auto fs = OpenTemp(world.DataFolder() / "out.bin");
    SingleStreamingDownloader handler(fs, 16, 0);
    const std::uint8_t bytes[4] = {1, 2, 3, 4};
    ASSERT_TRUE(handler.ReceiveData(bytes, 4));
    handler.CompleteContent();
    EXPECT_FLOAT_EQ(handler.GetProgress(), 0.0f);
    EXPECT_FALSE(handler.IsComplete());
}

// Total is a signed 32-bit value while the announcement is 64-bit. 5 GiB is 5368709120; keeping
// just the low 32 bits would leave 1 GiB, a plausible but wrong total, so the value is capped at
// 2147483647 instead.
TEST(StreamingHandler, HugeAnnouncementSaturatesInsteadOfWrapping) {
    engine::test::World world;
    auto fs = OpenTemp(world.DataFolder() / "out.bin");
    SingleStreamingDownloader handler(fs, 16, 10);
    handler.ReceiveContentLength(5ull << 30);
    EXPECT_EQ(handler.Total(), INT32_MAX);
    const std::uint8_t byte = 1;
    ASSERT_TRUE(handler.ReceiveData(&byte, 1));
    // One byte of the capped total is about 4.7e-10: tiny, but neither zero nor negative, as it
    // could be after a wrap.
    EXPECT_GT(handler.GetProgress(), 0.0f);
    EXPECT_LT(handler.GetProgress(), 0.001f);
    handler.ReceiveContentLength(512ull << 20);  // the bench's file fits
    EXPECT_EQ(handler.Total(), 512 << 20);
}

TEST(StreamingHandler, FailedWriteStopsTheTransfer) {
    engine::test::World world;
    // A read-only stream: every write fails.
    const auto path = world.DataFolder() / "ro.bin";
    downloadtest::WriteFile(path, "x");
    auto fs = std::shared_ptr<std::FILE>(std::fopen(path.c_str(), "rb"), [](std::FILE* f) { std::fclose(f); });
    SingleStreamingDownloader handler(fs, 16, 100);
    const std::uint8_t bytes[8] = {};
    // Eight bytes would fit in the 16-byte buffer, but a stream opened for reading refuses the
    // write itself, so the failure shows at once and not at a later flush. The refused bytes are
    // not counted as received.
    EXPECT_FALSE(handler.ReceiveData(bytes, 8));
    EXPECT_EQ(handler.ReceivedLength(), 0);
}

// --- the streaming request against the loopback server ------------------------

class StreamingRequestTest : public ::testing::Test {
protected:
    NetWorld net;
    engine::MemorySink log;
    // 1 MiB, exactly four receive buffers. Member initializers run before SetUp, so the content is
    // ready when it is served.
    std::string body = downloadtest::RandomBytes(1 << 20);

    void SetUp() override { net.server.WriteFile("/archive.zip", body); }

    // Awaits the request in a task, stepping frames until the wait ends.
    bool Await(SingleStreamingWebRequest& request) {
        // The waiter's task keeps a reference to the request, so the request has to stay alive
        // until the wait ends. The result is false if the frame limit passes first.
        auto& waiter = net.world.Spawn("Waiter").AddComponent<downloadtest::Waiter>();
        waiter.Wait(request);
        return RunUntilNet(net.world, [&] { return waiter.done; });
    }
};

TEST_F(StreamingRequestTest, WritesTheBodyToTheFileThroughTheReceiveBuffer) {
    const auto target = net.Local("archive.zip");
    std::filesystem::create_directories(target.parent_path());
    // The expected size of 1000 is deliberately wrong: the server announces 1048576 bytes, and the
    // checks on Total and progress hold only if that replaces it.
    SingleStreamingWebRequest request(net.server.Url("/archive.zip"), target.string(), 1000);
    std::vector<float> reported;
    request.OnProgress = [&](float p) { reported.push_back(p); };
    ASSERT_NE(request.Downloader(), nullptr);
    EXPECT_EQ(request.Downloader()->BufferSize(), 262144u);
    ASSERT_TRUE(Await(request));
    EXPECT_FALSE(request.IsError());
    EXPECT_FLOAT_EQ(request.Progress(), 1.0f);
    EXPECT_TRUE(request.Downloader()->IsComplete());
    EXPECT_EQ(request.Downloader()->Total(), static_cast<std::int32_t>(body.size()));  // the announcement won
    ASSERT_FALSE(reported.empty());
    // Progress may not step back. A byte counted against the expected 1000 before the announcement
    // took effect would report too high a value, and the next report against 1 MiB would be lower.
    EXPECT_TRUE(std::is_sorted(reported.begin(), reported.end()));
    EXPECT_FLOAT_EQ(reported.back(), 1.0f);
    // The server was asked for no content encoding.
    auto seen = net.server.LastRequest("/archive.zip");
    ASSERT_TRUE(seen.has_value());
    EXPECT_FALSE(seen->HasHeader("Accept-Encoding"));
    request.Dispose();
    // Compared inside EXPECT_TRUE, so that a mismatch does not print a megabyte of binary data.
    EXPECT_TRUE(downloadtest::ReadFile(target) == body);
}

TEST_F(StreamingRequestTest, TextIsStoredUnencoded) {
    // One repeated letter compresses extremely well, so a body stored in an encoded form would
    // differ plainly from these 50000 bytes.
    const std::string text(50000, 't');
    net.server.WriteFile("/list.txt", text);
    const auto target = net.Local("list.txt");
    std::filesystem::create_directories(target.parent_path());
    SingleStreamingWebRequest request(net.server.Url("/list.txt"), target.string(), static_cast<std::int32_t>(text.size()));
    ASSERT_TRUE(Await(request));
    EXPECT_FALSE(request.IsError());
    request.Dispose();
    EXPECT_EQ(downloadtest::ReadFile(target), text);
}

struct LiveProgressCase {
    const char* name;
    std::size_t fileSize;
    // A chunked response carries no length, which leaves the expected size as the total.
    bool chunked;
    std::int32_t expected;
    float atHalfway;
    float atEnd;
};
void PrintTo(const LiveProgressCase& c, std::ostream* os) { *os << c.name; }

class StreamingLiveProgress : public StreamingRequestTest, public ::testing::WithParamInterface<LiveProgressCase> {};

// The server pauses after 500 bytes so the progress can be read mid-way.
TEST_P(StreamingLiveProgress, ProgressAfter500Bytes) {
    const auto& c = GetParam();
    const std::string data = downloadtest::RandomBytes(c.fileSize, 3);
    net.server.WriteFile("/part.bin", data);
    HttpFault fault;
    fault.StallAfter(500);
    if (c.chunked) fault.Chunked();
    net.server.SetFault("/part.bin", fault);
    const auto target = net.Local("part.bin");
    std::filesystem::create_directories(target.parent_path());
    SingleStreamingWebRequest request(net.server.Url("/part.bin"), target.string(), c.expected);
    // Nothing polls the request here: the bytes arrive on the worker thread, and the handler's
    // count can be watched without ending the wait.
    ASSERT_TRUE(RunUntilNet(net.world, [&] { return request.Downloader()->ReceivedLength() == 500; }));
    EXPECT_TRUE(request.KeepWaiting());
    EXPECT_FLOAT_EQ(request.Progress(), c.atHalfway);
    // The stall has to be released before awaiting, or the transfer would sit there until the
    // stall time-out and end as an error.
    net.server.ReleaseStalls();
    ASSERT_TRUE(Await(request));
    EXPECT_FALSE(request.IsError());
    EXPECT_FLOAT_EQ(request.Progress(), c.atEnd);
    request.Dispose();
    EXPECT_TRUE(downloadtest::ReadFile(target) == data);
}

// After 500 bytes the cases read 500 / 1000, 500 / 2000 and, with no known total, 0. The last one
// stays at 0 to the end although the download succeeds, so progress 1 is no general sign of
// success.
INSTANTIATE_TEST_SUITE_P(Cases, StreamingLiveProgress,
                         ::testing::Values(LiveProgressCase{"Expected1000NoHeader", 1000, true, 1000, 0.5f, 1.0f},
                                           LiveProgressCase{"Header2000", 2000, false, 1000, 0.25f, 1.0f},
                                           LiveProgressCase{"Expected0NoHeader", 1000, true, 0, 0.0f, 0.0f}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(StreamingRequestTest, NotFoundEndsOnTheFirstPollAfterTheStatusAndLogsIt) {
    const auto target = net.Local("missing.zip");
    std::filesystem::create_directories(target.parent_path());
    SingleStreamingWebRequest request(net.server.Url("/missing.zip"), target.string(), 100);
    // WaitReal waits for the status without polling the request, so the KeepWaiting below really
    // is the first poll. That one call must end the wait, set the error and write the log line.
    ASSERT_TRUE(WaitReal([&] { return request.Request()->ResponseCode() != 0; }));
    EXPECT_FALSE(request.KeepWaiting());
    EXPECT_TRUE(request.IsError());
    EXPECT_TRUE(log.Contains("SingleStreamingWebRequest:404"));
    EXPECT_EQ(log.CountContaining("SingleStreamingWebRequest:"), 1u);
}

// Even 204, a success in HTTP terms, and 301, a redirect, count as errors, and each is logged
// under its own code. The log is kept across the loop, but as the codes differ, an earlier line
// cannot satisfy a later check.
TEST_F(StreamingRequestTest, OtherStatusesAreErrorsToo) {
    for (const int status : {204, 301, 400, 500, 503}) {
        net.server.SetFault("/archive.zip", HttpFault().Status(status, "x"));
        const auto target = net.Local("s" + std::to_string(status));
        std::filesystem::create_directories(target.parent_path());
        SingleStreamingWebRequest request(net.server.Url("/archive.zip"), target.string(), 100);
        ASSERT_TRUE(Await(request)) << status;
        EXPECT_TRUE(request.IsError()) << status;
        EXPECT_TRUE(log.Contains("SingleStreamingWebRequest:" + std::to_string(status))) << status;
    }
}

// The stall tests further down take their cases in this form too.
struct BrokenCase {
    const char* name;
    HttpFault fault;
};
void PrintTo(const BrokenCase& c, std::ostream* os) { *os << c.name; }

class StreamingBrokenBody : public StreamingRequestTest, public ::testing::WithParamInterface<BrokenCase> {};

// However the body breaks off, the result is an error, never a complete file.
TEST_P(StreamingBrokenBody, IsReportedAsError) {
    net.server.SetFault("/archive.zip", GetParam().fault);
    const auto target = net.Local("archive.zip");
    std::filesystem::create_directories(target.parent_path());
    // The true size is passed as expected because the chunked case announces none; without it
    // there would be no total for that body to fall short of.
    SingleStreamingWebRequest request(net.server.Url("/archive.zip"), target.string(),
                                      static_cast<std::int32_t>(body.size()));
    ASSERT_TRUE(Await(request));
    EXPECT_TRUE(request.IsError());
    EXPECT_LT(request.Progress(), 1.0f);
    EXPECT_FALSE(request.Downloader()->IsComplete());
    EXPECT_LT(request.Downloader()->ReceivedLength(), request.Downloader()->Total());
    // The status line is exactly the code; the reason follows on a line of its own.
    EXPECT_EQ(downloadtest::CountLines(log, "SingleStreamingWebRequest:200"), 1u);
    // The colon matters: the reason line has a bracket after the name, so this counts status lines
    // alone.
    EXPECT_EQ(log.CountContaining("SingleStreamingWebRequest:"), 1u);
    EXPECT_EQ(log.CountContaining("[SingleStreamingWebRequest] " + net.server.Url("/archive.zip") + ": "), 1u);
    // The target stays for the caller to delete.
    EXPECT_TRUE(std::filesystem::exists(target));
}

// AnnouncedBigger delivers the full 1 MiB but promises 2 MiB, so it ends at progress 0.5. The
// other three lose part of the body itself, for example 300000 of 1048576 bytes, about 0.29.
INSTANTIATE_TEST_SUITE_P(Faults, StreamingBrokenBody,
                         ::testing::Values(BrokenCase{"CutShort", HttpFault().CutAfter(300000)},
                                           BrokenCase{"AnnouncedBigger", HttpFault().AnnounceLength(2 << 20)},
                                           BrokenCase{"Reset", HttpFault().ResetAfter(200000)},
                                           BrokenCase{"ChunkedCut", HttpFault().Chunked().CutAfter(100000)}),
                         [](const auto& info) { return std::string(info.param.name); });

// The chunked body ends properly, so the transfer itself reports no fault; the caller's expected
// size is the one thing that reveals the missing half.
TEST_F(StreamingRequestTest, BodyWithoutLengthEndingShortIsAnError) {
    // 500 bytes sent chunked, so no length is announced, where 1000 are expected.
    const std::string half = downloadtest::RandomBytes(500, 5);
    net.server.WriteFile("/half.bin", half);
    net.server.SetFault("/half.bin", HttpFault().Chunked());
    const auto target = net.Local("half.bin");
    std::filesystem::create_directories(target.parent_path());
    SingleStreamingWebRequest request(net.server.Url("/half.bin"), target.string(), 1000);
    ASSERT_TRUE(Await(request));
    EXPECT_TRUE(request.IsError());
    EXPECT_EQ(request.Downloader()->ReceivedLength(), 500);
    EXPECT_FALSE(request.Downloader()->IsComplete());
    EXPECT_FLOAT_EQ(request.Progress(), 0.5f);
    EXPECT_EQ(downloadtest::CountLines(log, "SingleStreamingWebRequest:200"), 1u);
    EXPECT_TRUE(log.Contains("[SingleStreamingWebRequest] " + net.server.Url("/half.bin") +
                             ": body ended after 500 of 1000 bytes"));
    request.Dispose();
    // The error does not discard the data: the 500 bytes that came are in the file after Dispose.
    EXPECT_EQ(downloadtest::ReadFile(target), half);
}

struct EmptyBodyCase {
    const char* name;
    HttpFault fault;
    std::int32_t expected;
    // Also decides the log check: a failure writes the status line once, a success writes none.
    bool error;
};
void PrintTo(const EmptyBodyCase& c, std::ostream* os) { *os << c.name; }

class StreamingEmptyBody : public StreamingRequestTest, public ::testing::WithParamInterface<EmptyBodyCase> {};

// An empty 200 leaves the empty file that was created at the start: complete
// when nothing more was expected or the server announced nothing, short otherwise.
TEST_P(StreamingEmptyBody, LeavesAnEmptyFile) {
    const auto& c = GetParam();
    net.server.WriteFile("/empty.bin", "");
    net.server.SetFault("/empty.bin", c.fault);
    const auto target = net.Local("empty.bin");
    // Old content makes the size check meaningful: a target that was never opened for writing
    // would still hold these eight bytes.
    downloadtest::WriteFile(target, "leftover");
    SingleStreamingWebRequest request(net.server.Url("/empty.bin"), target.string(), c.expected);
    ASSERT_TRUE(Await(request));
    EXPECT_EQ(request.IsError(), c.error);
    EXPECT_EQ(log.CountContaining("SingleStreamingWebRequest:200"), c.error ? 1u : 0u);
    request.Dispose();
    EXPECT_TRUE(std::filesystem::is_regular_file(target));
    EXPECT_EQ(std::filesystem::file_size(target), 0u);
}

// In AnnouncedEmptyReplacesExpected the announced 0 takes the place of 1000, so a length of zero
// must count as a real announcement and not as an unknown one. UnannouncedShort keeps the 1000 and
// ends with 0 of them.
INSTANTIATE_TEST_SUITE_P(Cases, StreamingEmptyBody,
                         ::testing::Values(EmptyBodyCase{"AnnouncedEmpty", HttpFault().Status(200), 0, false},
                                           EmptyBodyCase{"AnnouncedEmptyReplacesExpected", HttpFault().Status(200),
                                                         1000, false},
                                           EmptyBodyCase{"UnannouncedNothingExpected", HttpFault().Chunked(), 0, false},
                                           EmptyBodyCase{"UnannouncedShort", HttpFault().Chunked(), 1000, true}),
                         [](const auto& info) { return std::string(info.param.name); });

class StreamingStall : public StreamingRequestTest, public ::testing::WithParamInterface<BrokenCase> {
protected:
    // The time-out is static in WebClient and so shared by later tests. It is read here, during
    // construction, before SetUp changes it, and TearDown puts it back.
    int previous = engine::WebClient::StallTimeout();
    void SetUp() override {
        // The base version serves the archive; overriding without this call would leave nothing at
        // that path.
        StreamingRequestTest::SetUp();
        engine::WebClient::SetStallTimeout(1);
    }
    void TearDown() override { engine::WebClient::SetStallTimeout(previous); }
};

TEST_P(StreamingStall, StalledServerEndsAtTheTimeOut) {
    net.server.SetFault("/archive.zip", GetParam().fault);
    const auto target = net.Local("archive.zip");
    std::filesystem::create_directories(target.parent_path());
    // Engine time is virtual, so the time-out is measured with a real clock, started before the
    // constructor because the transfer begins there.
    const auto start = std::chrono::steady_clock::now();
    SingleStreamingWebRequest request(net.server.Url("/archive.zip"), target.string(), 1000);
    ASSERT_TRUE(Await(request));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Slightly under the one-second time-out to allow for timer rounding; a failure for some other
    // reason would end much sooner.
    EXPECT_GE(seconds, 0.9);
    EXPECT_TRUE(request.IsError());
    EXPECT_TRUE(log.Contains("timed out"));
}

// The time-out has to work in each phase: with no response at all, with headers but no body, and
// after 4000 bytes have already flowed.
INSTANTIATE_TEST_SUITE_P(Stalls, StreamingStall,
                         ::testing::Values(BrokenCase{"BeforeHeaders", HttpFault().StallBeforeHeaders()},
                                           BrokenCase{"AfterHeaders", HttpFault().StallAfter(0)},
                                           BrokenCase{"MidBody", HttpFault().StallAfter(4000)}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(StreamingRequestTest, LeftoverTargetIsDeletedFirst) {
    const auto target = net.Local("archive.zip");
    // 3 MiB against a 1 MiB body: writing over it without emptying it first would leave 2 MiB of
    // old data at the end.
    const std::string leftover(3 << 20, 'L');  // longer than the new body
    downloadtest::WriteFile(target, leftover);
    SingleStreamingWebRequest request(net.server.Url("/archive.zip"), target.string(), 0);
    // Before any byte arrives the old content is gone.
    EXPECT_LT(std::filesystem::file_size(target), leftover.size());
    ASSERT_TRUE(Await(request));
    EXPECT_FALSE(request.IsError());
    request.Dispose();
    EXPECT_TRUE(downloadtest::ReadFile(target) == body);
}

TEST_F(StreamingRequestTest, UncreatableTargetIsAnErrorAtTheFirstPoll) {
    // The folder is deliberately not created, and the request does not create it either. Opening
    // the target fails before anything is sent, so the server counts no request.
    const auto target = net.Local("no/such/folder/archive.zip");
    SingleStreamingWebRequest request(net.server.Url("/archive.zip"), target.string(), 0);
    EXPECT_FALSE(request.KeepWaiting());
    EXPECT_TRUE(request.IsError());
    EXPECT_FLOAT_EQ(request.Progress(), 0.0f);
    EXPECT_EQ(net.server.RequestCount("/archive.zip"), 0u);
}

TEST_F(StreamingRequestTest, DisposeMidTransferClosesTheFile) {
    // In steps of 4096 bytes every 2 ms the 1 MiB body takes about half a second, so when the
    // count passes 10000, at the third step, most of it is still to come.
    net.server.SetFault("/archive.zip", HttpFault().Trickle(4096, std::chrono::milliseconds(2)));
    const auto target = net.Local("archive.zip");
    std::filesystem::create_directories(target.parent_path());
    auto request = std::make_unique<SingleStreamingWebRequest>(net.server.Url("/archive.zip"), target.string(), 0);
    ASSERT_TRUE(RunUntilNet(net.world, [&] { return request->Downloader()->ReceivedLength() > 10000; }));
    request->Dispose();
    EXPECT_EQ(request->Downloader(), nullptr);
    EXPECT_FALSE(request->KeepWaiting());
    const auto size = std::filesystem::file_size(target);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));  // a stray write would show up by now
    EXPECT_EQ(std::filesystem::file_size(target), size);
    // Destroying a request that is already disposed must work and is part of the test.
    request.reset();
}

}  // namespace

namespace {

// An owner that keeps its download as a member and waits on it in a task, as
// the installers do; its progress listener can end the owner's life.
class StreamOwner : public engine::Behaviour {
public:
    std::unique_ptr<SingleStreamingWebRequest> request;
    void Begin(const std::string& url, const std::string& file, std::function<void(StreamOwner&)> onProgress) {
        request = std::make_unique<SingleStreamingWebRequest>(url, file, 0);
        // The listener is stored in the request, which the owner holds. If it destroys the owner,
        // the request goes too while its poll is still on the call stack, so neither this lambda
        // nor the poll may touch a member after the call.
        request->OnProgress = [this, onProgress](float) { onProgress(*this); };
        // Started after the listener is set, so that the first poll already reports to it.
        StartTask(Run());
    }

private:
    engine::Task Run() { co_await *request; }
};

TEST_F(StreamingRequestTest, ProgressListenerMayDestroyTheOwnerAtOnce) {
    // The stall keeps the transfer unfinished, so the wait cannot end by itself and the
    // destruction happens mid-transfer.
    net.server.SetFault("/archive.zip", HttpFault().StallAfter(1000));
    const auto target = net.Local("archive.zip");
    std::filesystem::create_directories(target.parent_path());
    auto& object = net.world.Spawn("Owner");
    engine::Ref<engine::SceneObject> alive(object);
    int polls = 0;
    object.AddComponent<StreamOwner>().Begin(net.server.Url("/archive.zip"), target.string(), [&](StreamOwner& owner) {
        if (++polls == 3) engine::DestroyImmediate(owner.GetSceneObject());
    });
    net.world.RunFrames(10);
    // Ten frames leave room for more polls, so a count that stays at 3 shows that the task stopped
    // with its owner.
    EXPECT_EQ(polls, 3);
    EXPECT_FALSE(alive);
    // Lets the server finish the response it is still holding back.
    net.server.ReleaseStalls();
}

}  // namespace
