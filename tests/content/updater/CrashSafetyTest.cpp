// An update killed at any moment (SIGKILL, in a child process) leaves every
// listed file either as the old list or as the new list says, the local list
// one of the two, and the next run converges to the server's state.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstdio>
#include <random>

#include "content/FileDigest.h"
#include "tests/content/updater/UpdaterTestSupport.h"

namespace {

using namespace updatertest;
using engine::test::HttpFault;

constexpr const char* kDataVar = "CRAYON_UPDATE_CHILD_DATA";
constexpr const char* kServerVar = "CRAYON_UPDATE_CHILD_SERVER";

Files Version(const std::string& tag, int count) {
    Files files;
    for (int i = 0; i < count; ++i)
        files.push_back({"mainapp/f" + std::to_string(i) + ".bin", tag + std::string(4000 + 37 * i, char('a' + i % 26))});
    files.push_back({"lua/only_" + tag + ".lua", "-- " + tag});
    return files;
}

// Runs in the child: one update of the main app in the given data folder
// against the given server, to its end. Started by the test below only.
TEST(CrashSafetyChild, DISABLED_RunUpdate) {
    const char* data = std::getenv(kDataVar);
    const char* server = std::getenv(kServerVar);
    if (!data || !server) GTEST_SKIP() << "run by CrashSafety only";
    engine::test::World world;
    engine::Application::SetDeviceProfile(engine::DeviceProfile::Desktop);
    engine::Application::SetPersistentDataPath(data);
    SQLiteExtension::SQLite::ResetInstance();
    AppConst::Reset();
    AppConst::SetConfig(
        nlohmann::json{{"wrapVersion", 4}, {"contentServers", {{"elsewhere", nlohmann::json::array({server})}}}}
            .dump());
    AppConst::UpdateMode = true;
    AppConst::DebugMode = false;
    Outcome outcome;
    outcome.Attach(AppUpdateAndDownloader::Instance());
    AppUpdateAndDownloader::Instance().UpdateGame("mainapp", 0);
    const bool ended = world.RunUntil(
        [&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            return outcome.Ended();
        },
        600.0f);
    SQLiteExtension::SQLite::ResetInstance();
    // Done (an earlier run may have left nothing to fetch) or not.
    std::_Exit(!ended ? 4 : outcome.failed.empty() ? 0 : 3);
}

class CrashSafety : public ::testing::Test {
protected:
    engine::test::TempDir folder;
    fs::path data = folder.Path() / "data";
    fs::path tmp = folder.Path() / "tmp";
    engine::test::HttpTestServer server{folder.Path() / "www"};
    Files before = Version("old", 30);
    Files after = Version("new", 30);

    void InstallOld(const fs::path& where) {
        for (const auto& [path, content] : before) engine::test::WriteFile(where / path, content);
        engine::test::WriteFile(where / "mainapp.txt", UpdaterBench::ListText(before));
    }

    // Starts the child update; it keeps its temporary folders in ours.
    pid_t StartChild(const fs::path& where) {
        const std::string self = fs::read_symlink("/proc/self/exe").string();
        const std::string dataText = where.string(), serverText = server.Url("/a/"), tmpText = tmp.string();
        const pid_t pid = fork();
        if (pid == 0) {
            setenv(kDataVar, dataText.c_str(), 1);
            setenv(kServerVar, serverText.c_str(), 1);
            setenv("TMPDIR", tmpText.c_str(), 1);
            execl(self.c_str(), self.c_str(), "--gtest_filter=CrashSafetyChild.DISABLED_RunUpdate",
                  "--gtest_also_run_disabled_tests", static_cast<char*>(nullptr));
            _exit(127);
        }
        return pid;
    }

    // Every listed path holds what one of the two lists names (a path only
    // the new list has may still be missing), and the local list is one of
    // them. Answers whether the update was caught half-way.
    bool ExpectOldOrNew(int round) {
        bool newFile = false, oldFile = false;
        std::map<std::string, std::pair<std::string, std::string>> digests;  // path: old, new
        for (const auto& [path, content] : before) digests[path].first = Md5(content);
        for (const auto& [path, content] : after) digests[path].second = Md5(content);
        for (const auto& [path, pair] : digests) {
            const fs::path file = data / path;
            if (!fs::exists(file)) {
                EXPECT_TRUE(pair.first.empty()) << "round " << round << ": " << path << " vanished";
                continue;
            }
            const std::string digest = FileDigest::Md5(file).value_or("unreadable");
            EXPECT_TRUE(digest == pair.first || digest == pair.second)
                << "round " << round << ": " << path << " is neither old nor new";
            if (!pair.first.empty() && !pair.second.empty()) (digest == pair.second ? newFile : oldFile) = true;
            if (fs::exists(data / (path + "_"))) newFile = true;
        }
        const std::string list = engine::test::ReadFile(data / "mainapp.txt");
        const bool oldList = list == UpdaterBench::ListText(before);
        EXPECT_TRUE(oldList || list == UpdaterBench::ListText(after) + "\n") << "round " << round << ": the list is torn";
        return oldList && newFile;
    }
};

TEST_F(CrashSafety, AKilledUpdateLeavesOldOrNewFilesAndTheNextRunConverges) {
    fs::create_directories(tmp);
    const std::string root = "/a/ios/production/4/";
    for (const auto& [path, content] : after) server.WriteFile(root + path, content);
    server.WriteFile(root + "mainapp.txt", UpdaterBench::ListText(after));
    server.WriteFile(root + "mainapp.zip.txt", Md5("zip") + "|3");
    // A few slow files stretch the download over the kill window.
    for (int i : {3, 11, 19})
        server.SetFault(root + "mainapp/f" + std::to_string(i) + ".bin",
                        HttpFault().Trickle(500, std::chrono::milliseconds(5)));

    // How long a whole run takes here, on a scratch copy: the kills fall inside it.
    const fs::path scratch = folder.Path() / "scratch";
    InstallOld(scratch);
    const auto start = std::chrono::steady_clock::now();
    int status = 0;
    const pid_t timed = StartChild(scratch);
    ASSERT_GT(timed, 0);
    waitpid(timed, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    const auto whole = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);

    // Kills at random points: the first rounds each from the old content,
    // the later ones one after the other on whatever the last kill left.
    std::mt19937 random(12345);
    std::uniform_int_distribution<long> delay(0, whole.count());
    int halfway = 0;
    for (int round = 0; round < 24; ++round) {
        if (round < 16) {
            fs::remove_all(data);
            InstallOld(data);
        }
        const pid_t pid = StartChild(data);
        ASSERT_GT(pid, 0);
        std::this_thread::sleep_for(std::chrono::microseconds(delay(random)));
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        halfway += ExpectOldOrNew(round);
        if (HasFailure()) return;
    }
    std::printf("kills inside the update: %d of 24 (a run takes %ld us)\n", halfway, static_cast<long>(whole.count()));
    // Some kills caught the update between its first file and its list.
    EXPECT_GT(halfway, 0) << "no kill landed inside a run of " << whole.count() << " us";

    const pid_t pid = StartChild(data);
    ASSERT_GT(pid, 0);
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    for (const auto& [path, content] : after) EXPECT_EQ(engine::test::ReadFile(data / path), content) << path;
    EXPECT_EQ(engine::test::ReadFile(data / "mainapp.txt"), UpdaterBench::ListText(after) + "\n");
}

}  // namespace
