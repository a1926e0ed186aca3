// A data.db that another process or the disk has spoilt: the store logs,
// answers defaults and leaves the file alone.

#include "shell/SQLite.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "engine/log/LogSinks.h"
#include "tests/shell/store/StoreTestSupport.h"
#include "tests/support/RealTime.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using engine::LogKind;
using engine::MemorySink;
using engine::test::ReadFile;
using engine::test::TempDir;
using engine::test::WriteFile;
using shelltest::RawDb;
using shelltest::RunInChild;
using SQLiteExtension::SQLite;

constexpr uid_t kNobody = 65534;

// Writes the two rows the later checks look for. The store is closed on return, so the tests start
// from a finished file. A failed assertion leaves only this helper, not the calling test.
void Seed(const fs::path& folder) {
    SQLite store(folder.string());
    ASSERT_TRUE(store.SetValue("mainapp", "nextAppSceneName", "Paint"));
    ASSERT_TRUE(store.SetValue("mainapp", "count", 3));
}

// Every operation of a store that cannot use its file: no effect, the
// defaults, and errors in the log.
void ExpectDefaultsOnly(SQLite& store) {
    MemorySink log;
    // The defaults differ from the seeded values, "Paint" and 3, so a value that was really read
    // from the file cannot pass as a default.
    EXPECT_EQ(store.GetValue("mainapp", "nextAppSceneName", "MainApp_MainPage"), "MainApp_MainPage");
    EXPECT_EQ(store.GetValue("mainapp", "count", 5), 5);
    EXPECT_EQ(store.GetValue("mainapp", "ratio", 0.1f), 0.1f);
    EXPECT_TRUE(store.GetValue("mainapp", "shouldResetLua", true));
    EXPECT_FALSE(store.ContainKey("mainapp", "count"));
    EXPECT_FALSE(store.SetValue("mainapp", "count", 4));
    EXPECT_FALSE(store.Delete("mainapp", "count"));
    EXPECT_FALSE(store.DeleteTable("mainapp"));
    // Eight operations ran above, four reads and four others, and each is expected to log at least
    // one error.
    EXPECT_GE(log.Count(LogKind::Error), 8u);
}

