// Memory against hostile servers: a buffering download of a body that
// decodes to 1 GiB (a gzip bomb of about 1 MiB) and of an endless body must
// be refused at the buffer's limit, with this process's peak resident memory
// rising by less than that limit plus 32 MiB. A bomb fetched without asking
// for decoding arrives as its small compressed self.
//
// Output lines, per case:
//   case <name>: <outcome> in <s> s, peak growth <MiB> MiB
//   peak_rss_growth_mib_<name> <MiB>
// then
//   budget_mib <limit + 32>
//   ratio buffer_memory_vs_budget <budget / worst refused growth; above 1 means within budget>
// The program fails when a case is not refused as it should be or goes over budget.

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include "bench/bench_net_memory.h"
#include "engine/net/DownloadHandler.h"
#include "engine/net/WebRequest.h"
#include "tests/support/http/HttpTestServer.h"

namespace {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using engine::test::HttpFault;

constexpr std::uint64_t kDecoded = 1ull << 30;
constexpr double kLimitMiB = static_cast<double>(engine::DownloadHandlerBuffer::kDefaultMaxBodySize) / (1 << 20);
constexpr double kBudgetMiB = kLimitMiB + 32.0;

struct Outcome {
    bool refused = false;
    std::string error;
    std::size_t bytes = 0;
    double seconds = 0;
    double growthMiB = 0;
};

Outcome Fetch(const std::string& url, const char* acceptEncoding) {
    Outcome outcome;
    const benchnet::PeakMeter meter;
    const auto start = Clock::now();
    {
        auto buffer = std::make_shared<engine::DownloadHandlerBuffer>();
        engine::WebRequest request(url);
        if (acceptEncoding) request.SetRequestHeader("Accept-Encoding", acceptEncoding);
        request.SetDownloadHandler(buffer);
        request.Send();
        while (!request.IsDone()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        outcome.refused = request.IsNetworkError();
        outcome.error = request.Error();
        outcome.bytes = buffer->Data().size();
        outcome.growthMiB = meter.PeakGrowthMiB();
    }
    outcome.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return outcome;
}

}  // namespace

int main() {
    const fs::path dir = fs::temp_directory_path() / ("crayon-bench-net-limits-" + std::to_string(::getpid()));
    int failures = 0;
    double worstRefused = 0;
    {
        engine::test::HttpTestServer server(dir / "www");
        server.SetFault("/bomb.bin", HttpFault().CompressedBomb(kDecoded));
        server.SetFault("/endless.bin", HttpFault().Endless());

        struct Case {
            const char* name;
            const char* path;
            const char* acceptEncoding;
            bool refused;
        };
        for (const Case& c : {Case{"decoded_bomb", "/bomb.bin", "gzip", true},
                              Case{"endless", "/endless.bin", nullptr, true},
                              Case{"bomb_as_stored", "/bomb.bin", nullptr, false}}) {
            const Outcome o = Fetch(server.Url(c.path), c.acceptEncoding);
            const bool limitText = o.error.find("larger than the limit") != std::string::npos;
            const bool ok = c.refused ? o.refused && limitText && o.growthMiB < kBudgetMiB
                                      : !o.refused && o.bytes < (4u << 20) && o.growthMiB < kBudgetMiB;
            if (!ok) ++failures;
            std::printf("case %s: %s (%s, %zu bytes kept) in %.3f s, peak growth %.2f MiB%s\n", c.name,
                        o.refused ? "refused" : "received", o.error.empty() ? "no error" : o.error.c_str(), o.bytes,
                        o.seconds, o.growthMiB, ok ? "" : "  FAILED");
            std::printf("peak_rss_growth_mib_%s %.2f\n", c.name, o.growthMiB);
            if (c.refused) worstRefused = std::max(worstRefused, o.growthMiB);
        }
    }
    std::error_code ec;
    fs::remove_all(dir, ec);
    std::printf("budget_mib %.0f\n", kBudgetMiB);
    std::printf("ratio buffer_memory_vs_budget %.3f\n", kBudgetMiB / std::max(worstRefused, 1.0));
    return failures == 0 ? 0 : 1;
}
