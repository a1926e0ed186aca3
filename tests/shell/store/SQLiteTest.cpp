/*
 * Drives the key/value store against a real database file and checks both its answers and what
 * reached the disk. Tests work in a temporary folder made by the fixture; a second raw connection
 * then reads the same file, so a wrong row count or a missing table shows even when the store's
 * own answer looks right. A log sink created just before the calls under test counts the errors
 * they report. The statement tests need no file, because they compare the generated SQL text
 * directly.
 */
#include "shell/SQLite.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "engine/log/LogSinks.h"
#include "engine/platform/Application.h"
#include "tests/shell/store/StoreTestSupport.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using engine::LogKind;
using engine::MemorySink;
using engine::test::TempDir;
using shelltest::RawDb;
using SQLiteExtension::SQLite;

// GoogleTest builds a new fixture for each test, so each one starts with its own folder and no
// database. Stores are locals of the test body and are gone before m_folder is destroyed.
class Store : public ::testing::Test {
protected:
    fs::path File() const { return m_folder.Path() / "data.db"; }
    std::string Folder() const { return m_folder.Path().string(); }
    // The values stored under `key`, one per row, as another connection sees them.
    std::vector<std::optional<std::string>> Rows(const std::string& table, const std::string& key) {
        // The table name goes through TableIdentifier, so odd names work here, but the key is
        // pasted between single quotes: pass only keys without a quote of their own.
        RawDb raw(File());
        const auto rows = raw.Column("SELECT value FROM " + SQLite::TableIdentifier(table) + " WHERE key = '" + key + "'");
        // A query that fails gives an empty list, the same as a key with no rows. Compare against
        // expected rows, as an empty result alone proves little.
        return rows.value_or(std::vector<std::optional<std::string>>{});
    }

    TempDir m_folder{"crayon-store"};
};

TEST_F(Store, InstanceOpensDataDbInThePersistentFolderAndLogsIt) {
    // The path must be set before the instance is fetched, since the expectations below are built
    // from this folder. The sink also has to exist by then, or the line logged on opening would be
    // missed.
    engine::Application::SetPersistentDataPath(Folder());
    MemorySink log;
    SQLite::ResetInstance();
    SQLite& store = SQLite::Instance();
    EXPECT_EQ(&store, &SQLite::Instance());
    EXPECT_EQ(store.Path(), Folder() + "/data.db");
    // There is no space between "db" and the path in the expected line; the text is matched
    // exactly as logged.
    EXPECT_TRUE(log.Contains("SQLite>>> open db" + Folder() + "/data.db"));
    EXPECT_EQ(log.Count(LogKind::Error), 0u);
    EXPECT_TRUE(store.SetValue("mainapp", "need_update", "yes"));
    // The instance is dropped first, while its path is still set, and the row is read back only
    // afterwards, from the file.
    SQLite::ResetInstance();
    engine::Application::Reset();
    EXPECT_EQ(Rows("mainapp", "need_update"), (std::vector<std::optional<std::string>>{"yes"}));
}

TEST_F(Store, FreshDatabaseCreatesTheTableAndAnswersTheDefault) {
    SQLite store(Folder());
    // Reading is enough to create the table: nothing is written in this test, yet HasTable finds
    // "t" below. The default comes back without being stored, so ContainKey stays false.
    EXPECT_EQ(store.GetValue("t", "k", "d"), "d");
    EXPECT_FALSE(store.ContainKey("t", "k"));
    RawDb raw(File());
    EXPECT_TRUE(raw.HasTable("t"));
}

TEST_F(Store, SetValueUpdatesTheKeysOnlyRow) {
    SQLite store(Folder());
    EXPECT_TRUE(store.SetValue("t", "k", "a"));
    EXPECT_TRUE(store.SetValue("t", "k", "b"));
    EXPECT_TRUE(store.SetValue("t", "other", "c"));
    EXPECT_EQ(store.GetValue("t", "k", "d"), "b");
    // The key column has no UNIQUE constraint, so the database itself would accept a second row
    // for "k". Only the count seen here shows that the second SetValue updated the first row
    // instead of adding one.
    EXPECT_EQ(Rows("t", "k"), (std::vector<std::optional<std::string>>{"b"}));
}

TEST_F(Store, DeleteTableEmptiesButKeepsTheTable) {
    SQLite store(Folder());
    store.SetValue("t", "k", "v");
    store.SetValue("t", "k2", "v2");
    store.SetValue("u", "k", "kept");
    EXPECT_TRUE(store.DeleteTable("t"));
    EXPECT_FALSE(store.ContainKey("t", "k"));
    EXPECT_FALSE(store.ContainKey("t", "k2"));
    EXPECT_EQ(store.GetValue("u", "k", "d"), "kept");
    RawDb raw(File());
    EXPECT_TRUE(raw.HasTable("t"));
}

