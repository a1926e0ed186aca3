// The update check of a main app whose 10,000 files (about 500 MB) are all
// current, against `md5sum` of the same files in the same run, the two
// alternating which goes first. The check is the real updater: server probe
// and file list from a loopback server, then the digest of every listed
// local file; it must end in OnNoUpdate. Engine frames step on a virtual
// clock with a millisecond of real time between them, so the main thread
// idles between frames as it does in the app.
// ratio check_vs_md5sum = md5sum seconds / check seconds (best of the
// rounds); the check's peak memory growth is printed beside it.
// On a machine of two cores: taskset -c 0,1 build-bench/bin/bench_content check

#include <fcntl.h>
#include <openssl/evp.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_content_parts.h"
#include "bench/bench_net_memory.h"
#include "content/AppUpdateAndDownloader.h"
#include "content/ContentAddress.h"
#include "content/ContentServerSession.h"
#include "engine/log/Log.h"
#include "shell/AppConst.h"
#include "tests/support/TempDir.h"
#include "tests/support/World.h"
#include "tests/support/http/HttpTestServer.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kFiles = 10000;
constexpr std::size_t kMeanSize = 50000;  // 10,000 x 50 kB = 500 MB
constexpr int kRounds = 3;

std::string Hex(const unsigned char* bytes, unsigned length) {
    static const char* digits = "0123456789abcdef";
    std::string text;
    for (unsigned i = 0; i < length; ++i) {
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 15];
    }
    return text;
}

// Writes the files below `persistent` and returns their list text.
std::string MakeFiles(const fs::path& persistent, std::vector<std::string>* paths) {
    std::string list;
    std::uint64_t state = 0x9e3779b97f4a7c15ull;
    std::vector<std::uint64_t> words((kMeanSize * 7 / 5) / 8 + 1);
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    for (int i = 0; i < kFiles; ++i) {
        // Sizes spread over 30 to 70 kB.
        const std::size_t size = kMeanSize * 3 / 5 + (static_cast<std::size_t>(i) * 7919) % (kMeanSize * 4 / 5);
        for (auto& w : words) {  // splitmix64: noise, cheap to make
            state += 0x9e3779b97f4a7c15ull;
            std::uint64_t z = state;
            z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
            z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
            w = z ^ (z >> 31);
        }
        char name[64];
        std::snprintf(name, sizeof name, "mainappraw/bench/d%02d/f%05d.bin", i % 100, i);
        const fs::path file = persistent / name;
        fs::create_directories(file.parent_path());
        std::FILE* out = std::fopen(file.c_str(), "wb");
        if (!out || std::fwrite(words.data(), 1, size, out) != size || std::fclose(out) != 0) {
            std::printf("cannot write %s\n", file.c_str());
            std::exit(2);
        }
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned length = 0;
        EVP_DigestInit_ex(context, EVP_md5(), nullptr);
        EVP_DigestUpdate(context, words.data(), size);
        EVP_DigestFinal_ex(context, digest, &length);
        list += std::string(name) + "|" + Hex(digest, length) + "\n";
        paths->push_back(name);
    }
    EVP_MD_CTX_free(context);
    return list;
}

// md5sum of every file, run from the persistent folder, output discarded.
double Md5sum(const fs::path& persistent, const std::vector<std::string>& paths) {
    std::vector<std::string> args = {"md5sum", "--"};
    args.insert(args.end(), paths.begin(), paths.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, persistent.c_str());
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    const auto start = Clock::now();
    pid_t pid = 0;
    int status = 0;
    if (posix_spawnp(&pid, "md5sum", &actions, nullptr, argv.data(), environ) != 0 || waitpid(pid, &status, 0) != pid ||
        !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::printf("md5sum failed\n");
        std::exit(1);
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    posix_spawn_file_actions_destroy(&actions);
    return seconds;
}

double Check(engine::test::World& world, double& peakMiB) {
    AppUpdateAndDownloader& updater = AppUpdateAndDownloader::Instance();
    enum { Running, NoUpdate, Other } outcome = Running;
    updater.OnNoUpdate = [&] { outcome = NoUpdate; };
    updater.OnComplete = [&](const std::string&) { outcome = Other; };
    updater.OnFail = [&](const std::string&) { outcome = Other; };
    const benchnet::PeakMeter meter;
    const auto start = Clock::now();
    updater.UpdateGame("mainapp", 0);
    while (outcome == Running && Clock::now() - start < std::chrono::minutes(5)) {
        world.RunFrames(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    peakMiB = std::max(peakMiB, meter.PeakGrowthMiB());
    if (outcome != NoUpdate) {
        std::printf("the check did not end in OnNoUpdate\n");
        std::exit(1);
    }
    return seconds;
}

}  // namespace

int RunCheckBench() {
    engine::test::World world;
    const fs::path persistent = world.PersistentDataFolder();
    std::vector<std::string> paths;
    const auto made = Clock::now();
    const std::string list = MakeFiles(persistent, &paths);
    engine::test::WriteFile(persistent / "mainapp.txt", list);
    std::uintmax_t bytes = 0;
    for (const auto& p : paths) bytes += fs::file_size(persistent / p);
    std::printf("check: %d files, %.1f MB, made in %.1f s\n", kFiles, bytes / 1e6,
                std::chrono::duration<double>(Clock::now() - made).count());

    LuaFramework::AppConst::SetConfig(R"({"wrapVersion":4,"resVersion":1})");
    LuaFramework::AppConst::UpdateMode = true;
    LuaFramework::AppConst::DebugMode = false;
    engine::test::TempDir serverFolder("crayon-bench-server");
    const std::string root = ContentAddress::GetResRootPath(4);
    engine::test::WriteFile(serverFolder.Path() / root / "mainapp.txt", list);
    engine::test::WriteFile(serverFolder.Path() / root / "mainapp.zip.txt", "00000000000000000000000000000000|0");
    engine::test::HttpTestServer server(serverFolder.Path());
    ContentServerSession::SetBuiltInServers({ConfigUrls{server.Url(""), "/", ""}});

    double bestCheck = 1e9, bestCli = 1e9, peak = 0;
    for (int round = 0; round < kRounds; ++round) {
        double check = 0, cli = 0;
        if (round % 2 == 0) {
            cli = Md5sum(persistent, paths);
            check = Check(world, peak);
        } else {
            check = Check(world, peak);
            cli = Md5sum(persistent, paths);
        }
        std::printf("round %d: check %.3f s, md5sum %.3f s\n", round, check, cli);
        bestCheck = std::min(bestCheck, check);
        bestCli = std::min(bestCli, cli);
    }
    ContentServerSession::ClearBuiltInServers();
    std::printf("check_seconds %.4f\n", bestCheck);
    std::printf("md5sum_seconds %.4f\n", bestCli);
    std::printf("check_peak_growth_mib %.1f\n", peak);
    std::printf("ratio check_vs_md5sum %.3f\n", bestCli / bestCheck);
    return 0;
}