TEST(StoreDamage, UnreadableFilesGiveDefaultsAndStayUntouched) {
    struct Case {
        const char* name;
        std::string bytes;
    };
    // The length is given so that the closing NUL is kept: 15 visible characters plus the NUL make
    // 16. With the 4080 filler bytes the file is 4096 bytes long.
    std::string header("SQLite format 3\0", 16);
    const Case cases[] = {
        {"text file", "this is not a database, it is a child's drawing list\n"},
        {"database header over garbage", header + std::string(4080, '\x5a')},
        {"random bytes", engine::test::RandomBytes(8192, 3)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir folder("crayon-store");
        const fs::path file = folder.Path() / "data.db";
        WriteFile(file, c.bytes);
        {
            MemorySink log;
            SQLite store(folder.Path().string());
            EXPECT_GE(log.Count(LogKind::Error), 1u);
            ExpectDefaultsOnly(store);
        }
        // The store has been closed by now, so this comparison would also catch a write made while
        // closing.
        EXPECT_EQ(ReadFile(file), c.bytes);
    }
}

TEST(StoreDamage, MissingFolderOrAFolderInPlaceOfTheFile) {
    TempDir folder("crayon-store");
    {
        MemorySink log;
        SQLite store((folder.Path() / "not-there").string());
        EXPECT_FALSE(store.IsOpen());
        EXPECT_TRUE(log.Contains("SQLite>>> cannot open"));
        ExpectDefaultsOnly(store);
    }
    // A folder with something in it takes the place of the file. The check at the end shows that
    // the store did not clear it away to make room.
    fs::create_directories(folder.Path() / "data.db" / "drawing");
    {
        SQLite store(folder.Path().string());
        ExpectDefaultsOnly(store);
    }
    EXPECT_TRUE(fs::is_directory(folder.Path() / "data.db" / "drawing"));
}

TEST(StoreDamage, ReadOnlyFileIsReadButNotWritten) {
    TempDir temp("crayon-store");
    const fs::path folder = temp.Path() / "persistent";
    fs::create_directories(folder);
    Seed(folder);
    const fs::path file = folder / "data.db";
    ASSERT_EQ(::chmod(file.c_str(), 0444), 0);
    // Root writes any file whatever its mode, so the store runs as nobody,
    // in a folder of its own like a real app's.
    const bool root = ::geteuid() == 0;
    if (root) {
        // The temporary folder must be open to other users, or nobody could not pass through it.
        // Owning the inner folder leaves the file's own mode as what blocks the writes.
        ASSERT_EQ(::chmod(temp.Path().c_str(), 0755), 0);
        ASSERT_EQ(::chown(folder.c_str(), kNobody, kNobody), 0);
    }
    // Giving up root cannot be undone, so it happens in a child process. The child returns its
    // results as lines, which the parent then compares.
    const auto child = RunInChild([&]() -> std::vector<std::string> {
        // The group has to change first, because after setuid the process no longer has the right
        // to change it.
        if (root && (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) return {"cannot drop root"};
        MemorySink log;
        SQLite store(folder.string());
        std::vector<std::string> seen;
        seen.push_back("get " + store.GetValue("mainapp", "nextAppSceneName", "d").value_or("<none>"));
        // The two fallbacks keep the outcomes apart: -1 is the default passed to the store, -2
        // means that no value came back at all.
        seen.push_back("count " + std::to_string(store.GetValue("mainapp", "count", -1).value_or(-2)));
        seen.push_back(std::string("contains ") + (store.ContainKey("mainapp", "count") ? "yes" : "no"));
        seen.push_back(std::string("set ") + (store.SetValue("mainapp", "count", 4) ? "ok" : "failed"));
        seen.push_back(std::string("delete ") + (store.Delete("mainapp", "count") ? "ok" : "failed"));
        seen.push_back(std::string("clear ") + (store.DeleteTable("mainapp") ? "ok" : "failed"));
        seen.push_back("new table " + store.GetValue("scores", "best", "d").value_or("<none>"));
        seen.push_back("after " + std::to_string(store.GetValue("mainapp", "count", -1).value_or(-2)));
        seen.push_back(std::string("readonly logged ") + (log.Contains("readonly") ? "yes" : "no"));
        return seen;
    });
    ASSERT_TRUE(child.exitedNormally);
    if (!child.lines.empty() && child.lines[0] == "cannot drop root") GTEST_SKIP() << "cannot run as another user here";
    EXPECT_EQ(child.lines, (std::vector<std::string>{"get Paint", "count 3", "contains yes", "set failed",
                                                      "delete failed", "clear failed", "new table d", "after 3",
                                                      "readonly logged yes"}));
    // With the file writable again, a fresh store must still find 3 and "Paint", so the refused
    // writes and deletes left nothing behind.
    ASSERT_EQ(::chmod(file.c_str(), 0644), 0);
    SQLite store(folder.string());
    EXPECT_EQ(store.GetValue("mainapp", "count", 0), 3);
    EXPECT_EQ(store.GetValue("mainapp", "nextAppSceneName", ""), "Paint");
}

// Another process holds a lock on the file until told to let go.
class LockHolder {
public:
    LockHolder(const fs::path& file, const std::string& lockSql) {
        // One byte on m_ready tells the parent how locking went, and one byte on m_release tells
        // the child to let go.
        if (pipe(m_ready) != 0 || pipe(m_release) != 0) return;
        m_pid = fork();
        if (m_pid == 0) {
            close(m_ready[0]);
            close(m_release[1]);
            RawDb raw(file);
            const char state = raw.Exec(lockSql) ? 'L' : 'F';
            (void)!write(m_ready[1], &state, 1);
            // The child waits here with its transaction open. The read also returns if the
            // parent's end of the pipe is closed, so the child does not outlive a parent that
            // dies.
            char ignored;
            (void)!read(m_release[0], &ignored, 1);
            raw.Exec("ROLLBACK");
            // _exit skips the exit handlers and static destructors, which the child only has as
            // copies of the parent's.
            _exit(0);
        }
        // The parent closes the child's ends. If the child dies before it reports, the read below
        // then returns 0 and m_locked stays false; otherwise the read would wait forever.
        close(m_ready[1]);
        close(m_release[0]);
        char state = 0;
        m_locked = read(m_ready[0], &state, 1) == 1 && state == 'L';
    }
    ~LockHolder() { Release(); }
    bool Locked() const { return m_locked; }
    void Release() {
        // A second call does nothing, so a test may release early and leave the destructor to call
        // this again.
        if (m_pid <= 0) return;
        (void)!write(m_release[1], "x", 1);
        int status;
        // Waiting for the child to end guarantees that the lock is gone when Release returns.
        waitpid(m_pid, &status, 0);
        close(m_ready[0]);
        close(m_release[1]);
        m_pid = -1;
    }

private:
    int m_ready[2] = {-1, -1};
    int m_release[2] = {-1, -1};
    pid_t m_pid = -1;
    bool m_locked = false;
};

TEST(StoreDamage, WriteLockOfAnotherProcess) {
    TempDir folder("crayon-store");
    Seed(folder.Path());
    // BEGIN IMMEDIATE takes the write lock but still lets other connections read, so here only the
    // writes fail.
    LockHolder other(folder.Path() / "data.db",
                     "BEGIN IMMEDIATE; INSERT INTO mainapp (key, value) VALUES ('uncommitted', 'x');");
    ASSERT_TRUE(other.Locked());
    SQLite store(folder.Path().string());
    {
        MemorySink log;
        // Committed rows stay readable; writes fail and say why.
        EXPECT_EQ(store.GetValue("mainapp", "nextAppSceneName", "d"), "Paint");
        EXPECT_FALSE(store.ContainKey("mainapp", "uncommitted"));
        EXPECT_FALSE(store.SetValue("mainapp", "count", 4));
        EXPECT_FALSE(store.DeleteTable("mainapp"));
        EXPECT_EQ(store.GetValue("mainapp", "count", 0), 3);
        EXPECT_TRUE(log.Contains("database is locked"));
    }
    other.Release();
    // The same store object must work again once the lock is gone, without being reopened.
    EXPECT_TRUE(store.SetValue("mainapp", "count", 4));
    EXPECT_EQ(store.GetValue("mainapp", "count", 0), 4);
    EXPECT_FALSE(store.ContainKey("mainapp", "uncommitted"));
}

TEST(StoreDamage, ExclusiveLockOfAnotherProcess) {
    TempDir folder("crayon-store");
    Seed(folder.Path());
    // This lock shuts out readers too, so unlike in the test before, even the reads fall back to
    // their defaults.
    LockHolder other(folder.Path() / "data.db",
                     "PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE; UPDATE mainapp SET value = 'Other' WHERE key = 'nextAppSceneName';");
    ASSERT_TRUE(other.Locked());
    {
        MemorySink log;
        SQLite store(folder.Path().string());
        ExpectDefaultsOnly(store);
        EXPECT_TRUE(log.Contains("database is locked"));
    }
    other.Release();
    SQLite store(folder.Path().string());
    // The holder rolled back its update, so the seeded "Paint" is back and not "Other".
    EXPECT_EQ(store.GetValue("mainapp", "nextAppSceneName", "d"), "Paint");
    EXPECT_EQ(store.GetValue("mainapp", "count", 0), 3);
}

// A process killed while it writes loses at most the write it was in.
TEST(StoreDamage, KillDuringWritesKeepsEveryFinishedWrite) {
    TempDir folder("crayon-store");
    const std::string path = folder.Path().string();
    // The text and its length both follow from i, so a torn or mixed value does not match. For
    // example, 100 gives "100:" and then 3003 times the letter w, since 100 % 97 is 3 and 100 % 26
    // is 22.
    const auto Value = [](int i) { return std::to_string(i) + ":" + std::string(3000 + i % 97, static_cast<char>('a' + i % 26)); };
    int acks[2];
    ASSERT_EQ(pipe(acks), 0);
    const pid_t pid = fork();
    if (pid == 0) {
        close(acks[0]);
        SQLite store(path);
        for (int i = 0;; ++i) {
            store.SetValue("paint", "k" + std::to_string(i % 400), Value(i));
            // The number is sent only after SetValue returns, so a number in the pipe means that
            // this write had finished.
            if (write(acks[1], &i, sizeof i) != sizeof i) _exit(1);
        }
    }
    // The parent must close its copy of the write end, or the reading loop after the kill would
    // never see the end of the pipe.
    close(acks[1]);
    int last = -1;
    int i;
    while (last < 700 && read(acks[0], &i, sizeof i) == sizeof i) last = i;
    ::kill(pid, SIGKILL);
    int status;
    waitpid(pid, &status, 0);
    // Writes finished before the kill may still have their acks in the pipe.
    while (read(acks[0], &i, sizeof i) == sizeof i) last = i;
    close(acks[0]);
    // Keys repeat every 400 writes, so reaching 700 means that each key was written at least once
    // and many were overwritten.
    ASSERT_GE(last, 700);

    {
        RawDb raw(folder.Path() / "data.db");
        const auto check = raw.Column("PRAGMA integrity_check");
        ASSERT_TRUE(check.has_value());
        EXPECT_EQ(check->at(0), "ok");
    }
    SQLite store(path);
    // Each key holds its last finished write, or the one the kill interrupted.
    int interrupted = 0;
    for (int key = 0; key < 400; ++key) {
        // Finds the largest write number up to last that belongs to this key. With last 1000 and
        // key 250, (1000 - 250) % 400 is 350, which gives 650, and 650 % 400 is 250 again.
        int lastFinished = last - ((last - key) % 400 + 400) % 400;
        const std::string value = store.GetValue("paint", "k" + std::to_string(key), "").value_or("<none>");
        if (value == Value(lastFinished)) continue;
        ++interrupted;
        // The only other value allowed is the key's next write. With last 1000 that is number
        // 1001, for key 201: its last finished write is 601, and 601 + 400 is 1001.
        EXPECT_EQ(value, Value(lastFinished + 400)) << "key " << key;
    }
    // The child writes one value at a time, so at most one key can be ahead of its last
    // acknowledged write.
    EXPECT_LE(interrupted, 1);
}

}  // namespace
