// Crash safety of the content updater: the driver runs an update of the main
// app, an install of the sub-app demo07 and an update of demo07 in a child
// process against a loopback server holding a newer content state, and is
// killed with SIGKILL at chosen file operations - writes of files being
// downloaded, renames moving copies into place, writes of extracted files,
// deletions, writes of the lists. After each kill every file in place must
// match the digest of either the old or the new list (or be absent where
// the old state had none), each local list must be the old or the new one
// whole and name only content in place; then a run without kill must
// converge to the server's state.

#include <gtest/gtest.h>
#include <signal.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <random>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "content/FileList.h"
#include "resources/Util.h"
#include "tests/content/nginx/PackedTree.h"
#include "tests/support/TempDir.h"
#include "tests/support/http/HttpTestServer.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using engine::test::ReadFile;
using engine::test::TempDir;
using engine::test::WriteFile;

using Digests = std::map<std::string, std::string>;  // list path -> md5

struct RunResult {
    bool killed = false;
    int exitCode = -1;
    std::string stdoutText, stderrText;
};

Digests ToMap(const std::vector<FileListEntry>& entries) {
    Digests map;
    for (const auto& e : entries) map[e.path] = e.md5;
    return map;
}

// Where a list's operations land, and what they may leave there.
struct AppState {
    std::string app;
    Digests before;  // empty: not installed before
    Digests after;
};

class ContentCrash : public ::testing::Test {
protected:
    void SetUp() override {
        oldTree = contenttest::PackSampleTree(work.Path() / "old", 1);
        newTree = contenttest::PackSampleTree(work.Path() / "new", 2);
        ASSERT_TRUE(oldTree.ok) << oldTree.error;
        ASSERT_TRUE(newTree.ok) << newTree.error;
        server = std::make_unique<engine::test::HttpTestServer>(newTree.server);
        root = ContentRoot(4);
        mainOld = ReadFile(oldTree.server / root / "mainapp.txt");
        mainNew = ReadFile(newTree.server / root / "mainapp.txt");
        subNew = ReadFile(newTree.server / ContentRoot(5) / "demo07.txt");
        apps = {AppState{"mainapp", ToMap(FileList::ParseServer(mainOld)), ToMap(FileList::ParseServer(mainNew))},
                AppState{"demo07", {}, ToMap(FileList::ParseServer(subNew))}};
        ASSERT_FALSE(apps[0].after.empty());
        ASSERT_FALSE(apps[1].after.empty());
        ASSERT_NE(apps[0].before, apps[0].after);
    }

    // The driver's platform is the desktop: version roots below "ios/".
    static std::string ContentRoot(int version) { return "ios/production/" + std::to_string(version) + "/"; }

    fs::path Persistent() const { return data / "persistent"; }

    // The old state: the main app of the first generation installed, no demo07.
    void ResetData() {
        std::error_code ignored;
        fs::remove_all(data, ignored);
        fs::create_directories(Persistent());
        fs::copy(oldTree.source / "mainapp", Persistent(), fs::copy_options::recursive);
        WriteFile(Persistent() / "mainapp.txt", mainOld);
    }

