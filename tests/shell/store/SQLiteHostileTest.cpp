// A store pushed by its callers and its disk: huge and odd texts, links
// in place of the file, and a disk that fills up in the middle of a write.

#include "shell/SQLite.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/resource.h>

#include <string>
#include <vector>

#include "engine/log/LogSinks.h"
#include "tests/shell/store/StoreTestSupport.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using engine::LogKind;
using engine::MemorySink;
using engine::test::TempDir;
using shelltest::RawDb;
using shelltest::RunInChild;
using SQLiteExtension::SQLite;

TEST(StoreHostile, OddAndHugeTextsRoundTripAsKeysValuesAndTableNames) {
    TempDir folder("crayon-store");
    SQLite store(folder.Path().string());
    const std::vector<std::string> texts = {
        std::string(1 << 20, 'k'),             // a megabyte
        std::string("\xff\xfe\xc3(", 4),       // not UTF-8
        std::string("\0", 1),                  // a lone NUL
        std::string("a\0'; DROP TABLE t; --", 21),
        "\xF0\x9F\x96\x8D\xE2\x80\x8B\xE2\x80\xAE",  // emoji, zero-width space, right-to-left override
    };
    for (std::size_t i = 0; i < texts.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(store.SetValue("t", texts[i], texts[(i + 1) % texts.size()]));
    }
    for (std::size_t i = 0; i < texts.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(store.GetValue("t", texts[i], "d"), texts[(i + 1) % texts.size()]);
    }
    // Names without a NUL are tables of their own, however long or odd.
    for (const std::string& name : {std::string(5000, 'n'), std::string("\xff\xfe", 2), std::string("\"\"\"")}) {
        MemorySink log;
        EXPECT_TRUE(store.SetValue(name, "k", name));
        EXPECT_EQ(store.GetValue(name, "k", "d"), name);
        EXPECT_EQ(log.Count(LogKind::Error), 0u);
    }
    EXPECT_EQ(store.GetValue("t", std::string("\0", 1), "d"), texts[3]);
}

TEST(StoreHostile, ThousandsOfTableNamesKeepTheMemoryOfAFew) {
    TempDir folder("crayon-store");
    SQLite store(folder.Path().string());
    constexpr int kTables = 3000;
    const auto name = [](int i) { return "paint_" + std::to_string(i); };
    ASSERT_TRUE(store.SetValue(name(0), "k", "0"));
    const sqlite3_int64 before = sqlite3_memory_used();
    for (int i = 1; i < kTables; ++i) ASSERT_TRUE(store.SetValue(name(i), "k", std::to_string(i)));
    // Each new table costs SQLite its schema entry, a few hundred bytes, and
    // the page cache holds about 2 MB at most; the statements of every table
    // ever used would cost several kilobytes more per table.
    EXPECT_LT(sqlite3_memory_used() - before, sqlite3_int64{2560} * 1024 + sqlite3_int64{kTables} * 1024);
    // Tables whose statements went are prepared again when they come back.
    for (int i = 0; i < kTables; i += 37) EXPECT_EQ(store.GetValue(name(i), "k", "d"), std::to_string(i)) << i;
    EXPECT_TRUE(store.SetValue(name(0), "k", "again"));
    EXPECT_EQ(store.GetValue(name(0), "k", "d"), "again");
}

TEST(StoreHostile, ALinkInPlaceOfTheFileIsFollowedAndKept) {
    TempDir folder("crayon-store");
    fs::create_directories(folder.Path() / "elsewhere");
    { SQLite(( folder.Path() / "elsewhere").string()).SetValue("mainapp", "k", "kept"); }
    fs::create_directories(folder.Path() / "app");
    fs::create_symlink(folder.Path() / "elsewhere" / "data.db", folder.Path() / "app" / "data.db");
    {
        SQLite store((folder.Path() / "app").string());
        EXPECT_EQ(store.GetValue("mainapp", "k", "d"), "kept");
        EXPECT_TRUE(store.SetValue("mainapp", "k2", "v2"));
    }
    EXPECT_TRUE(fs::is_symlink(folder.Path() / "app" / "data.db"));
    SQLite direct((folder.Path() / "elsewhere").string());
    EXPECT_EQ(direct.GetValue("mainapp", "k2", "d"), "v2");

    // A link to nowhere, and a link to itself.
    fs::create_directories(folder.Path() / "dangling");
    fs::create_symlink(folder.Path() / "nowhere" / "x.db", folder.Path() / "dangling" / "data.db");
    fs::create_directories(folder.Path() / "loop");
    fs::create_symlink(folder.Path() / "loop" / "data.db", folder.Path() / "loop" / "data.db");
    for (const char* name : {"dangling", "loop"}) {
        SCOPED_TRACE(name);
        MemorySink log;
        SQLite store((folder.Path() / name).string());
        EXPECT_FALSE(store.SetValue("mainapp", "k", "v"));
        EXPECT_EQ(store.GetValue("mainapp", "k", "d"), "d");
        EXPECT_GE(log.Count(LogKind::Error), 1u);
        EXPECT_TRUE(fs::is_symlink(folder.Path() / name / "data.db"));
    }
}

TEST(StoreHostile, AFullDiskFailsTheWriteAndKeepsEverythingBefore) {
    TempDir folder("crayon-store");
    const std::string path = folder.Path().string();
    {
        SQLite store(path);
        ASSERT_TRUE(store.SetValue("mainapp", "before", "kept"));
        ASSERT_TRUE(store.SetValue("mainapp", "big", "small"));
    }
    // In a child whose files may not grow past 64 KiB: the disk is full.
    const auto child = RunInChild([&] {
        signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{64 << 10, 64 << 10};
        setrlimit(RLIMIT_FSIZE, &limit);
        SQLite store(path);
        std::vector<std::string> lines;
        lines.push_back(store.SetValue("mainapp", "big", std::string(1 << 20, 'x')) ? "stored" : "refused");
        lines.push_back(store.GetValue("mainapp", "big", "d").value_or("<null>").size() == 5 ? "old" : "other");
        lines.push_back(store.GetValue("mainapp", "before", "d").value_or("<null>"));
        return lines;
    });
    ASSERT_TRUE(child.exitedNormally);
    EXPECT_EQ(child.lines, (std::vector<std::string>{"refused", "old", "kept"}));

    RawDb raw(folder.Path() / "data.db");
    const auto check = raw.Column("PRAGMA integrity_check");
    ASSERT_TRUE(check.has_value());
    EXPECT_EQ(check->at(0), "ok");
    SQLite store(path);
    EXPECT_EQ(store.GetValue("mainapp", "big", "d"), "small");
    EXPECT_EQ(store.GetValue("mainapp", "before", "d"), "kept");
}

}  // namespace