TEST_F(Store, DeleteRemovesOneKey) {
    SQLite store(Folder());
    store.SetValue("mainapp", "mainapptxt", "success");
    store.SetValue("mainapp", "update_status", "failed");
    EXPECT_TRUE(store.Delete("mainapp", "mainapptxt"));
    // Deleting a key that does not exist counts as success; false is not a way to learn that the
    // key was absent.
    EXPECT_TRUE(store.Delete("mainapp", "never-there"));
    EXPECT_FALSE(store.ContainKey("mainapp", "mainapptxt"));
    // With "" as the default a missing key and an empty value look alike, which is why ContainKey
    // is asked as well.
    EXPECT_EQ(store.GetValue("mainapp", "mainapptxt", ""), "");
    EXPECT_EQ(store.GetValue("mainapp", "update_status", ""), "failed");
}

TEST_F(Store, ValuesSurviveClosingAndReopening) {
    {
        SQLite store(Folder());
        store.SetValue("mainapp", "shouldResetLua", true);
        // This number does not fit in 32 bits, so it also shows that the 64-bit overload keeps the
        // whole value.
        store.SetValue("mainapp", "home_loading_start_time", std::int64_t{1700000000123});
        store.CloseDB();
        EXPECT_FALSE(store.IsOpen());
        MemorySink log;
        // A closed store answers defaults and says why.
        EXPECT_EQ(store.GetValue("mainapp", "nextAppSceneName", "MainApp_MainPage"), "MainApp_MainPage");
        // The refused write is not kept for later: after reopening, the last line of the test
        // finds no key "k".
        EXPECT_FALSE(store.SetValue("mainapp", "k", "v"));
        EXPECT_TRUE(log.Contains("SQLite>>> db is not open"));
        EXPECT_TRUE(store.Open());
        // The default is false, so true can only come from the row written before the close.
        EXPECT_TRUE(store.GetValue("mainapp", "shouldResetLua", false));
    }
    SQLite store(Folder());
    EXPECT_EQ(store.GetValue("mainapp", "home_loading_start_time", std::int64_t{0}), std::int64_t{1700000000123});
    EXPECT_FALSE(store.ContainKey("mainapp", "k"));
}

TEST_F(Store, BooleansAreOneAndZero) {
    SQLite store(Folder());
    store.SetValue("t", "yes", true);
    store.SetValue("t", "no", false);
    // Only the exact text "1" is expected to read as true. "true" and " 1" give false even with a
    // default of true, so the default serves missing keys, not unreadable texts.
    store.SetValue("t", "word", "true");
    store.SetValue("t", "spaced", " 1");
    EXPECT_EQ(store.GetValue("t", "yes", ""), "1");
    EXPECT_EQ(store.GetValue("t", "no", ""), "0");
    EXPECT_TRUE(store.GetValue("t", "yes", false));
    EXPECT_FALSE(store.GetValue("t", "no", true));
    EXPECT_FALSE(store.GetValue("t", "word", true));
    EXPECT_FALSE(store.GetValue("t", "spaced", true));
    EXPECT_TRUE(store.GetValue("t", "missing", true));
    EXPECT_FALSE(store.GetValue("t", "missing", false));
}

TEST_F(Store, IntegersReadBackAndMissingKeysGiveTheDefault) {
    SQLite store(Folder());
    EXPECT_EQ(store.GetValue("t", "k", 5), 5);
    // Values are kept as text, so a number stored as a string reads back through the integer
    // overload.
    store.SetValue("t", "k", "12");
    EXPECT_EQ(store.GetValue("t", "k", 5), 12);
    // The default of 7 is none of the values written, so a read that fell back to it would fail
    // the comparison.
    for (std::int32_t v : {0, -1, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()}) {
        store.SetValue("t", "i", v);
        EXPECT_EQ(store.GetValue("t", "i", 7), v);
    }
    for (std::int64_t v : {std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max()}) {
        EXPECT_EQ(store.GetValue("t", "missing64", v), v);
        store.SetValue("t", "l", v);
        EXPECT_EQ(store.GetValue("t", "l", std::int64_t{7}), v);
    }
    // The loop ends with the largest value, so that is what "l" still holds; the text reader shows
    // its plain decimal form.
    EXPECT_EQ(store.GetValue("t", "l", ""), "9223372036854775807");
}

