// What the store does with the files around it: files it must not rewrite,
// planted links, and the temporary files of crashed saves.

#include "engine/prefs/PrefsFile.h"
#include "engine/prefs/PrefsStore.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/log/LogSinks.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using engine::LogKind;
using engine::MemorySink;
using engine::PrefsFile;
using engine::PrefsStore;
using engine::test::ReadFile;
using engine::test::TempDir;
using engine::test::WriteFile;

// The id of a process that has ended and been reaped.
pid_t DeadPid() {
    // The child leaves through _exit, which skips exit handlers and does not flush the stdio
    // buffers it copied from the test process.
    const pid_t child = fork();
    if (child == 0) _exit(0);
    int status = 0;
    // Waiting reaps the child. Until then it is a zombie that still owns its id, and a check such
    // as kill(pid, 0) would find it. Afterwards the system may hand the id out again, so it stays
    // dead only until it is reused.
    waitpid(child, &status, 0);
    return child;
}

// Growing an empty file leaves a hole that reads as zeros, so on file systems with sparse files
// even one above 64 MiB takes almost no disk space.
void MakeSparseFile(const fs::path& path, std::uintmax_t size) {
    WriteFile(path, "");
    fs::resize_file(path, size);
}

// Files the store reads nothing from and must leave as they are.
TEST(PrefsStoreFiles, FilesItMustNotRewriteMakeItReadOnly) {
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> make;
        const char* warning;
    };
    // The far newer version is 2^64 - 1, the largest unsigned 64-bit number. Read as a signed one
    // it would turn into -1, and the file would look damaged instead of newer.
    const std::vector<Case> cases{
        {"above the size cap", [](const fs::path& f) { MakeSparseFile(f, PrefsFile::kMaxSize + 1); }, "larger than 64 MiB"},
        {"newer format",
         [](const fs::path& f) { WriteFile(f, R"({"version": 2, "values": {"a": {"int": 1}}, "more": []})"); },
         "newer format"},
        {"far newer format",
         [](const fs::path& f) { WriteFile(f, R"({"version": 18446744073709551615, "values": {}})"); },
         "newer format"},
        {"a folder", [](const fs::path& f) { fs::create_directory(f); }, "not a regular file"},
        {"a FIFO", [](const fs::path& f) { ASSERT_EQ(mkfifo(f.c_str(), 0600), 0); }, "not a regular file"},
        {"a link", [](const fs::path& f) {
             // The target is a well-formed file that holds "a", so a store that followed the link
             // would have the key and fail the HasKey check below.
             WriteFile(f.string() + ".elsewhere", R"({"version": 1, "values": {"a": {"int": 1}}})");
             fs::create_symlink(f.string() + ".elsewhere", f);
         }, "symbolic link"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir temp;
        const fs::path file = temp.Path() / "prefs.json";
        c.make(file);
        // symlink_status describes the entry itself, not what a link points to. The link case
        // therefore counts as not regular, and its size and content are not read through the link.
        const auto status = fs::symlink_status(file);
        const bool regular = fs::is_regular_file(status);
        const std::uintmax_t size = regular ? fs::file_size(file) : 0;
        // The file above the cap is judged by its size alone, so that 64 MiB need not be read into
        // memory twice.
        const std::string content = regular && size < 4096 ? ReadFile(file) : "";

        // The sink exists before the store so that it catches what the constructor logs.
        MemorySink log;
        PrefsStore store(file.string());
        EXPECT_TRUE(store.IsReadOnly());
        EXPECT_FALSE(store.HasKey("a"));
        EXPECT_EQ(log.Count(LogKind::Warning), 1u);
        EXPECT_TRUE(log.Contains(c.warning)) << c.warning;

        // With a change pending, Save has a reason to write and must still refuse, with exactly
        // one error.
        store.SetInt("a", 5);
        EXPECT_FALSE(store.Save());
        EXPECT_EQ(log.Count(LogKind::Error), 1u);
        // An unchanged type shows that no regular file took the place of the folder, FIFO or link,
        // as a rename onto the path would do to the last two.
        EXPECT_EQ(fs::symlink_status(file).type(), status.type());
        if (regular) {
            EXPECT_EQ(fs::file_size(file), size);
            if (size < 4096) {
                EXPECT_EQ(ReadFile(file), content);
            }
        }
        // True in the link case alone: the file behind the link must be as untouched as the link.
        if (fs::exists(file.string() + ".elsewhere")) {
            EXPECT_EQ(ReadFile(file.string() + ".elsewhere"), R"({"version": 1, "values": {"a": {"int": 1}}})");
        }
        // Moving aside is for damaged files; a file that is merely unreadable to this store keeps
        // its name.
        EXPECT_FALSE(fs::exists(temp.Path() / "prefs.json.corrupt"));
    }
}

