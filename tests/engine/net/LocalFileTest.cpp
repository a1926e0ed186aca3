// file:// addresses come from downloaded scripts and server lists: only
// regular files inside the app's folders are read, on a thread of their own.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <fstream>
#include <mutex>
#include <vector>

#include "engine/log/Log.h"
#include "engine/net/WebRequest.h"
#include "engine/platform/Application.h"
#include "tests/engine/net/NetTestSupport.h"
#include "tests/support/World.h"
#include "tests/support/http/HttpTestServer.h"

namespace fs = std::filesystem;
using engine::DownloadHandlerBuffer;
using engine::WebRequest;
using nettest::RecordingHandler;
using nettest::WaitDone;

namespace {

// An empty `part` is found in any text, so a check built on it would always pass.
bool Contains(std::string_view text, std::string_view part) { return text.find(part) != std::string::npos; }

// Counts what arrives without keeping it: a wrongly allowed /dev/zero must
// not fill the memory.
class CountingHandler : public engine::DownloadHandlerScript {
public:
    // Returning true keeps the transfer going, so a test that sees it end knows the client ended
    // it and not this receiver.
    bool ReceiveData(const std::uint8_t*, int dataLength) override {
        ++calls;
        received += static_cast<std::size_t>(dataLength);
        return true;
    }
    void CompleteContent() override { ++completes; }
    // Atomic because the callbacks run on another thread while the test reads the counts.
    std::atomic<int> calls{0};
    std::atomic<std::size_t> received{0};
    std::atomic<int> completes{0};
};

// Keeps the error lines logged while it lives. The subscription id is declared last, so the mutex
// and the list already exist when the callback, which may run during construction, first uses
// them.
class ErrorLog {
public:
    ErrorLog()
        : m_id(engine::Log::Subscribe(
              [this](const std::string& text, const std::string&, engine::LogKind kind) {
                  std::lock_guard lock(m_mutex);
                  if (kind == engine::LogKind::Error) m_lines.push_back(text);
              },
              engine::LogDelivery::AnyThread)) {}  // it locks: the reader thread's lines may come at once
    ~ErrorLog() { engine::Log::Unsubscribe(m_id); }
    bool Has(std::string_view part) const {
        std::lock_guard lock(m_mutex);
        for (const auto& line : m_lines) {
            if (Contains(line, part)) return true;
        }
        return false;
    }
    std::size_t Count() const {
        std::lock_guard lock(m_mutex);
        return m_lines.size();
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_lines;
    engine::Log::SubscriptionId m_id;
};

// Lays out the same file in three allowed folders and one outside them, plus links and a FIFO, so
// that a refusal comes from where an address leads and not from a missing file. Members are built
// in declaration order: `world` has to come first because the paths are made from it, and `errors`
// comes last so that it unsubscribes before the rest is taken down.
class LocalFileTest : public ::testing::Test {
protected:
    engine::test::World world;
    fs::path package = world.DataFolder() / "package";
    fs::path persistent = world.PersistentDataFolder();
    fs::path cache = world.DataFolder() / "cache";
    fs::path outside = world.DataFolder() / "outside";  // in none of the app's folders
    // Larger than one 65536-byte buffer: 300000 bytes need at least five pieces, so reading in
    // pieces is exercised too.
    std::string body = nettest::RandomBytes(300000);
    ErrorLog errors;

    void SetUp() override {
        // The package folder is named to the application here, before any request is sent; without
        // it "package/data.bin" would have no reason to be allowed.
        engine::Application::SetStreamingAssetsPath(package.string());
        for (const fs::path& folder : {package, persistent, cache, outside}) {
            engine::test::WriteFile(folder / "data.bin", body);
        }
        engine::test::WriteFile(persistent / "a b.bin", body);
        fs::create_directories(persistent / "sub");
        // The first link crosses from one allowed folder into another. The next two have existing
        // targets outside, so they test the place and not the existence of the target. Nothing
        // creates "missing.bin", which leaves the last link dangling.
        fs::create_symlink(cache / "data.bin", persistent / "inside-link.bin");
        fs::create_symlink(outside / "data.bin", persistent / "outside-link.bin");
        fs::create_directory_symlink(outside, persistent / "outside-folder");
        fs::create_symlink(outside / "missing.bin", persistent / "dangling.bin");
        // Opening a FIFO for reading normally blocks until a writer appears, which makes this the
        // file that could hang a careless reader.
        ASSERT_EQ(::mkfifo((cache / "pipe").c_str(), 0600), 0);
    }