TEST_F(Store, TypedReadersRefuseTextsOfAnotherType) {
    SQLite store(Folder());
    // Each flag tells whether that reader should give a value. A refused text gives no value
    // rather than the default, which would hide the bad data.
    struct Case {
        const char* stored;
        bool int32, int64, real;
    };
    // 2147483648 is one above the 32-bit maximum, so only the int32 reader refuses it. The
    // twenty-digit number is beyond 64 bits too and is left to the real reader, and spaces on
    // either side are refused by all three.
    const Case cases[] = {
        {"abc", false, false, false}, {"", false, false, false},       {"12.5", false, false, true},
        {"1e3", false, false, true},  {" 12", false, false, false},    {"12 ", false, false, false},
        {"2147483648", false, true, true},  // beyond 32 bits
        {"99999999999999999999", false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        store.SetValue("t", "k", c.stored);
        MemorySink log;
        // The type of the default picks the reader: 1 is int32, the cast is int64 and 1.0 is
        // double.
        EXPECT_EQ(store.GetValue("t", "k", 1).has_value(), c.int32);
        EXPECT_EQ(store.GetValue("t", "k", std::int64_t{1}).has_value(), c.int64);
        EXPECT_EQ(store.GetValue("t", "k", 1.0).has_value(), c.real);
        // One error is expected per refusing reader: "abc" gives 3, "12.5" gives 2 and
        // "2147483648" gives 1. The braces make the sum a size_t, like the count it is compared
        // with.
        const std::size_t failures = std::size_t{!c.int32} + !c.int64 + !c.real;
        EXPECT_EQ(log.Count(LogKind::Error), failures);
        if (failures) {
            EXPECT_TRUE(log.Contains("SQLite>>> t   Key:k   is not "));
        }
    }
}

TEST_F(Store, NullValueIsLoggedAndGivesNoValue) {
    {
        SQLite store(Folder());
        store.CreateTable("scores");
        store.SetValue("scores", "fine", "");
    }
    {
        RawDb raw(File());
        // The row is added while no store has the file open, and the next store must find it
        // there.
        ASSERT_TRUE(raw.Exec("INSERT INTO scores (key, value) VALUES ('best', NULL)"));
    }
    SQLite store(Folder());
    MemorySink log;
    // The row exists although its value is NULL, because the count statement counts ids and not
    // values.
    EXPECT_TRUE(store.ContainKey("scores", "best"));
    EXPECT_EQ(store.GetValue("scores", "best", "d"), std::nullopt);
    // This must stop the test on failure, since the next line indexes the first log entry.
    ASSERT_EQ(log.Count(LogKind::Error), 1u);
    EXPECT_EQ(log.Lines()[0].text, "SQLITE>>scores   Key:best   是Null数据");
    // A typed reader fails on it too; an empty text is a value, not NULL.
    EXPECT_EQ(store.GetValue("scores", "best", 3), std::nullopt);
    EXPECT_EQ(store.GetValue("scores", "fine", "d"), "");
    EXPECT_EQ(Rows("scores", "fine"), (std::vector<std::optional<std::string>>{""}));
}

TEST_F(Store, KeysAndValuesAreBoundNotSpliced) {
    SQLite store(Folder());
    // The length of 10 is needed: without it the string would end at the NUL and become plain
    // "nul".
    const std::vector<std::string> texts = {
        "",  "it's", "\"quoted\"", "x'); DROP TABLE t; --", "画画 🖍", std::string("nul\0inside", 10), "?", "%",
    };
    for (std::size_t i = 0; i < texts.size(); ++i) {
        SCOPED_TRACE(i);
        // Each text is a key and also the value of the key before it; the last key, "%", wraps
        // round to the empty text.
        EXPECT_TRUE(store.SetValue("t", texts[i], texts[(i + 1) % texts.size()]));
    }
    for (std::size_t i = 0; i < texts.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(store.ContainKey("t", texts[i]));
        EXPECT_EQ(store.GetValue("t", texts[i], "default"), texts[(i + 1) % texts.size()]);
    }
    // A key cut at its NUL would have been stored as "nul".
    EXPECT_FALSE(store.ContainKey("t", "nul"));
    EXPECT_TRUE(store.Delete("t", "it's"));
    EXPECT_FALSE(store.ContainKey("t", "it's"));
    EXPECT_TRUE(store.ContainKey("t", "\"quoted\""));
}

TEST(StoreStatements, PlainNamesKeepTheTextOthersAreQuoted) {
    using S = SQLite::Statement;
    EXPECT_EQ(SQLite::StatementText(S::Create, "mainapp"),
              "CREATE TABLE IF NOT EXISTS mainapp (id INTEGER PRIMARY KEY, key TEXT, value TEXT);");
    EXPECT_EQ(SQLite::StatementText(S::Clear, "mainapp"), "DELETE FROM mainapp");
    EXPECT_EQ(SQLite::StatementText(S::Count, "mainapp"), "SELECT COUNT(id) as c FROM mainapp WHERE key = ?");
    EXPECT_EQ(SQLite::StatementText(S::Update, "mainapp"), "Update mainapp SET value = ? where key = ?");
    EXPECT_EQ(SQLite::StatementText(S::Insert, "mainapp"), "INSERT INTO mainapp (key, value) VALUES (?,?);");
    EXPECT_EQ(SQLite::StatementText(S::Remove, "mainapp"), "DELETE FROM mainapp WHERE key=?");
    EXPECT_EQ(SQLite::StatementText(S::Select, "mainapp"), "SELECT value FROM mainapp WHERE key = ?");

    // Letters, digits and underscores stay bare unless the name starts with a digit or is a
    // keyword in any case. Other names get double quotes, with inner quotes doubled: say "hi"
    // becomes "say ""hi""".
    const std::pair<const char*, const char*> names[] = {
        {"mainapp", "mainapp"},
        {"_sub_App2", "_sub_App2"},
        {"2048", "\"2048\""},
        {"paint book", "\"paint book\""},
        {"it's", "\"it's\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"t; DROP TABLE mainapp", "\"t; DROP TABLE mainapp\""},
        {"order", "\"order\""},  // an SQL keyword
        {"Select", "\"Select\""},
        {"", "\"\""},
        {"涂色", "\"涂色\""},
    };
    for (const auto& [name, identifier] : names) EXPECT_EQ(SQLite::TableIdentifier(name), identifier) << name;
    EXPECT_EQ(SQLite::StatementText(S::Remove, "a\"b"), "DELETE FROM \"a\"\"b\" WHERE key=?");
}

TEST_F(Store, AnyTableNameIsItsOwnTable) {
    const std::vector<std::string> names = {
        "say \"hi\"",   "it's", "t; DROP TABLE mainapp; --", "mainapp\" (id INTEGER); --", "order",
        "paint book", "涂色", "2048",
    };
    SQLite store(Folder());
    // Written first as a witness: several names below would reach this table if their quotes or
    // semicolons took effect as SQL.
    store.SetValue("mainapp", "k", "main");
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        MemorySink log;
        // Getting "d" shows the table starts empty; had two names shared one, "k" would already
        // hold the earlier name's value.
        EXPECT_EQ(store.GetValue(name, "k", "d"), "d");
        EXPECT_TRUE(store.SetValue(name, "k", name));
        EXPECT_TRUE(store.SetValue(name, "k", name + "!"));
        EXPECT_TRUE(store.ContainKey(name, "k"));
        EXPECT_EQ(log.Count(LogKind::Error), 0u);
    }
    // Read again only after all names are written, so that a later name overwriting an earlier
    // table would show.
    for (const std::string& name : names) EXPECT_EQ(store.GetValue(name, "k", "d"), name + "!");
    EXPECT_TRUE(store.DeleteTable(names[0]));
    EXPECT_FALSE(store.ContainKey(names[0], "k"));
    EXPECT_EQ(store.GetValue(names[1], "k", "d"), names[1] + "!");
    EXPECT_EQ(store.GetValue("mainapp", "k", "d"), "main");

    RawDb raw(File());
    for (const std::string& name : names) EXPECT_TRUE(raw.HasTable(name)) << name;
    EXPECT_TRUE(raw.HasTable("mainapp"));
    const auto count = raw.Column("SELECT count(*) FROM sqlite_master WHERE type='table'");
    ASSERT_TRUE(count.has_value());
    // Eight names plus mainapp make 9, so no extra table appeared under a mangled name.
    EXPECT_EQ(count->at(0), std::to_string(names.size() + 1));
}

TEST_F(Store, UnusableTableNamesAreLoggedAndHaveNoEffect) {
    SQLite store(Folder());
    // The first name holds a NUL, with its length given so that it survives; the second belongs to
    // SQLite's own schema table.
    for (const std::string& name : {std::string("a\0b", 3), std::string("sqlite_master")}) {
        MemorySink log;
        EXPECT_FALSE(store.SetValue(name, "k", "v"));
        EXPECT_EQ(store.GetValue(name, "k", "d"), "d");
        EXPECT_FALSE(store.ContainKey(name, "k"));
        EXPECT_GE(log.Count(LogKind::Error), 1u);
    }
    RawDb raw(File());
    // A name cut at its NUL would have left a table called "a".
    EXPECT_FALSE(raw.HasTable("a"));
}

}  // namespace