// Together with the kMaxSize + 1 case above, this pins the limit from both sides.
TEST(PrefsStoreFiles, SizeCapIsInclusiveAndAppliesToSaves) {
    TempDir temp;
    const fs::path file = temp.Path() / "prefs.json";
    // Exactly at the cap the file is read (and found damaged: it is zeros).
    MakeSparseFile(file, PrefsFile::kMaxSize);
    MemorySink log;
    PrefsStore store(file.string());
    EXPECT_FALSE(store.IsReadOnly());
    EXPECT_TRUE(log.Contains("is damaged"));
    EXPECT_EQ(fs::file_size(temp.Path() / "prefs.json.corrupt"), PrefsFile::kMaxSize);

    // A store too large to load back is not written.
    store.SetInt("small", 1);
    ASSERT_TRUE(store.Save());
    // The text alone fills the cap, so with its key and the surrounding JSON the file would have
    // to exceed it.
    store.SetString("huge", std::string(PrefsFile::kMaxSize, 'x'));
    EXPECT_FALSE(store.Save());
    EXPECT_TRUE(log.Contains("more than 64 MiB"));
    // A fresh store shows what is on disk: the refused save left the file of the earlier one in
    // place.
    PrefsStore reloaded(file.string());
    EXPECT_EQ(reloaded.GetInt("small"), 1);
    EXPECT_FALSE(reloaded.HasKey("huge"));
}

// The store opens while there is no file, so it starts out writable. Save therefore has to look at
// the file again before replacing it, and what it finds also turns the store read-only.
TEST(PrefsStoreFiles, ANewerFileWrittenAfterTheLoadIsNotReplaced) {
    TempDir temp;
    const fs::path file = temp.Path() / "prefs.json";
    PrefsStore store(file.string());
    const std::string newer = R"({"version": 3, "values": {}})";
    WriteFile(file, newer);
    store.SetInt("k", 1);
    MemorySink log;
    EXPECT_FALSE(store.Save());
    EXPECT_TRUE(log.Contains("newer format"));
    EXPECT_TRUE(store.IsReadOnly());
    EXPECT_EQ(ReadFile(file), newer);
}

TEST(PrefsStoreFiles, PlantedLinksAreNeverFollowed) {
    TempDir temp;
    const fs::path file = temp.Path() / "prefs.json";
    const fs::path victim = temp.Path() / "victim.txt";
    WriteFile(victim, "keep me");
    // The name older builds used for their temporary file, and names the
    // random one could take, all point at the victim.
    fs::create_symlink(victim, file.string() + ".tmp." + std::to_string(getpid()));
    {
        PrefsStore store(file.string());
        store.SetInt("a", 1);
        ASSERT_TRUE(store.Save());
        // The first save creates the file and this one replaces it, so both ways of saving run
        // with the link in place.
        store.SetInt("a", 2);
        ASSERT_TRUE(store.Save());
    }
    // A save that opened the planted name for writing would have gone through the link and
    // overwritten this text.
    EXPECT_EQ(ReadFile(victim), "keep me");
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(file)));
    EXPECT_EQ(PrefsStore(file.string()).GetInt("a"), 2);

    // A dangling link at the lock file's name: nothing is created at its target.
    TempDir other;
    const fs::path target = other.Path() / "created-by-link";
    fs::create_symlink(target, other.Path() / "prefs.json.lock");
    PrefsStore store((other.Path() / "prefs.json").string());
    store.SetInt("a", 1);
    MemorySink log;
    // Without its lock the save fails as a whole, so prefs.json is not written either.
    EXPECT_FALSE(store.Save());
    EXPECT_TRUE(log.Contains("prefs.json.lock"));
    EXPECT_FALSE(fs::exists(target));
    EXPECT_FALSE(fs::exists(other.Path() / "prefs.json"));
}

TEST(PrefsStoreFiles, TemporariesOfDeadProcessesAreRemovedAtOpen) {
    TempDir temp;
    const fs::path folder = temp.Path();
    const std::string dead = std::to_string(DeadPid());
    const std::string self = std::to_string(getpid());
    const std::vector<std::string> stale{
        "prefs.json.tmp." + dead,                     // an older build's name
        "prefs.json.tmp." + dead + ".0123456789abcdef",
    };
    // Each name misses one condition for removal: the process is alive, the id has a trailing
    // letter, the id is absent, the id is negative, or the name belongs to another file. The
    // negative one matters because kill takes -1 to mean every process it may signal.
    const std::vector<std::string> kept{
        "prefs.json.tmp." + self + ".0123456789abcdef",  // a live process's save
        "prefs.json.tmp." + dead + "x",
        "prefs.json.tmp.",
        "prefs.json.tmp.-1",
        "other.json.tmp." + dead + ".0123456789abcdef",
    };
    for (const auto& name : stale) WriteFile(folder / name, "half a save");
    for (const auto& name : kept) WriteFile(folder / name, "not ours to remove");
    // A folder of the same shape is not a temporary file.
    fs::create_directory(folder / ("prefs.json.tmp." + dead + ".folder"));
    WriteFile(folder / "prefs.json", R"({"version": 1, "values": {"a": {"int": 4}}})");

    // Opening alone does the cleanup, as no save follows. The good file beside the leftovers must
    // load as usual.
    PrefsStore store((folder / "prefs.json").string());
    EXPECT_EQ(store.GetInt("a"), 4);
    for (const auto& name : stale) EXPECT_FALSE(fs::exists(folder / name)) << name;
    for (const auto& name : kept) EXPECT_TRUE(fs::exists(folder / name)) << name;
    EXPECT_TRUE(fs::is_directory(folder / ("prefs.json.tmp." + dead + ".folder")));
}

}  // namespace