    RunResult Run(const std::vector<std::pair<std::string, std::string>>& env) {
        const fs::path out = work.Path() / "driver.out", err = work.Path() / "driver.err";
        std::vector<std::string> args = {CRAYON_CRASH_DRIVER, data.string(), server->Url(""), "update:mainapp",
                                         "install:demo07:5", "update:demo07:5"};
        std::vector<std::string> environment;
        for (char** e = environ; *e; ++e) {
            if (std::string(*e).rfind("CRAYON_KILL_", 0) != 0) environment.push_back(*e);
        }
        environment.push_back("CRAYON_KILL_ROOT=" + data.string());
        for (const auto& [key, value] : env) environment.push_back(key + "=" + value);
        std::vector<char*> argv, envp;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        for (auto& e : environment) envp.push_back(e.data());
        envp.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        pid_t pid = 0;
        RunResult result;
        const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0) {
            result.stderrText = "cannot start the driver " + std::string(CRAYON_CRASH_DRIVER);
            return result;
        }
        int status = 0;
        waitpid(pid, &status, 0);
        result.killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
        result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        result.stdoutText = ReadFile(out);
        result.stderrText = ReadFile(err);
        return result;
    }

    // Every listed file is the old or the new one (absent only where the old
    // state had none), and each local list is the old or the new one whole.
    void ExpectOldOrNew(const std::string& when) {
        for (const AppState& state : apps) {
            std::set<std::string> paths;
            for (const auto& [path, md5] : state.before) paths.insert(path);
            for (const auto& [path, md5] : state.after) paths.insert(path);
            for (const std::string& path : paths) {
                const fs::path file = Persistent() / path;
                const auto old = state.before.find(path);
                const auto fresh = state.after.find(path);
                if (!fs::exists(file)) {
                    EXPECT_TRUE(old == state.before.end()) << when << ": " << path << " vanished";
                    continue;
                }
                const std::string md5 = LuaFramework::Util::md5file(file.string());
                const bool isOld = old != state.before.end() && old->second == md5;
                const bool isNew = fresh != state.after.end() && fresh->second == md5;
                EXPECT_TRUE(isOld || isNew) << when << ": " << path << " is neither old nor new (" << md5 << ")";
            }
            const fs::path list = Persistent() / (state.app + ".txt");
            if (!fs::exists(list)) {
                EXPECT_TRUE(state.before.empty()) << when << ": " << state.app << ".txt vanished";
                continue;
            }
            const Digests local = ToMap(FileList::ParseLocal(ReadFile(list)));
            EXPECT_TRUE(local == state.after || (!state.before.empty() && local == state.before))
                << when << ": " << state.app << ".txt is neither the old nor the new list:\n"
                << ReadFile(list);
            // A saved list never names content that is not there yet: the
            // main app's after all its files were moved, a sub-app's after its
            // archive (the "mainappraw/" files) was extracted.
            if (local != state.after) continue;
            for (const auto& [path, md5] : state.after) {
                if (state.app != "mainapp" && path.rfind("mainappraw/", 0) != 0) continue;
                const fs::path file = Persistent() / path;
                EXPECT_EQ(fs::exists(file) ? LuaFramework::Util::md5file(file.string()) : "(absent)", md5)
                    << when << ": " << state.app << ".txt is saved before " << path;
            }
        }
    }

    // The server's state: every file new, both lists the server's, no
    // temporary copy or archive left behind.
    void ExpectConverged(const std::string& when) {
        for (const AppState& state : apps) {
            for (const auto& [path, md5] : state.after) {
                const fs::path file = Persistent() / path;
                EXPECT_EQ(fs::exists(file) ? LuaFramework::Util::md5file(file.string()) : "(absent)", md5)
                    << when << ": " << path;
            }
            EXPECT_EQ(ToMap(FileList::ParseLocal(ReadFile(Persistent() / (state.app + ".txt")))), state.after)
                << when << ": " << state.app << ".txt";
        }
        for (const auto& entry : fs::recursive_directory_iterator(Persistent())) {
            const std::string name = entry.path().filename().string();
            const bool leftover = (name.back() == '_' && entry.is_regular_file()) || name.rfind(".zx-", 0) == 0 ||
                                  name == "demo07.zip" || name == "demo07lua.zip" || name == "demo07raw.zip";
            EXPECT_FALSE(leftover) << when << ": left behind: " << entry.path().lexically_relative(Persistent());
        }
    }

    // "kill-switch: operations write=W rename=R ..." -> counts by kind.
    static std::map<std::string, long> Counts(const std::string& text) {
        std::map<std::string, long> counts;
        const std::regex pair("(write|rename|unlink|truncate)=([0-9]+)");
        for (auto it = std::sregex_iterator(text.begin(), text.end(), pair); it != std::sregex_iterator(); ++it)
            counts[(*it)[1]] = std::stol((*it)[2]);
        return counts;
    }

    // What the killed run was doing, from the kill switch's last words.
    static std::string Phase(const std::string& stderrText) {
        const std::regex line("kill-switch: op [0-9]+ (\\w+) (\\S+)( -> (\\S+))?");
        std::smatch m;
        if (!std::regex_search(stderrText, m, line)) return "unknown";
        const std::string kind = m[1], path = m[2];
        const std::string name = fs::path(path).filename().string();
        if (name.rfind(".zx-", 0) == 0) return "extraction";
        if (kind == "rename" && !name.empty() && name.back() == '_') return "move";
        if (kind == "write" && (name.back() == '_' || name.ends_with(".zip"))) return "download";
        if (name.ends_with(".txt") || path.find(".txt") != std::string::npos) return "list";
        if (name.rfind("data.db", 0) == 0) return "store";
        return kind;
    }

    TempDir work{"crayon-crash"};
    fs::path data = work.Path() / "data";
    contenttest::PackedTree oldTree, newTree;
    std::unique_ptr<engine::test::HttpTestServer> server;
    std::string root, mainOld, mainNew, subNew;
    std::vector<AppState> apps;
};

