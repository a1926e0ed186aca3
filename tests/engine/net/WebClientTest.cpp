/*
 * Runs web requests against a local HTTP server that can be told, path by path, to misbehave. A
 * test sets a fault, sends a request and waits in real time while the client's own thread calls
 * the download handler. The outcome is then read from two sides: status, length and error from the
 * request, and bytes and completion from the handler. A failed transfer must not report
 * completion, and a handler must not be called after its request was aborted, disposed of or
 * destroyed. The last test leaves a child process with transfers still running.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <stdexcept>
#include <vector>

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

// The server is built from the folder's path, so the folder is declared first; it is also
// destroyed after the server that reads from it.
class WebClientTest : public ::testing::Test {
protected:
    engine::test::TempDir dir{"crayon-net"};
    HttpTestServer server{dir.Path() / "www"};
    std::string body = nettest::RandomBytes(300000);

    void SetUp() override { server.WriteFile("/data.bin", body); }

    // Returns as soon as the request is sent. A timeout of 0 sets no overall limit, and the stall
    // limit then still applies.
    std::unique_ptr<WebRequest> Start(const std::string& path, std::shared_ptr<engine::DownloadHandler> handler,
                                      int timeout = 0) {
        auto request = WebRequest::Get(server.Url(path));
        // Asks for no compression, so lengths and bytes can be compared directly with the stored
        // file.
        request->SetRequestHeader("Accept-Encoding", "");
        request->SetDownloadHandler(std::move(handler));
        request->SetTimeout(timeout);
        request->Send();
        return request;
    }
};

TEST_F(WebClientTest, DownloadsIntoBufferWithStatusAndLength) {
    auto buffer = std::make_shared<DownloadHandlerBuffer>();
    auto request = Start("/data.bin", buffer);
    ASSERT_TRUE(WaitDone(*request));
    EXPECT_EQ(request->ResponseCode(), 200);
    EXPECT_FALSE(request->IsHttpError());
    EXPECT_FALSE(request->IsNetworkError());
    EXPECT_EQ(request->Error(), "");
    EXPECT_EQ(request->ContentLength(), static_cast<std::int64_t>(body.size()));
    EXPECT_EQ(request->DownloadedBytes(), body.size());
    EXPECT_EQ(buffer->Text(), body);
    // The name is given in lower case on purpose: header names are looked up without regard to
    // case.
    EXPECT_EQ(request->GetResponseHeader("content-length"), std::to_string(body.size()));
}

TEST_F(WebClientTest, StreamingHandlerGetsChunksThroughItsBufferThenLengthOnceAndCompletion) {
    // With a 4096-byte buffer the handler flags any piece that lies elsewhere or is longer than
    // that.
    auto handler = std::make_shared<RecordingHandler>(4096);
    auto request = Start("/data.bin", handler);
    ASSERT_TRUE(WaitDone(*request));
    EXPECT_EQ(handler->Data(), body);
    EXPECT_FALSE(handler->outsideBuffer.load());
    // 300000 / 4096 is 73 in whole numbers, a lower bound that holds however the network cuts the
    // data, since shorter pieces only raise the count.
    EXPECT_GE(handler->calls.load(), static_cast<int>(body.size() / 4096));
    EXPECT_EQ(handler->lengthCalls.load(), 1);
    EXPECT_EQ(handler->announced.load(), body.size());
    EXPECT_EQ(handler->completes.load(), 1);
}

TEST_F(WebClientTest, ChunkedBodyHasNoLengthAnnouncement) {
    server.SetFault("/data.bin", HttpFault().Chunked());
    auto handler = std::make_shared<RecordingHandler>(65536);
    auto request = Start("/data.bin", handler);
    ASSERT_TRUE(WaitDone(*request));
    EXPECT_FALSE(request->IsNetworkError()) << request->Error();
    // A chunked reply carries no total, so the length stays at -1 and the handler hears of none,
    // yet the body counts as complete.
    EXPECT_EQ(request->ContentLength(), -1);
    EXPECT_EQ(handler->lengthCalls.load(), 0);
    EXPECT_EQ(handler->completes.load(), 1);
    EXPECT_EQ(handler->Data(), body);
}

struct StatusCase {
    int status;
    const char* text;
};
void PrintTo(const StatusCase& c, std::ostream* os) { *os << c.status; }

// An error status is an answer from the server, so the transfer itself worked: it is reported as
// an HTTP error and the network flag stays clear.
class WebClientStatusTest : public WebClientTest, public ::testing::WithParamInterface<StatusCase> {};

TEST_P(WebClientStatusTest, ErrorStatusIsHttpErrorNotNetworkError) {
    server.SetFault("/data.bin", HttpFault().Status(GetParam().status, "nope"));
    auto handler = std::make_shared<RecordingHandler>();
    auto request = Start("/data.bin", handler);
    ASSERT_TRUE(WaitDone(*request));
    EXPECT_EQ(request->ResponseCode(), GetParam().status);
    EXPECT_TRUE(request->IsHttpError());
    EXPECT_FALSE(request->IsNetworkError());
    EXPECT_NE(request->Error().find(GetParam().text), std::string::npos) << request->Error();
    // The transfer ended normally, but the handler must not take an error reply for the finished
    // file.
    EXPECT_EQ(handler->completes.load(), 0);
}

INSTANTIATE_TEST_SUITE_P(Statuses, WebClientStatusTest,
                         ::testing::Values(StatusCase{404, "404"}, StatusCase{403, "403"}, StatusCase{500, "500"},
                                           StatusCase{503, "503"}));

TEST_F(WebClientTest, RedirectsAreFollowedAndOnlyTheFinalStatusShows) {
    // The two hops use both forms a Location header may have: a bare path first, then a full
    // address.
    server.SetFault("/old.bin", HttpFault().RedirectTo("/mid.bin", 301));
    server.SetFault("/mid.bin", HttpFault().RedirectTo(server.Url("/data.bin"), 302));
    auto handler = std::make_shared<RecordingHandler>();
    auto request = Start("/old.bin", handler);
    std::vector<long> codes;
    // Samples the code while the request runs. A 301 or 302 showing up in between would mislead
    // callers who act as soon as the code is no longer 0.
    while (!request->IsDone()) {
        codes.push_back(request->ResponseCode());
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    EXPECT_EQ(request->ResponseCode(), 200);
    for (long code : codes) EXPECT_TRUE(code == 0 || code == 200) << code;
    EXPECT_EQ(handler->Data(), body);
    // The replies that redirect have headers of their own; the handler must hear only the final
    // length.
    EXPECT_EQ(handler->lengthCalls.load(), 1);

    // A server cannot send the client to a local file.
    server.SetFault("/evil.bin", HttpFault().RedirectTo("file:///etc/hostname"));
    auto evil = Start("/evil.bin", std::make_shared<RecordingHandler>());
    ASSERT_TRUE(WaitDone(*evil));
    // The redirect itself arrives over HTTP without trouble, so the failure has to come from
    // refusing the scheme it leads to.
    EXPECT_TRUE(evil->IsNetworkError());
}

TEST_F(WebClientTest, MissingFileIs404) {
    auto request = Start("/none.bin", std::make_shared<DownloadHandlerBuffer>());
    ASSERT_TRUE(WaitDone(*request));
    EXPECT_EQ(request->ResponseCode(), 404);
    EXPECT_TRUE(request->IsHttpError());
}

TEST_F(WebClientTest, SpacesInTheAddressReachTheFileOfThatName) {
    server.WriteFile("/my pictures/a b.png", "png");
    // Raw spaces, a raw space in the query too, and an address that is already encoded. Encoding
    // the last one again would turn "%20" into "%2520" and miss the file.
    for (const char* path : {"/my pictures/a b.png", "/my pictures/a b.png?ran=1 2", "/my%20pictures/a%20b.png"}) {
        auto buffer = std::make_shared<DownloadHandlerBuffer>();
        auto request = Start(path, buffer);
        ASSERT_TRUE(WaitDone(*request)) << path;
        EXPECT_FALSE(request->IsNetworkError()) << path << ": " << request->Error();
        EXPECT_EQ(request->ResponseCode(), 200) << path;
        EXPECT_EQ(buffer->Text(), "png") << path;
    }
    // The server counts by decoded path without the query, so all three forms add up under one
    // name.
    EXPECT_EQ(server.RequestCount("/my pictures/a b.png"), 3u);
}

TEST_F(WebClientTest, ResponseCodeIsVisibleAsSoonAsHeadersArrive) {
    // The headers go out and the body is held back from its first byte, which keeps the request in
    // the state between the two.
    server.SetFault("/data.bin", HttpFault().StallAfter(0));
    auto handler = std::make_shared<RecordingHandler>();
    auto request = Start("/data.bin", handler);
    ASSERT_TRUE(nettest::WaitReal([&] { return request->ResponseCode() != 0; }));
    EXPECT_EQ(request->ResponseCode(), 200);
    EXPECT_FALSE(request->IsDone());
    // The length is announced from the headers, before the first piece of data, so a handler can
    // prepare for the size.
    EXPECT_EQ(handler->lengthCalls.load(), 1);
    EXPECT_EQ(handler->received.load(), 0u);
    // Lets the held body through; the early look at the status must not have disturbed the rest of
    // the transfer.
    server.ReleaseStalls();
    ASSERT_TRUE(WaitDone(*request));
    EXPECT_FALSE(request->IsNetworkError());
    EXPECT_EQ(handler->Data(), body);
}

struct BrokenBodyCase {
    const char* name;
    HttpFault fault;
};
void PrintTo(const BrokenBodyCase& c, std::ostream* os) { *os << c.name; }

// Covers bodies that end early, connections that are reset and a length that promises more than is
// sent.
class WebClientBrokenBodyTest : public WebClientTest, public ::testing::WithParamInterface<BrokenBodyCase> {};

// Whatever way the body goes missing, the request must not look complete.
TEST_P(WebClientBrokenBodyTest, EndsWithNetworkErrorAndNoCompletion) {
    server.SetFault("/data.bin", GetParam().fault);
    auto handler = std::make_shared<RecordingHandler>(65536);
    // Ten seconds as a backstop: a client that went on waiting for the missing bytes would still
    // end within the test's own wait.
    auto request = Start("/data.bin", handler, 10);
    ASSERT_TRUE(WaitDone(*request));
    EXPECT_TRUE(request->IsNetworkError()) << GetParam().name;
    EXPECT_FALSE(request->IsHttpError());
    EXPECT_FALSE(request->Error().empty());
    EXPECT_EQ(handler->completes.load(), 0);
    // A loose bound, because the case that announces 400000 bytes may well deliver all 300000 that
    // exist before it fails.
    EXPECT_LT(handler->received.load(), body.size() + 1000);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, WebClientBrokenBodyTest,
    ::testing::Values(BrokenBodyCase{"cut", HttpFault().CutAfter(1000)},
                      BrokenBodyCase{"cut-before-body", HttpFault().CutAfter(0)},
                      BrokenBodyCase{"announced-bigger", HttpFault().AnnounceLength(400000)},
                      BrokenBodyCase{"reset", HttpFault().ResetAfter(5000)},
                      BrokenBodyCase{"chunked-cut", HttpFault().CutAfter(7000).Chunked()}),
    [](const auto& info) {
        // GoogleTest accepts only letters, digits and underscores in these names, so
        // "cut-before-body" becomes "cut_before_body".
        std::string name = info.param.name;
        for (auto& c : name) if (c == '-') c = '_';
        return name;
    });

// The announced length marks the end of the body. The client stops at 1000 bytes and cannot know
// that the file had 300000, so this counts as success, unlike a body that is shorter than
// announced.
TEST_F(WebClientTest, SmallerAnnouncedLengthDeliversOnlyTheAnnouncedBytes) {
    server.SetFault("/data.bin", HttpFault().AnnounceLength(1000));
    auto handler = std::make_shared<RecordingHandler>();
    auto request = Start("/data.bin", handler, 10);
    ASSERT_TRUE(WaitDone(*request));
    EXPECT_FALSE(request->IsNetworkError()) << request->Error();
    EXPECT_EQ(handler->Data(), body.substr(0, 1000));
}

TEST_F(WebClientTest, SlowTrickleArrivesWhole) {
    // 300000 bytes in portions of 30000 make ten, some 50 ms in all. Each is larger than the
    // 8192-byte buffer and has to be split for the handler.
    server.SetFault("/data.bin", HttpFault().Trickle(30000, std::chrono::milliseconds(5)));
    auto handler = std::make_shared<RecordingHandler>(8192);
    auto request = Start("/data.bin", handler, 20);
    ASSERT_TRUE(WaitDone(*request));
    EXPECT_FALSE(request->IsNetworkError()) << request->Error();
    EXPECT_EQ(handler->Data(), body);
    EXPECT_EQ(handler->completes.load(), 1);
}

// `codeSeen` is the status the request should still show after the time-out: 0 if no headers came,
// 200 if they did.
struct StallCase {
    const char* name;
    HttpFault fault;
    long codeSeen;
};
void PrintTo(const StallCase& c, std::ostream* os) { *os << c.name; }

class WebClientStallTest : public WebClientTest, public ::testing::WithParamInterface<StallCase> {};

TEST_P(WebClientStallTest, StalledServerEndsAtTheTimeOutAsNetworkError) {
    server.SetFault("/data.bin", GetParam().fault);
    auto handler = std::make_shared<RecordingHandler>();
    // Started before the request is sent, so the measured time covers the whole transfer.
    const auto start = std::chrono::steady_clock::now();
    auto request = Start("/data.bin", handler, 1);
    ASSERT_TRUE(WaitDone(*request, 15));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Just under the one-second limit, to allow for rounding in the timers. The upper bound is
    // wide for slow machines but still below the 15 seconds of waiting.
    EXPECT_GE(seconds, 0.9);
    EXPECT_LT(seconds, 10.0);
    EXPECT_TRUE(request->IsNetworkError());
    EXPECT_NE(request->Error().find("timed out"), std::string::npos) << request->Error();
    // A time-out does not wipe a status that had already arrived, so a network error can come
    // together with code 200.
    EXPECT_EQ(request->ResponseCode(), GetParam().codeSeen);
    EXPECT_EQ(handler->completes.load(), 0);
}

INSTANTIATE_TEST_SUITE_P(Stalls, WebClientStallTest,
                         ::testing::Values(StallCase{"NoHeaders", HttpFault().StallBeforeHeaders(), 0},
                                           StallCase{"HeadersOnly", HttpFault().StallAfter(0), 200},
                                           StallCase{"MidBody", HttpFault().StallAfter(10000), 200}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(WebClientTest, StalledConnectionWithoutOverallTimeOutEndsAtStallLimit) {
    // The stall limit belongs to the whole client; it is put back below, before an ASSERT can
    // leave the test.
    const int previous = engine::WebClient::StallTimeout();
    engine::WebClient::SetStallTimeout(1);
    server.SetFault("/data.bin", HttpFault().StallAfter(100));
    const auto start = std::chrono::steady_clock::now();
    // With the overall limit at 0, the stall limit of one second is what has to end the transfer.
    auto request = Start("/data.bin", std::make_shared<RecordingHandler>(), 0);
    const bool done = WaitDone(*request, 15);
    // Far below the default 60 s limit, with room for a loaded machine.
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 10.0);
    engine::WebClient::SetStallTimeout(previous);
    ASSERT_TRUE(done);
    EXPECT_TRUE(request->IsNetworkError());
    EXPECT_NE(request->Error().find("timed out"), std::string::npos) << request->Error();
}

TEST_F(WebClientTest, EmptyAcceptEncodingSendsNoneAndUnsetDecodes) {
    // 20000 equal letters compress to far fewer bytes, which makes the encoded length clearly
    // different from the decoded one.
    const std::string text(20000, 'a');
    server.WriteFile("/page.txt", text);

    auto plain = std::make_shared<DownloadHandlerBuffer>();
    auto raw = Start("/page.txt", plain);
    ASSERT_TRUE(WaitDone(*raw));
    auto seen = server.LastRequest("/page.txt");
    ASSERT_TRUE(seen.has_value());
    EXPECT_FALSE(seen->HasHeader("Accept-Encoding"));
    EXPECT_EQ(raw->GetResponseHeader("Content-Encoding"), "");
    EXPECT_EQ(plain->Text(), text);

    // A streaming receiver; a buffer asks for no encoding unless told to.
    auto decoded = std::make_shared<RecordingHandler>();
    // Built by hand because Start() sets an empty Accept-Encoding, and this half needs the header
    // left unset.
    auto request = WebRequest::Get(server.Url("/page.txt"));
    request->SetDownloadHandler(decoded);
    request->Send();
    ASSERT_TRUE(WaitDone(*request));
    seen = server.LastRequest("/page.txt");
    EXPECT_TRUE(seen->HasHeader("Accept-Encoding"));
    EXPECT_FALSE(request->GetResponseHeader("Content-Encoding").empty());
    // The length is the one announced for the compressed body, so it is smaller than what the
    // handler receives. Callers cannot use it to measure decoded data.
    EXPECT_LT(request->ContentLength(), static_cast<std::int64_t>(text.size()));
    EXPECT_EQ(decoded->Data(), text);
}

// An empty value removes a header instead of sending it blank, and that holds for the client's own
// default headers as well.
TEST_F(WebClientTest, SendsRequestHeadersButNotEmptyOnes) {
    auto request = WebRequest::Get(server.Url("/data.bin"));
    request->SetRequestHeader("X-Crayon", "blue");
    request->SetRequestHeader("X-Empty", "");
    // Also the ones the client would otherwise add by itself.
    request->SetRequestHeader("Accept", "");
    request->SetRequestHeader("User-Agent", "");
    request->SetDownloadHandler(std::make_shared<DownloadHandlerBuffer>());
    request->Send();
    ASSERT_TRUE(WaitDone(*request));
    auto seen = server.LastRequest("/data.bin");
    ASSERT_TRUE(seen.has_value());
    EXPECT_EQ(seen->Header("x-crayon"), "blue");
    EXPECT_FALSE(seen->HasHeader("X-Empty"));
    EXPECT_FALSE(seen->HasHeader("Accept")) << seen->Header("Accept");
    EXPECT_FALSE(seen->HasHeader("User-Agent")) << seen->Header("User-Agent");
}

TEST_F(WebClientTest, AbortEndsAStalledTransferAtOnce) {
    server.SetFault("/data.bin", HttpFault().StallAfter(2000));
    auto handler = std::make_shared<RecordingHandler>();
    auto request = Start("/data.bin", handler);
    // All 2000 bytes the server will send for now have arrived, so the transfer is surely stuck in
    // the middle of the body.
    ASSERT_TRUE(nettest::WaitReal([&] { return handler->received.load() >= 2000; }));
    request->Abort();
    // Checked without waiting: Abort() has to leave the request finished by the time it returns.
    EXPECT_TRUE(request->IsDone());
    EXPECT_TRUE(request->IsNetworkError());
    EXPECT_EQ(request->Error(), "Request aborted");
    // Counted after the abort. The server is then released and goes on with the rest of the body,
    // so a transfer still alive would raise the number.
    const int calls = handler->calls.load();
    server.ReleaseStalls();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // give a stray callback the chance to show up
    EXPECT_EQ(handler->calls.load(), calls);
    EXPECT_EQ(handler->completes.load(), 0);
}

TEST_F(WebClientTest, DisposeDuringTransferStopsCallbacksAndReleasesHandler) {
    // About 300 portions at one per millisecond keep data flowing, so the disposal meets a
    // transfer whose callbacks are still busy.
    server.SetFault("/data.bin", HttpFault().Trickle(1000, std::chrono::milliseconds(1)));
    auto handler = std::make_shared<RecordingHandler>(512);
    std::weak_ptr<RecordingHandler> weak = handler;
    auto request = Start("/data.bin", handler);
    ASSERT_TRUE(nettest::WaitReal([&] { return handler->received.load() >= 3000; }));
    const RecordingHandler* raw = handler.get();
    // After this the request side holds the last references, so the weak pointer shows whether
    // Dispose() gave them up before it returned.
    handler.reset();
    request->Dispose();
    EXPECT_TRUE(weak.expired());
    EXPECT_TRUE(request->IsDisposed());
    // A disposed request hands out no handler, so callers must expect null here.
    EXPECT_EQ(request->GetDownloadHandler(), nullptr);
    (void)raw;
    request.reset();  // destroying after Dispose is harmless
}

// Destroying a request mid-transfer returns only once the worker is done with
// it: the handler is let go at once and is never called again, even when the
// server goes on sending.
TEST_F(WebClientTest, DestroyingARunningRequestIsSafe) {
    server.SetFault("/data.bin", HttpFault().StallAfter(100));
    std::vector<std::shared_ptr<RecordingHandler>> handlers;
    std::vector<int> callsAtDestruction;
    // Repeated because the outcome depends on how the two threads happen to meet.
    for (int i = 0; i < 5; ++i) {
        auto handler = std::make_shared<RecordingHandler>();
        auto request = Start("/data.bin", handler);
        ASSERT_TRUE(nettest::WaitReal([&] { return handler->received.load() >= 100; }, 5));
        request.reset();
        // One reference is the test's own. A second would belong to a transfer that outlived its
        // request.
        EXPECT_EQ(handler.use_count(), 1) << "the destroyed request's transfer still holds its handler";
        // Noted right after the destruction, as the number that must not change once the server
        // sends on.
        callsAtDestruction.push_back(handler->calls.load());
        handlers.push_back(handler);
    }
    // Without this the transfer started below would stall after 100 bytes like the earlier ones.
    server.ClearFaults();
    server.ReleaseStalls();
    // A full transfer of the same file after the release: had the old ones
    // been alive, their rest would have come by now too.
    auto buffer = std::make_shared<DownloadHandlerBuffer>();
    auto after = Start("/data.bin", buffer);
    ASSERT_TRUE(WaitDone(*after));
    for (std::size_t i = 0; i < handlers.size(); ++i) {
        EXPECT_EQ(handlers[i]->calls.load(), callsAtDestruction[i]) << "request " << i;
        EXPECT_EQ(handlers[i]->completes.load(), 0) << "request " << i;
    }
}

TEST_F(WebClientTest, HandlerReturningFalseStopsTheTransfer) {
    // The second number is the amount at which the handler returns false, here after at least four
    // pieces of up to 1024 bytes.
    auto handler = std::make_shared<RecordingHandler>(1024, 4096);
    auto request = Start("/data.bin", handler);
    ASSERT_TRUE(WaitDone(*request));
    EXPECT_TRUE(request->IsNetworkError());
    // It stops at the first piece that reaches 4096 bytes.
    EXPECT_GE(handler->received.load(), 4096u);
    EXPECT_LT(handler->received.load(), 4096u + 1024u);
    // Stopping on purpose is not the same as finishing: completion stays unreported.
    EXPECT_EQ(handler->completes.load(), 0);
}

TEST_F(WebClientTest, UnreachableServerAndUnsupportedSchemeAreNetworkErrors) {
    // Read before the server stops, so the address points to a port that was just given up.
    const int port = server.Port();
    server.Stop();
    for (const std::string& url : {"http://127.0.0.1:" + std::to_string(port) + "/data.bin",
                                  std::string("gopher://127.0.0.1/x")}) {
        // No download handler is set here, so these requests also have to fail properly without a
        // receiver.
        auto request = WebRequest::Get(url);
        request->SetTimeout(5);
        request->Send();
        ASSERT_TRUE(WaitDone(*request)) << url;
        EXPECT_TRUE(request->IsNetworkError()) << url;
        EXPECT_EQ(request->ResponseCode(), 0) << url;
    }
}

TEST_F(WebClientTest, ManyParallelRequests) {
    std::vector<std::unique_ptr<WebRequest>> requests;
    std::vector<std::shared_ptr<DownloadHandlerBuffer>> buffers;
    for (int i = 0; i < 12; ++i) {
        const std::string path = "/f" + std::to_string(i) + ".bin";
        // The pieces overlap but start 1000 bytes apart: file 0 begins at byte 0 and file 11 at
        // byte 11000. As the data is random, a body delivered to the wrong request does not match.
        server.WriteFile(path, body.substr(static_cast<std::size_t>(i) * 1000, 20000));
        buffers.push_back(std::make_shared<DownloadHandlerBuffer>());
        requests.push_back(Start(path, buffers.back()));
    }
    // Waiting begins after the last request was sent, so all twelve may be under way at the same
    // time.
    for (int i = 0; i < 12; ++i) {
        ASSERT_TRUE(WaitDone(*requests[i]));
        EXPECT_EQ(buffers[i]->Text(), body.substr(static_cast<std::size_t>(i) * 1000, 20000));
    }
}

}  // namespace

namespace {

// A receiver that throws from one of its callbacks.
class ThrowingHandler : public engine::DownloadHandlerScript {
public:
    // The three callbacks come at different stages: the length with the headers, data during the
    // body, and completion after the last byte.
    enum class Where { Data, Length, Complete };
    explicit ThrowingHandler(Where where) : m_where(where) {}
    bool ReceiveData(const std::uint8_t*, int) override {
        if (m_where == Where::Data) throw std::runtime_error("disk on fire");
        return true;
    }
    void ReceiveContentLength(std::uint64_t) override {
        if (m_where == Where::Length) throw std::runtime_error("disk on fire");
    }
    void CompleteContent() override {
        if (m_where == Where::Complete) throw std::runtime_error("disk on fire");
    }

private:
    Where m_where;
};

class WebClientThrowingHandlerTest : public WebClientTest,
                                     public ::testing::WithParamInterface<ThrowingHandler::Where> {};

// The handler runs on the client's thread, inside libcurl: an exception must
// end that one transfer as failed, never take the process down.
TEST_P(WebClientThrowingHandlerTest, EndsTheTransferWithANetworkError) {
    // Nothing is wrong on the server's side, so the exception is the sole cause of the failure.
    auto request = Start("/data.bin", std::make_shared<ThrowingHandler>(GetParam()));
    ASSERT_TRUE(WaitDone(*request));
    EXPECT_TRUE(request->IsNetworkError());
    // The exception's own text must survive into the request's error, so a caller can see what
    // went wrong in the handler.
    EXPECT_NE(request->Error().find("disk on fire"), std::string::npos) << request->Error();

    // The client keeps working.
    auto buffer = std::make_shared<DownloadHandlerBuffer>();
    // Runs on the same client after the failure and shows that its thread survived the exception.
    auto next = Start("/data.bin", buffer);
    ASSERT_TRUE(WaitDone(*next));
    EXPECT_EQ(buffer->Text(), body);
}

// With Complete the whole body has already arrived when the exception comes, and the request must
// fail all the same.
INSTANTIATE_TEST_SUITE_P(Callbacks, WebClientThrowingHandlerTest,
                         ::testing::Values(ThrowingHandler::Where::Data, ThrowingHandler::Where::Length,
                                           ThrowingHandler::Where::Complete));

}  // namespace

namespace {

// Leaving the process while transfers run (one stalled mid-body with a
// handler, more just sent) ends promptly and cleanly, also for requests that
// outlive the client because they sit in static storage.
TEST(WebClientExit, ExitWithRunningTransfersIsClean) {
    // The child runs the test program from its start instead of continuing a fork of a process
    // that may already have threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Code 0 needs a transfer that had received its first 1000 bytes; otherwise the child leaves
    // with 3 and the test fails. The requests sit in a static vector so that std::exit, which
    // skips locals, still destroys them.
    EXPECT_EXIT(
        {
            static std::unique_ptr<engine::test::TempDir> dir;
            static std::unique_ptr<HttpTestServer> server;
            static std::vector<std::unique_ptr<WebRequest>> requests;
            dir = std::make_unique<engine::test::TempDir>("crayon-net-exit");
            server = std::make_unique<HttpTestServer>(dir->Path() / "www");
            server->WriteFile("/data.bin", nettest::RandomBytes(300000));
            server->SetFault("/data.bin", HttpFault().StallAfter(1000));
            auto handler = std::make_shared<RecordingHandler>();
            requests.push_back(WebRequest::Get(server->Url("/data.bin")));
            requests.back()->SetDownloadHandler(handler);
            requests.back()->Send();
            nettest::WaitReal([&] { return handler->received.load() >= 1000; }, 10);
            for (int i = 0; i < 5; ++i) {
                // Five requests on top of the first make the six that the wait below looks for.
                requests.push_back(WebRequest::Get(server->Url("/data.bin")));
                requests.back()->SetDownloadHandler(std::make_shared<RecordingHandler>());
                // Not waited for one by one, so they can be at different stages when the process
                // leaves.
                requests.back()->Send();
            }
            // The test server is not what is under test: once it has taken
            // every request, it stops first at exit (handlers registered now
            // run before the objects made so far are destroyed), so none of
            // its threads outlives the library state it reads. The web
            // client still leaves with its transfers running.
            nettest::WaitReal([&] { return server->RequestCount("/data.bin") >= 6; }, 10);
            std::atexit([] { server.reset(); });
            std::exit(handler->received.load() >= 1000 ? 0 : 3);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
