// Content delivery benchmarks, each ending with `ratio <name> <value>`.
//
// Extraction: a 200 MB archive (half incompressible like pictures, half
// text like scripts) extracted by the installer's extractor - digest check
// included, files synced and renamed into place as the installer does - and
// by `unzip -o` in the same run, the two alternating which goes first.
// ratio unzip_vs_cli = cli seconds / extractor seconds (best of the rounds);
// the extractor's peak memory growth is printed beside it.

#include <minizip/zip.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_net_memory.h"
#include "content/ZipExtractor.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Even, so Contents yields exactly 200 noise files and 200 word files.
constexpr int kFiles = 400;
constexpr std::size_t kFileSize = 512 * 1024;  // 400 x 512 KiB = 200 MiB
constexpr int kRounds = 3;

// The index seeds the generator, so each file differs from the others but has the same bytes in
// every run. Even indexes give random bytes that deflate can't shrink, odd ones give repeated
// words that it can.
std::string Contents(int index) {
    std::mt19937 rng(static_cast<unsigned>(index));
    std::string data(kFileSize, '\0');
    if (index % 2 == 0) {
        for (char& c : data) c = static_cast<char>(rng() & 0xff);
    } else {
        static const char* kWords[] = {"local ", "function ", "return ", "end\n", "self.", "brush", " = ", "page"};
        std::size_t at = 0;
        while (at < data.size()) {
            const std::string word = kWords[rng() % 8];
            for (char c : word) {
                // The last word is cut where the buffer ends, which keeps each file at exactly
                // kFileSize.
                if (at < data.size()) data[at++] = c;
            }
        }
    }
    return data;
}

void MakeArchive(const fs::path& path) {
    zipFile zip = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
    if (!zip) std::exit(2);
    for (int i = 0; i < kFiles; ++i) {
        // Spreads the entries over 20 folders of 20 files each: index 27 becomes
        // demo07/folder7/file27.bin.
        const std::string name = "demo07/folder" + std::to_string(i % 20) + "/file" + std::to_string(i) + ".bin";
        const std::string data = Contents(i);
        zip_fileinfo info{};
        // Deflate at level 6, with zip64 on for the entry. The chain stops at the first failing
        // step, and a failure ends the program, so no timing uses a partial archive.
        if (zipOpenNewFileInZip64(zip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, 6, 1) !=
                ZIP_OK ||
            zipWriteInFileInZip(zip, data.data(), static_cast<unsigned>(data.size())) != ZIP_OK ||
            zipCloseFileInZip(zip) != ZIP_OK)
            std::exit(2);
    }
    zipClose(zip, nullptr);
}

std::string Md5(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    EVP_DigestInit_ex(context, EVP_md5(), nullptr);
    std::vector<char> buffer(1 << 20);
    // The last, short read fails but still leaves bytes in gcount, so the second test lets them
    // into the digest. A file of 2.5 MiB gives blocks of 1, 1 and 0.5 MiB, then a read of 0 ends
    // the loop.
    while (in.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) || in.gcount() > 0)
        EVP_DigestUpdate(context, buffer.data(), static_cast<std::size_t>(in.gcount()));
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned length = 0;
    EVP_DigestFinal_ex(context, digest, &length);
    EVP_MD_CTX_free(context);
    // Two digits and the terminator; %02x keeps leading zeros, so byte 10 becomes "0a".
    char hex[3];
    std::string text;
    for (unsigned i = 0; i < length; ++i) {
        std::snprintf(hex, sizeof hex, "%02x", digest[i]);
        text += hex;
    }
    return text;
}

// The measured time includes starting the shell and the unzip process. -o prevents a prompt once
// an earlier round has left files there, and -q keeps the listing out of the cost.
double Cli(const fs::path& archive, const fs::path& out) {
    const std::string command = "unzip -o -q '" + archive.string() + "' -d '" + out.string() + "'";
    const auto start = Clock::now();
    if (std::system(command.c_str()) != 0) {
        std::printf("unzip failed\n");
        std::exit(1);
    }
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The meter is set up before the clock starts and read after it stops, so neither step counts as
// extraction time. peakMiB carries the highest growth over all calls, so the caller passes the
// same variable each time.
double Ours(const ZipExtractor::Options& options, double& peakMiB) {
    const benchnet::PeakMeter meter;
    const auto start = Clock::now();
    const ZipExtractor::Result result = ZipExtractor::Extract(options);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    peakMiB = std::max(peakMiB, meter.PeakGrowthMiB());
    // The file count must match too, so an incomplete extraction can't pass as a fast one.
    if (!result.ok || result.files != static_cast<std::uint64_t>(kFiles)) {
        std::printf("extraction failed: %s\n", result.error.c_str());
        std::exit(1);
    }
    return seconds;
}

}  // namespace

int main() {
    // The process id keeps simultaneous runs out of each other's folders.
    const fs::path dir = fs::temp_directory_path() / ("crayon-bench-content-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path archive = dir / "demo07.zip";
    MakeArchive(archive);
    ZipExtractor::Options options;
    options.archive = archive.string();
    options.destination = (dir / "ours").string();
    options.roots = {dir.string()};
    // Digest and size are taken once from the finished archive, before any timed round.
    options.expected = ZipExtractor::Description{Md5(archive), fs::file_size(archive)};
    std::printf("archive %.1f MB, %d files, %.1f MB expanded\n", fs::file_size(archive) / 1e6, kFiles,
                kFiles * kFileSize / 1e6);

    // The times start far above any real round, so the first one replaces them.
    double bestCli = 1e9, bestOurs = 1e9, bestUnsynced = 1e9, peak = 0;
    for (int round = 0; round < kRounds; ++round) {
        // Overwriting, like an update over an installed app, and like `-o`.
        double cli = 0, ours = 0;
        // Rounds 0 and 2 start with unzip, round 1 with the extractor.
        if (round % 2 == 0) {
            cli = Cli(archive, dir / "cli");
            ours = Ours(options, peak);
        } else {
            ours = Ours(options, peak);
            cli = Cli(archive, dir / "cli");
        }
        // A copy, so that the next round's main measurement still syncs. This pass comes last and
        // overwrites the same destination; its memory growth counts towards the shared peak.
        auto unsynced = options;
        unsynced.syncFiles = false;
        const double loose = Ours(unsynced, peak);
        std::printf("round %d: extractor %.3f s (unsynced %.3f s), unzip -o %.3f s\n", round, ours, loose, cli);
        bestCli = std::min(bestCli, cli);
        bestOurs = std::min(bestOurs, ours);
        bestUnsynced = std::min(bestUnsynced, loose);
    }
    std::error_code ignored;
    fs::remove_all(dir, ignored);
    std::printf("extractor_seconds %.4f\n", bestOurs);
    std::printf("extractor_unsynced_seconds %.4f\n", bestUnsynced);
    std::printf("cli_seconds %.4f\n", bestCli);
    std::printf("extractor_peak_growth_mib %.1f\n", peak);
    // Above 1 the extractor is faster: 3.0 s for unzip against 2.0 s gives 1.5. The two best times
    // may come from different rounds, and the unsynced time plays no part.
    std::printf("ratio unzip_vs_cli %.3f\n", bestCli / bestOurs);
    return 0;
}