    // A reader stuck opening the FIFO would never let the test end: a
    // writer that comes and goes frees it.
    void FreeFifoReaders() {
        // With O_NONBLOCK the open fails at once when nobody is reading, and there is nothing to
        // close. When a reader is waiting, the open succeeds and lets it through, and the close
        // then gives it end of file.
        const int fd = ::open((cache / "pipe").c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) ::close(fd);
    }

    // `target` below the test's data folder, or absolute.
    std::string Url(std::string_view target, std::string_view host = "") const {
        const std::string path = target.starts_with("/") ? std::string(target) : (world.DataFolder() / target).string();
        return "file://" + std::string(host) + path;
    }

    // Returns while the read may still be running, so callers wait before they look at the result.
    // The handler is moved on, so this helper keeps no reference that would upset the tests that
    // watch its lifetime.
    std::unique_ptr<WebRequest> Fetch(const std::string& url, std::shared_ptr<engine::DownloadHandler> handler) {
        auto request = WebRequest::Get(url);
        request->SetDownloadHandler(std::move(handler));
        request->Send();
        return request;
    }
};

struct TargetCase {
    const char* name;
    const char* target;  // below the test's data folder, or absolute
    const char* host = "";
};
// GoogleTest finds this by argument type and prints the name in failure messages instead of the
// raw bytes of the struct.
void PrintTo(const TargetCase& c, std::ostream* os) { *os << c.name; }
std::string CaseName(const ::testing::TestParamInfo<TargetCase>& info) { return info.param.name; }

class LocalFileAllowedTest : public LocalFileTest, public ::testing::WithParamInterface<TargetCase> {};

TEST_P(LocalFileAllowedTest, ReadsTheWholeFile) {
    // With a buffer size given, the handler also checks that each piece lies in its own buffer and
    // fits there.
    auto handler = std::make_shared<RecordingHandler>(65536);
    auto request = Fetch(Url(GetParam().target, GetParam().host), handler);
    ASSERT_TRUE(WaitDone(*request));
    EXPECT_FALSE(request->IsNetworkError()) << request->Error();
    EXPECT_FALSE(request->IsHttpError());
    // A local file has no HTTP status, so success shows as code 0 with neither error flag set.
    EXPECT_EQ(request->ResponseCode(), 0);
    EXPECT_EQ(request->ContentLength(), static_cast<std::int64_t>(body.size()));
    EXPECT_EQ(request->DownloadedBytes(), body.size());
    EXPECT_EQ(handler->Data(), body);
    EXPECT_FALSE(handler->outsideBuffer.load());
    EXPECT_EQ(handler->announced.load(), body.size());
    EXPECT_EQ(handler->completes.load(), 1);
    EXPECT_EQ(errors.Count(), 0u);
}

// The encoded and the plain space must reach the same file "a b.bin". The dot segments go down
// into "sub" and back up, which stays inside the persistent folder.
INSTANTIATE_TEST_SUITE_P(Folders, LocalFileAllowedTest,
                         ::testing::Values(TargetCase{"PackageContent", "package/data.bin"},
                                           TargetCase{"PersistentData", "persistent/data.bin"},
                                           TargetCase{"TemporaryCache", "cache/data.bin"},
                                           TargetCase{"PercentEncodedName", "persistent/a%20b.bin"},
                                           TargetCase{"SpaceInName", "persistent/a b.bin"},
                                           TargetCase{"DotSegmentsStayingInside", "persistent/sub/../data.bin"},
                                           TargetCase{"LinkToAFileInside", "persistent/inside-link.bin"},
                                           TargetCase{"Localhost", "cache/data.bin", "localhost"}),
                         CaseName);

class LocalFileRefusedTest : public LocalFileTest, public ::testing::WithParamInterface<TargetCase> {};

TEST_P(LocalFileRefusedTest, FailsAsNetworkErrorAndLogs) {
    auto handler = std::make_shared<CountingHandler>();
    auto request = Fetch(Url(GetParam().target, GetParam().host), handler);
    // The result is kept and not asserted yet: a failed ASSERT returns from the test, and the
    // FIFO's reader has to be freed before that.
    const bool done = WaitDone(*request, 5);
    FreeFifoReaders();
    ASSERT_TRUE(done);
    EXPECT_TRUE(request->IsNetworkError());
    EXPECT_FALSE(request->IsHttpError());
    EXPECT_TRUE(Contains(request->Error(), "refused")) << request->Error();
    EXPECT_TRUE(errors.Has("refused local address")) << errors.Count();
    // No call at all means that the refusal came before any content was handed out, not after a
    // first piece.
    EXPECT_EQ(handler->calls.load(), 0);
    EXPECT_EQ(handler->completes.load(), 0);
}

// Several of these begin with an allowed folder when read as text:
// "persistent/../outside/data.bin" leaves it only once resolved, and the links only once followed.
// In the last case the file itself is allowed, so the host alone must cause the refusal.
INSTANTIATE_TEST_SUITE_P(
    Addresses, LocalFileRefusedTest,
    ::testing::Values(TargetCase{"OutsideTheFolders", "outside/data.bin"},
                      TargetCase{"DotSegmentsLeadingOut", "persistent/../outside/data.bin"},
                      TargetCase{"LinkLeadingOut", "persistent/outside-link.bin"},
                      TargetCase{"LinkedFolderLeadingOut", "persistent/outside-folder/data.bin"},
                      TargetCase{"DanglingLink", "persistent/dangling.bin"},
                      TargetCase{"Folder", "persistent/sub"},
                      TargetCase{"FifoWithoutWriter", "cache/pipe"},
                      TargetCase{"DevZero", "/dev/zero"},
                      TargetCase{"ProcessEnvironment", "/proc/self/environ"},
                      TargetCase{"OtherHost", "persistent/data.bin", "example.invalid"}),
    CaseName);

// Small pieces, each slowed down: reading a file takes a long time.
class SlowHandler : public RecordingHandler {
public:
    SlowHandler() : RecordingHandler(512) {}
    bool ReceiveData(const std::uint8_t* bytes, int dataLength) override {
        // At least 200 microseconds for each piece of at most 512 bytes: a 64 MiB file takes
        // 131072 pieces or more, so over 26 seconds.
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        return RecordingHandler::ReceiveData(bytes, dataLength);
    }
};

// Big on paper, nothing on disk.
void MakeSparse(const fs::path& file, std::uintmax_t size) {
    { std::ofstream create(file); }
    // Resizing needs an existing file, hence the stream above, which its own block closes first.
    // The added range reads as zeros.
    fs::resize_file(file, size);
}

TEST_F(LocalFileTest, FileOverTheBodyLimitIsRefusedUnread) {
    // One byte more than the default limit of a buffer: 256 MiB is 268435456 bytes, and the file
    // has 268435457.
    MakeSparse(cache / "big.bin", (256ull << 20) + 1);
    auto buffer = std::make_shared<DownloadHandlerBuffer>();
    auto request = Fetch(Url("cache/big.bin"), buffer);
    ASSERT_TRUE(WaitDone(*request));
    EXPECT_TRUE(request->IsNetworkError());
    EXPECT_EQ(request->Error(), "Response body larger than the limit of 268435456 bytes");
    EXPECT_TRUE(buffer->Data().empty());

    auto handler = std::make_shared<CountingHandler>();
    auto limited = WebRequest::Get(Url("cache/data.bin"));
    limited->SetDownloadHandler(handler);
    // A streaming handler has no limit by default, so this one is set by hand; the file's 300000
    // bytes are far above it.
    limited->SetMaxBodySize(1000);
    limited->Send();
    ASSERT_TRUE(WaitDone(*limited));
    EXPECT_TRUE(limited->IsNetworkError());
    EXPECT_TRUE(Contains(limited->Error(), "larger than the limit of 1000 bytes")) << limited->Error();
    EXPECT_EQ(handler->calls.load(), 0);
}

// A handler that blocks in a local read (as a slow disk would) must not stop
// the network: local reads run on a thread of their own.
class BlockingHandler : public engine::DownloadHandlerScript {
public:
    bool ReceiveData(const std::uint8_t*, int) override {
        std::unique_lock lock(m_mutex);
        // Set under the mutex and announced before the wait, so the test can tell that the reader
        // is now held inside this callback.
        entered = true;
        m_wake.notify_all();
        // Waiting gives up the mutex, which lets Release() and WaitEntered() take it. The
        // condition is checked first, so a release that came earlier is not lost.
        m_wake.wait(lock, [&] { return m_released; });
        return true;
    }
    // The flag is not set back, so the remaining pieces of the file pass without blocking again.
    void Release() {
        std::lock_guard lock(m_mutex);
        m_released = true;
        m_wake.notify_all();
    }
    // Gives false after ten seconds without a callback, so a read that never starts fails the test
    // instead of hanging it.
    bool WaitEntered() {
        std::unique_lock lock(m_mutex);
        return m_wake.wait_for(lock, std::chrono::seconds(10), [&] { return entered; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool entered = false;
    bool m_released = false;
};

TEST_F(LocalFileTest, BlockedLocalReadAndFifoHoldUpNoNetworkTransfer) {
    engine::test::HttpTestServer server(world.DataFolder() / "www");
    server.WriteFile("/data.bin", body);

    auto fifo = Fetch(Url("cache/pipe"), std::make_shared<CountingHandler>());
    auto blocking = std::make_shared<BlockingHandler>();
    auto stuck = Fetch(Url("persistent/data.bin"), blocking);
    // The network request must start only after the local read is held, or it might finish before
    // there is anything to hold it up.
    const bool entered = blocking->WaitEntered();

    auto buffer = std::make_shared<DownloadHandlerBuffer>();
    auto network = Fetch(server.Url("/data.bin"), buffer);
    const bool networkDone = WaitDone(*network, 10);
    // Taken before Release(): it shows that the local read was still held when the network
    // transfer had ended.
    const bool stillHeld = !stuck->IsDone();
    // Both readers are let go before the first ASSERT, because an early return would destroy the
    // requests with a callback still blocked.
    blocking->Release();
    FreeFifoReaders();
    EXPECT_TRUE(entered);
    ASSERT_TRUE(networkDone);
    EXPECT_EQ(buffer->Text(), body);
    EXPECT_TRUE(stillHeld);

    ASSERT_TRUE(WaitDone(*fifo));
    EXPECT_TRUE(fifo->IsNetworkError());
    ASSERT_TRUE(WaitDone(*stuck));
    EXPECT_FALSE(stuck->IsNetworkError()) << stuck->Error();
}

TEST_F(LocalFileTest, DisposeDuringReadStopsCallbacksAndReleasesHandler) {
    // In 512-byte pieces this takes far longer to read than the test waits.
    MakeSparse(cache / "long.bin", 64u << 20);
    auto handler = std::make_shared<SlowHandler>();
    std::weak_ptr<SlowHandler> weak = handler;
    auto request = Fetch(Url("cache/long.bin"), handler);
    // Reached with the sixth full piece, 6 * 512 = 3072 bytes, so the read is certainly under way
    // when it is disposed of.
    ASSERT_TRUE(nettest::WaitReal([&] { return handler->received.load() >= 3000; }));
    // Gives up the test's own reference. The weak pointer can then expire only if Dispose() has
    // let go of the handler by the time it returns.
    handler.reset();
    request->Dispose();
    EXPECT_TRUE(request->IsDone());
    EXPECT_EQ(request->Error(), "Request aborted");
    EXPECT_TRUE(weak.expired());

    // The reader goes on with other files.
    auto next = std::make_shared<RecordingHandler>();
    auto again = Fetch(Url("cache/data.bin"), next);
    ASSERT_TRUE(WaitDone(*again));
    EXPECT_EQ(next->Data(), body);
}

TEST_F(LocalFileTest, HandlerThatStopsEndsTheRead) {
    // Pieces hold at most 1024 bytes and the handler says stop once it has 4096. The piece that
    // crosses that mark starts below it, so the total stays under 5120.
    auto handler = std::make_shared<RecordingHandler>(1024, 4096);
    auto request = Fetch(Url("cache/data.bin"), handler);
    ASSERT_TRUE(WaitDone(*request));
    EXPECT_TRUE(request->IsNetworkError());
    EXPECT_GE(handler->received.load(), 4096u);
    EXPECT_LT(handler->received.load(), 4096u + 1024u);
    EXPECT_EQ(handler->completes.load(), 0);
}

// Leaving the process during a local read ends it promptly and cleanly.
TEST(LocalFileExit, ExitDuringALocalReadIsClean) {
    // The "threadsafe" style runs the test program anew for the child instead of only forking,
    // which matters when other threads may already be running.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The objects are static because std::exit destroys static objects but not locals: the request
    // is still alive and reading when the exit begins. Code 3 reports that the read never got
    // going, so the test cannot pass without a running transfer.
    EXPECT_EXIT(
        {
            static std::unique_ptr<engine::test::TempDir> cache;
            static std::unique_ptr<WebRequest> request;
            cache = std::make_unique<engine::test::TempDir>("crayon-net-exit");
            engine::Application::SetTemporaryCachePath(cache->Path().string());
            const fs::path file = cache->Path() / "long.bin";
            MakeSparse(file, 64u << 20);
            auto handler = std::make_shared<SlowHandler>();
            request = WebRequest::Get("file://" + file.string());
            request->SetDownloadHandler(handler);
            request->Send();
            nettest::WaitReal([&] { return handler->received.load() >= 3000; }, 10);
            std::exit(handler->received.load() >= 3000 ? 0 : 3);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
