/*
 * Checks that a coroutine task awaiting a web request stays suspended while the response body is
 * outstanding and resumes once it has arrived. Fetch stores the request, attaches the shared
 * buffer and starts Run, which sends and then awaits. The test stalls the body, runs frames to see
 * that the task has not finished, releases the stall and runs on until the flag is set. The stall
 * has to be set before Fetch sends.
 */
#include <gtest/gtest.h>

#include "engine/core/Behaviour.h"
#include "engine/net/WebRequest.h"
#include "engine/task/Task.h"
#include "tests/engine/net/NetTestSupport.h"
#include "tests/support/World.h"
#include "tests/support/http/HttpTestServer.h"

namespace {

class Fetcher : public engine::Behaviour {
public:
    std::unique_ptr<engine::WebRequest> request;
    std::shared_ptr<engine::DownloadHandlerBuffer> buffer = std::make_shared<engine::DownloadHandlerBuffer>();
    bool finished = false;
    std::uint64_t frameDone = 0;

    void Fetch(std::string url) {
        request = engine::WebRequest::Get(std::move(url));
        request->SetDownloadHandler(buffer);
        StartTask(Run());
    }

private:
    engine::Task Run() {
        request->Send();
        co_await *request;
        finished = true;
    }
};

TEST(WebRequestTask, ATaskWaitsForTheRequestFrameByFrame) {
    engine::test::World world;
    engine::test::HttpTestServer server(world.DataFolder() / "www");
    server.WriteFile("/hello.txt", "hello");
    server.SetFault("/hello.txt", engine::test::HttpFault().StallAfter(0));
    auto& fetcher = world.Spawn("Fetcher").AddComponent<Fetcher>();
    fetcher.Fetch(server.Url("/hello.txt"));
    // The server holds the body back once it answered.
    ASSERT_TRUE(nettest::WaitReal([&] { return fetcher.request->ResponseCode() == 200; }));
    // Five frames with the body held back: a task that resumed on the status code alone would set
    // finished here.
    world.RunFrames(5);
    EXPECT_FALSE(fetcher.finished);
    server.ReleaseStalls();
    // Real I/O: one millisecond of wall time per frame lets it arrive.
    ASSERT_TRUE(world.RunUntil(
        [&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            return fetcher.finished;
        },
        600.0f));
    EXPECT_EQ(fetcher.buffer->Text(), "hello");
}

}  // namespace
