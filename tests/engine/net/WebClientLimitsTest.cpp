// What the web client does against servers that are hostile or broken:
// bodies without end, compressed bombs, trickles and oversized headers.

#include <gtest/gtest.h>

#include "engine/net/WebClient.h"
#include "engine/net/WebRequest.h"
#include "tests/engine/net/NetTestSupport.h"
#include "tests/support/http/HttpTestServer.h"

using engine::DownloadHandlerBuffer;
using engine::WebRequest;
using engine::test::HttpFault;
using engine::test::HttpTestServer;
using nettest::RecordingHandler;
using nettest::WaitDone;

namespace {

bool Contains(std::string_view text, std::string_view part) { return text.find(part) != std::string::npos; }

// Serves 300000 random bytes to measure limits against. Random data hardly compresses, so the
// tests about inflating use the server's compressed fault instead.
class WebClientLimitsTest : public ::testing::Test {
protected:
    engine::test::TempDir dir{"crayon-net-limits"};
    HttpTestServer server{dir.Path() / "www"};
    std::string body = nettest::RandomBytes(300000);

    void SetUp() override { server.WriteFile("/data.bin", body); }

    // `acceptEncoding` nullptr leaves the header unset.
    std::unique_ptr<WebRequest> Start(const std::string& path, std::shared_ptr<engine::DownloadHandler> handler,
                                      std::optional<std::uint64_t> maxBody = std::nullopt,
                                      const char* acceptEncoding = "") {
        auto request = WebRequest::Get(server.Url(path));
        // An empty value makes the client send no Accept-Encoding, so the body comes as stored.
        // Leaving the header unset lets the client choose, and its choice depends on the handler.
        if (acceptEncoding) request->SetRequestHeader("Accept-Encoding", acceptEncoding);
        request->SetDownloadHandler(std::move(handler));
        // Left alone when no limit is given, so the default that goes with the handler applies.
        if (maxBody) request->SetMaxBodySize(*maxBody);
        // Bounds the transfers whose body has no end, should the limit under test not stop them.
        request->SetTimeout(20);
        request->Send();
        return request;
    }
};

// One way of sending too much, with the Accept-Encoding value it needs: "gzip" where the client
// has to inflate, empty elsewhere.
struct OverLimitCase {
    const char* name;
    HttpFault fault;
    const char* acceptEncoding;
};
void PrintTo(const OverLimitCase& c, std::ostream* os) { *os << c.name; }

class WebClientOverLimitTest : public WebClientLimitsTest, public ::testing::WithParamInterface<OverLimitCase> {};

// However the bytes come - announced, chunked, without end, inflated from a
// small compressed body - memory never holds more than the limit, and the
// request fails as a network error that says why.
TEST_P(WebClientOverLimitTest, FailsAsNetworkErrorWithoutHoldingMoreThanTheLimit) {
    // Below each body used here: 300000 bytes as stored, 200000 without a length, and 64 MiB once
    // inflated.
    constexpr std::uint64_t kLimit = 100000;
    server.SetFault("/data.bin", GetParam().fault);
    auto buffer = std::make_shared<DownloadHandlerBuffer>();
    auto request = Start("/data.bin", buffer, kLimit, GetParam().acceptEncoding);
    ASSERT_TRUE(WaitDone(*request));
    EXPECT_TRUE(request->IsNetworkError());
    EXPECT_FALSE(request->IsHttpError());
    EXPECT_TRUE(Contains(request->Error(), "larger than the limit of 100000 bytes")) << request->Error();
    EXPECT_LE(buffer->Data().size(), kLimit);
    // The count of downloaded bytes is held to the limit as well, not just what the buffer kept.
    EXPECT_LE(request->DownloadedBytes(), kLimit);
}

// The announced body can be refused from its header. Chunked, unmeasured and endless ones give no
// size in advance, so they can be caught only by counting, and the compressed one only by counting
// what comes out of the decoder.
INSTANTIATE_TEST_SUITE_P(
    Bodies, WebClientOverLimitTest,
    ::testing::Values(OverLimitCase{"Announced", HttpFault(), ""},
                      OverLimitCase{"Chunked", HttpFault().Chunked(), ""},
                      OverLimitCase{"WithoutLength", HttpFault().ShortBodyWithoutLength(200000), ""},
                      OverLimitCase{"Endless", HttpFault().Endless(), ""},
                      OverLimitCase{"CompressedBomb", HttpFault().CompressedBomb(64u << 20), "gzip"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(WebClientLimitsTest, AnnouncedOverLimitIsRefusedBeforeAnyBodyByte) {
    auto handler = std::make_shared<RecordingHandler>();
    // One byte too few, 299999 for a body of 300000, so the announced length alone must decide.
    auto request = Start("/data.bin", handler, body.size() - 1);
    ASSERT_TRUE(WaitDone(*request));
    EXPECT_TRUE(request->IsNetworkError());
    EXPECT_EQ(handler->calls.load(), 0);
    EXPECT_EQ(handler->completes.load(), 0);
}

TEST_F(WebClientLimitsTest, BodyOfExactlyTheLimitArrives) {
    // The limit itself is still allowed. It is tried with and without an announced length because
    // the two are checked at different moments: before the body and while it arrives.
    for (const HttpFault& fault : {HttpFault(), HttpFault().Chunked()}) {
        server.SetFault("/data.bin", fault);
        auto buffer = std::make_shared<DownloadHandlerBuffer>();
        auto request = Start("/data.bin", buffer, body.size());
        ASSERT_TRUE(WaitDone(*request));
        EXPECT_FALSE(request->IsNetworkError()) << request->Error();
        EXPECT_EQ(buffer->Text(), body);
    }
    // The bomb inflates to exactly its size: the limit counts decoded bytes.
    server.SetFault("/bomb.bin", HttpFault().CompressedBomb((1u << 20) + 5));
    // The body is 1048581 zero bytes once decoded, the same number as the limit passed below.
    auto handler = std::make_shared<RecordingHandler>();
    auto request = Start("/bomb.bin", handler, (1u << 20) + 5, "gzip");
    ASSERT_TRUE(WaitDone(*request));
    EXPECT_FALSE(request->IsNetworkError()) << request->Error();
    EXPECT_EQ(handler->Data(), std::string((1u << 20) + 5, '\0'));
}

TEST_F(WebClientLimitsTest, BufferIsCappedByDefaultAndStreamingIsNot) {
    // The requests in this test are never sent; it only reads which limit a handler brings with
    // it.
    WebRequest buffered(server.Url("/data.bin"));
    buffered.SetDownloadHandler(std::make_shared<DownloadHandlerBuffer>());
    EXPECT_EQ(buffered.MaxBodySize(), 256ull << 20);
    // Zero stands for no limit, and setting it by hand wins over the buffer's default.
    buffered.SetMaxBodySize(0);
    EXPECT_EQ(buffered.MaxBodySize(), 0u);

    WebRequest streamed(server.Url("/data.bin"));
    streamed.SetDownloadHandler(std::make_shared<RecordingHandler>());
    EXPECT_EQ(streamed.MaxBodySize(), 0u);
}

// A buffer keeps bodies as the server stores them unless asked otherwise: no
// compressed body is requested, and a bomb sent anyway stays small.
TEST_F(WebClientLimitsTest, BufferDoesNotInflateUnlessAsked) {
    constexpr std::uint64_t kDecoded = 8u << 20;
    server.SetFault("/bomb.bin", HttpFault().CompressedBomb(kDecoded));

    auto buffer = std::make_shared<DownloadHandlerBuffer>();
    // The null pointer matters: an empty string would set the header and hide what the client does
    // by default.
    auto request = Start("/bomb.bin", buffer, std::nullopt, nullptr);
    ASSERT_TRUE(WaitDone(*request));
    EXPECT_FALSE(request->IsNetworkError()) << request->Error();
    auto seen = server.LastRequest("/bomb.bin");
    ASSERT_TRUE(seen.has_value());
    EXPECT_FALSE(seen->HasHeader("Accept-Encoding")) << seen->Header("Accept-Encoding");
    ASSERT_GE(buffer->Data().size(), 2u);
    // The announced length counts the bytes on the wire. Equality with the buffer shows that
    // nothing was decoded on the way.
    EXPECT_EQ(static_cast<std::int64_t>(buffer->Data().size()), request->ContentLength());
    // 8 MiB divided by 100 gives 83886 bytes, which long runs of one value compress to with plenty
    // of room.
    EXPECT_LT(buffer->Data().size(), kDecoded / 100);
    EXPECT_EQ(buffer->Data()[0], 0x1f);  // still gzip
    EXPECT_EQ(buffer->Data()[1], 0x8b);

    // A streaming receiver gets the decoded body when nothing is said.
    auto handler = std::make_shared<RecordingHandler>(65536);
    auto decoded = Start("/bomb.bin", handler, std::nullopt, nullptr);
    ASSERT_TRUE(WaitDone(*decoded));
    EXPECT_FALSE(decoded->IsNetworkError()) << decoded->Error();
    EXPECT_EQ(handler->received.load(), kDecoded);
}

// One byte every 100 ms never looks stalled, but stays far below the low-speed limit.
TEST_F(WebClientLimitsTest, TrickleBelowTheLowSpeedLimitEndsAsNetworkError) {
    // These settings belong to the whole client, so they are remembered here and put back for the
    // tests that follow.
    const long previousBytes = engine::WebClient::LowSpeedLimit();
    const int previousSeconds = engine::WebClient::LowSpeedTime();
    EXPECT_GT(previousBytes, 0);  // on by default
    EXPECT_GT(previousSeconds, 0);
    // Fewer than 1000 bytes per second for one second ends a transfer; the fault below sends about
    // 10 per second.
    engine::WebClient::SetLowSpeedLimit(1000, 1);
    server.SetFault("/data.bin", HttpFault().Endless().Trickle(1, std::chrono::milliseconds(100)));
    auto handler = std::make_shared<RecordingHandler>();
    auto request = WebRequest::Get(server.Url("/data.bin"));
    request->SetDownloadHandler(handler);
    request->Send();  // no overall time-out
    // Kept in a variable so that the old settings return before an ASSERT can leave the test.
    const bool done = WaitDone(*request, 15);
    engine::WebClient::SetLowSpeedLimit(previousBytes, previousSeconds);
    ASSERT_TRUE(done);
    EXPECT_TRUE(request->IsNetworkError());
    EXPECT_TRUE(Contains(request->Error(), "too slow")) << request->Error();
    EXPECT_GT(handler->received.load(), 0u);  // it did trickle
    EXPECT_EQ(handler->completes.load(), 0);
}

struct HeaderCase {
    const char* name;
    std::size_t bytes;
    std::size_t line;
};
void PrintTo(const HeaderCase& c, std::ostream* os) { *os << c.name; }

class WebClientHugeHeaderTest : public WebClientLimitsTest, public ::testing::WithParamInterface<HeaderCase> {};

// Both header shapes have to end in the same error, and before the handler is given any body.
TEST_P(WebClientHugeHeaderTest, IsANetworkErrorSayingTheHeaderIsTooLarge) {
    server.SetFault("/data.bin", HttpFault().HugeHeader(GetParam().bytes, GetParam().line));
    auto handler = std::make_shared<RecordingHandler>();
    auto request = Start("/data.bin", handler);
    ASSERT_TRUE(WaitDone(*request));
    EXPECT_TRUE(request->IsNetworkError());
    EXPECT_EQ(request->Error(), "Response header too large");
    EXPECT_EQ(handler->calls.load(), 0);
}

// One case is a single giant line, the other about 1049 lines of 1000 bytes. A check on the length
// of a line alone would let the second one through.
INSTANTIATE_TEST_SUITE_P(Headers, WebClientHugeHeaderTest,
                         ::testing::Values(HeaderCase{"OneLineOf100MB", 100u << 20, 0},
                                           HeaderCase{"MegabyteInShortLines", 1u << 20, 1000}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(WebClientLimitsTest, ModestHeadersPass) {
    // The counterpart of the test above: about 50 lines of 1000 bytes are still accepted, so the
    // header limit does not hit large but reasonable replies.
    server.SetFault("/data.bin", HttpFault().HugeHeader(50000, 1000));
    auto buffer = std::make_shared<DownloadHandlerBuffer>();
    auto request = Start("/data.bin", buffer);
    ASSERT_TRUE(WaitDone(*request));
    EXPECT_FALSE(request->IsNetworkError()) << request->Error();
    // This fault answers with a body of its own, not with the stored file.
    EXPECT_EQ(buffer->Text(), "ok");
    // A value of 1000 characters must come back whole, not cut short.
    EXPECT_EQ(request->GetResponseHeader("X-Huge-0"), std::string(1000, 'a'));
}

// The client cannot tell this body is short: it has no length to compare
// with. Callers that know the size they expect must check it themselves.
TEST_F(WebClientLimitsTest, ShortBodyWithoutLengthLooksComplete) {
    // Sends the first 500 of 300000 bytes and then ends the body.
    server.SetFault("/data.bin", HttpFault().ShortBodyWithoutLength(500));
    auto handler = std::make_shared<RecordingHandler>();
    auto request = Start("/data.bin", handler);
    ASSERT_TRUE(WaitDone(*request));
    EXPECT_FALSE(request->IsNetworkError()) << request->Error();
    // Minus one means that no length was announced; the handler is then not told any length
    // either.
    EXPECT_EQ(request->ContentLength(), -1);
    EXPECT_EQ(handler->lengthCalls.load(), 0);
    EXPECT_EQ(handler->Data(), body.substr(0, 500));
    // Completion is reported as for a whole body, which is what a caller has to allow for.
    EXPECT_EQ(handler->completes.load(), 1);
}

}  // namespace
