// Streams a 512 MiB file from the loopback test server into a file with
// SingleStreamingWebRequest and compares it with the curl tool doing the
// same (`curl -o`, a child process, same server, same run). Reports the
// growth of this process's peak resident memory during our download: the
// streaming path must keep it small whatever the file size. The two sides
// take turns at running first; each side's best round counts. Our copy is
// compared byte for byte with the served file after its clock stops.
//
// Output lines:
//   stream_seconds <s>  curl_seconds <s>  stream_mib_per_s <v>  curl_mib_per_s <v>
//   peak_rss_growth_mib <v>
//   ratio stream_vs_curl <curl time / our time; above 1 means we are faster>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_net_memory.h"
#include "content/SingleStreamingWebRequest.h"
#include "engine/platform/Application.h"
#include "tests/support/http/HttpTestServer.h"

extern char** environ;

namespace {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kFileSize = 512u << 20;
// Even, so that each side runs first as often as second.
constexpr int kRounds = 6;

void MakeSource(const fs::path& file) {
    // Non-zero pattern so nothing along the way can shortcut runs of zeros.
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    std::vector<char> block(1 << 20);
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>((i * 131 + 7) & 0xff);
    for (std::size_t written = 0; written < kFileSize; written += block.size()) out.write(block.data(), static_cast<std::streamsize>(block.size()));
}

struct StreamResult {
    double seconds = 0;
    bool ok = false;
    double peakGrowthMiB = 0;
};

// Whether `copy` holds the served file's bytes (read after the clock stops).
bool SameBytes(const fs::path& copy, const fs::path& source) {
    std::ifstream a(copy, std::ios::binary), b(source, std::ios::binary);
    std::vector<char> x(1 << 20), y(1 << 20);
    while (a && b) {
        a.read(x.data(), static_cast<std::streamsize>(x.size()));
        b.read(y.data(), static_cast<std::streamsize>(y.size()));
        if (a.gcount() != b.gcount() || !std::equal(x.begin(), x.begin() + a.gcount(), y.begin())) return false;
    }
    return a.eof() && b.eof();
}

StreamResult RunStream(const std::string& url, const fs::path& target, const fs::path& source) {
    StreamResult result;
    const benchnet::PeakMeter meter;
    const auto start = Clock::now();
    {
        CustomDownloader::SingleStreamingWebRequest request(url, target.string(), static_cast<std::int32_t>(kFileSize));
        // The engine polls once per frame; a 1 ms pause stands in for the frame.
        while (request.KeepWaiting()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        result.ok = !request.IsError() && request.Progress() >= 1.0f;
        request.Dispose();
    }
    result.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    result.peakGrowthMiB = meter.PeakGrowthMiB();
    std::error_code ec;
    result.ok = result.ok && fs::file_size(target, ec) == kFileSize && SameBytes(target, source);
    return result;
}

double RunCurl(const std::string& url, const fs::path& target, bool& ok) {
    const std::string out = target.string();
    std::vector<std::string> args = {"curl", "-s", "-f", "-o", out, url};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const auto start = Clock::now();
    pid_t pid = 0;
    if (posix_spawnp(&pid, "curl", nullptr, nullptr, argv.data(), environ) != 0) {
        ok = false;
        return 0;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::error_code ec;
    ok = WIFEXITED(status) && WEXITSTATUS(status) == 0 && fs::file_size(target, ec) == kFileSize;
    return seconds;
}

}  // namespace

int main() {
    const fs::path dir = fs::temp_directory_path() / ("crayon-bench-net-" + std::to_string(::getpid()));
    fs::create_directories(dir / "www");
    // Downloads may only write inside the app's folders.
    engine::Application::SetTemporaryCachePath(dir.string());
    MakeSource(dir / "www" / "big.bin");

    int failures = 0;
    double bestStream = 1e9, bestCurl = 1e9, worstGrowth = 0;
    {
        engine::test::HttpTestServer server(dir / "www");
        const std::string url = server.Url("/big.bin");
        for (int round = 0; round < kRounds; ++round) {
            // The side that runs second finds the served file, and the page
            // cache, warmer: the order alternates so neither side always gets that.
            bool curlOk = false;
            double curlSeconds = 0;
            StreamResult stream;
            const auto runCurl = [&] {
                curlSeconds = RunCurl(url, dir / "curl.bin", curlOk);
                fs::remove(dir / "curl.bin");
            };
            const auto runStream = [&] {
                stream = RunStream(url, dir / "stream.bin", dir / "www" / "big.bin");
                fs::remove(dir / "stream.bin");
            };
            if (round % 2 == 0) {
                runCurl();
                runStream();
            } else {
                runStream();
                runCurl();
            }
            if (!curlOk || !stream.ok) ++failures;
            std::printf("round %d (%s first): stream %.3f s (%s), curl %.3f s (%s), peak growth %.2f MiB\n", round,
                        round % 2 == 0 ? "curl" : "stream", stream.seconds, stream.ok ? "ok" : "FAILED",
                        curlSeconds, curlOk ? "ok" : "FAILED", stream.peakGrowthMiB);
            bestStream = std::min(bestStream, stream.seconds);
            bestCurl = std::min(bestCurl, curlSeconds);
            worstGrowth = std::max(worstGrowth, stream.peakGrowthMiB);
        }
    }
    std::error_code ec;
    fs::remove_all(dir, ec);

    const double mib = static_cast<double>(kFileSize) / (1 << 20);
    std::printf("stream_seconds %.3f\n", bestStream);
    std::printf("curl_seconds %.3f\n", bestCurl);
    std::printf("stream_mib_per_s %.1f\n", mib / bestStream);
    std::printf("curl_mib_per_s %.1f\n", mib / bestCurl);
    std::printf("peak_rss_growth_mib %.2f\n", worstGrowth);
    std::printf("ratio stream_vs_curl %.3f\n", bestCurl / bestStream);
    return failures == 0 ? 0 : 1;
}
