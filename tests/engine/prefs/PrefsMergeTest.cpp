// Several stores, in one process or in several, saving one file: each save
// keeps what the others saved.

#include "engine/prefs/PrefsStore.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using engine::PrefsStore;
using engine::test::TempDir;

TEST(PrefsStoreMerge, TwoStoresOnOneFileKeepEachOthersChanges) {
    TempDir temp;
    const std::string file = (temp.Path() / "prefs.json").string();
    {
        PrefsStore seed(file);
        for (const char* key : {"untouched", "mine", "theirs", "both", "dropped"}) seed.SetInt(key, 1);
        ASSERT_TRUE(seed.Save());
    }
    PrefsStore a(file);
    PrefsStore b(file);

    b.SetInt("theirs", 2);
    b.SetInt("both", 2);
    b.SetString("new.b", "b");
    ASSERT_TRUE(b.Save());

    a.SetInt("mine", 3);
    a.SetInt("both", 3);
    a.DeleteKey("dropped");
    a.SetString("new.a", "a");
    ASSERT_TRUE(a.Save());

    PrefsStore after(file);
    EXPECT_EQ(after.GetInt("untouched"), 1);
    EXPECT_EQ(after.GetInt("mine"), 3);
    EXPECT_EQ(after.GetInt("theirs"), 2);  // a never touched it: b's value stays
    EXPECT_EQ(after.GetInt("both"), 3);    // both changed it: the later save wins
    EXPECT_FALSE(after.HasKey("dropped"));
    EXPECT_EQ(after.GetString("new.a"), "a");
    EXPECT_EQ(after.GetString("new.b"), "b");
    // The saving store now holds what the file holds.
    EXPECT_EQ(a.GetInt("theirs"), 2);
    EXPECT_EQ(a.GetString("new.b"), "b");

    // A key b never saw is still deleted by b, and an unchanged one b
    // loaded before a changed it does not overwrite a's value.
    b.DeleteKey("new.a");
    ASSERT_TRUE(b.Save());
    EXPECT_FALSE(PrefsStore(file).HasKey("new.a"));
    EXPECT_EQ(PrefsStore(file).GetInt("mine"), 3);

    // DeleteAll drops what the file held; a later save of another store
    // adds only its own changes to that.
    b.SetInt("late", 1);
    a.DeleteAll();
    a.SetInt("only", 1);
    ASSERT_TRUE(a.Save());
    ASSERT_TRUE(b.Save());
    PrefsStore last(file);
    EXPECT_EQ(last.GetInt("only"), 1);
    EXPECT_EQ(last.GetInt("late"), 1);
    for (const char* key : {"untouched", "mine", "theirs", "both", "new.b"}) EXPECT_FALSE(last.HasKey(key)) << key;
}

TEST(PrefsStoreMerge, ProcessesSavingAtOnceLoseNoUpdate) {
    TempDir temp;
    const std::string file = (temp.Path() / "prefs.json").string();
    constexpr int kProcesses = 3;
    constexpr int kSaves = 60;

    // The children start together when the pipe's write end closes.
    int start[2];
    ASSERT_EQ(pipe(start), 0);
    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; ++p) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(start[1]);
            PrefsStore store(file);
            char byte;
            while (read(start[0], &byte, 1) > 0) {}
            int failures = 0;
            for (int i = 0; i < kSaves; ++i) {
                store.SetInt("p" + std::to_string(p) + "." + std::to_string(i), i);
                store.SetInt("last.p" + std::to_string(p), i);
                if (!store.Save()) ++failures;
            }
            _exit(failures == 0 ? 0 : 1);
        }
        children.push_back(child);
    }
    close(start[0]);
    close(start[1]);
    for (const pid_t child : children) {
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }

    PrefsStore result(file);
    int missing = 0;
    for (int p = 0; p < kProcesses; ++p) {
        for (int i = 0; i < kSaves; ++i) {
            if (result.GetInt("p" + std::to_string(p) + "." + std::to_string(i), -1) != i) ++missing;
        }
        EXPECT_EQ(result.GetInt("last.p" + std::to_string(p)), kSaves - 1);
    }
    EXPECT_EQ(missing, 0);
}

}  // namespace