TEST_F(ContentCrash, EveryKillLeavesOldOrNewFilesAndTheNextRunConverges) {
    // One whole run, counting its operations.
    ResetData();
    const RunResult whole = Run({{"CRAYON_KILL_COUNT", "1"}});
    ASSERT_EQ(whole.exitCode, 0) << whole.stderrText;
    ExpectConverged("uninterrupted run");
    const auto counts = Counts(whole.stdoutText);
    ASSERT_GT(counts.at("write"), 20) << whole.stdoutText;
    ASSERT_GT(counts.at("rename"), 5) << whole.stdoutText;

    // Kill points: every rename, writes spread over the run, some deletions;
    // half of the runs are killed once more on the way back.
    std::vector<std::pair<std::string, long>> points;
    for (long i = 1; i <= counts.at("rename"); ++i) points.emplace_back("rename", i);
    const long writes = counts.at("write");
    for (int i = 0; i < 24; ++i) points.emplace_back("write", 1 + i * (writes - 1) / 23);
    for (long i = 1; i <= counts.at("unlink"); i += std::max(1L, counts.at("unlink") / 6)) points.emplace_back("unlink", i);

    std::mt19937 rng(12);
    std::map<std::string, int> phases;
    int killed = 0;
    for (const auto& [kind, at] : points) {
        const std::string name = kind + " " + std::to_string(at);
        SCOPED_TRACE(name);
        ResetData();
        const RunResult first = Run({{"CRAYON_KILL_KIND", kind}, {"CRAYON_KILL_AT", std::to_string(at)}});
        if (first.killed) {
            ++killed;
            ++phases[Phase(first.stderrText)];
        } else {
            // Timing moved the point past the run's end: a whole run.
            EXPECT_EQ(first.exitCode, 0) << first.stderrText;
        }
        ExpectOldOrNew("killed at " + name);
        if (rng() % 2 == 0) {
            const long again = 1 + static_cast<long>(rng() % static_cast<unsigned long>(writes));
            const RunResult second = Run({{"CRAYON_KILL_KIND", "write"}, {"CRAYON_KILL_AT", std::to_string(again)}});
            if (second.killed) ++phases[Phase(second.stderrText)];
            ExpectOldOrNew("killed at " + name + ", then at write " + std::to_string(again));
        }
        const RunResult last = Run({});
        EXPECT_EQ(last.exitCode, 0) << "the run after the kill at " << name << " did not complete: " << last.stderrText;
        ExpectConverged("after the kill at " + name);
        if (HasFatalFailure()) return;
    }
    std::string spread;
    for (const auto& [phase, n] : phases) spread += " " + phase + "=" + std::to_string(n);
    std::cout << "kill points: " << points.size() << ", killed: " << killed << ", by phase:" << spread << "\n";
    EXPECT_GE(killed, static_cast<int>(points.size()) * 3 / 4);
    for (const char* phase : {"download", "move", "extraction"}) EXPECT_GT(phases[phase], 0) << "no kill " << phase;
}

}  // namespace
