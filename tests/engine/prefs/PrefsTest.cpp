/*
 * Checks that preferences keep their values and types through a save and a fresh load, and that
 * damaged files and failed writes lose as little as possible. The save tests change a PrefsStore
 * in memory, call Save and then open another store on the same path, because only a new store
 * shows what reached the file. Where messages matter, a MemorySink is created before the call that
 * should log. The last test uses the static Prefs interface, which follows the process-wide
 * persistent data path, so it has to reset Application when it is done.
 */
#include "engine/prefs/Prefs.h"
#include "engine/prefs/PrefsStore.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <csignal>
#include <cmath>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "engine/log/LogSinks.h"
#include "engine/platform/Application.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using engine::LogKind;
using engine::MemorySink;
using engine::PrefsStore;
using engine::test::TempDir;
using engine::test::ReadFile;
using engine::test::WriteFile;

TEST(PrefsStore, ValuesSurviveSaveAndReload) {
    TempDir temp;
    // Nothing here creates "sub", so the store has to make the missing folder itself.
    const std::string file = (temp.Path() / "sub" / "prefs.json").string();
    {
        PrefsStore store(file);
        store.SetInt("MiniVersion", 42);
        // These two are the ends of the 32-bit range; the damaged-entries test below covers
        // numbers beyond it.
        store.SetInt("min", INT32_MIN);
        store.SetInt("max", INT32_MAX);
        store.SetFloat("volume", 0.25f);
        // JSON has no number for NaN or infinity, so a plain number in the file could not bring
        // these two back.
        store.SetFloat("nan", std::numeric_limits<float>::quiet_NaN());
        store.SetFloat("-inf", -std::numeric_limits<float>::infinity());
        store.SetString("name", "画画 \"quoted\"\nline");
        store.SetString("empty", "");
        // Set and deleted before any save, this key must not reach the file.
        store.SetString("gone", "x");
        store.DeleteKey("gone");
        ASSERT_TRUE(store.Save());
    }
    PrefsStore store(file);
    EXPECT_EQ(store.GetInt("MiniVersion"), 42);
    EXPECT_EQ(store.GetInt("min"), INT32_MIN);
    EXPECT_EQ(store.GetInt("max"), INT32_MAX);
    EXPECT_FLOAT_EQ(store.GetFloat("volume"), 0.25f);
    // NaN compares unequal even to itself, so an equality check could not pass.
    EXPECT_TRUE(std::isnan(store.GetFloat("nan")));
    EXPECT_EQ(store.GetFloat("-inf"), -std::numeric_limits<float>::infinity());
    EXPECT_EQ(store.GetString("name"), "画画 \"quoted\"\nline");
    EXPECT_TRUE(store.HasKey("empty"));
    // The default differs from the stored text, which shows that an empty string counts as a value
    // and not as a missing key.
    EXPECT_EQ(store.GetString("empty", "default"), "");
    EXPECT_FALSE(store.HasKey("gone"));
    // No temporary file is left behind: the file and its lock file only.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(temp.Path() / "sub")) names.push_back(entry.path().filename());
    // Directory iteration has no fixed order, so the names are sorted before they are compared.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"prefs.json", "prefs.json.lock"}));
}

TEST(PrefsStore, DefaultsForMissingKeysAndOtherTypes) {
    TempDir temp;
    PrefsStore store((temp.Path() / "prefs.json").string());
    EXPECT_EQ(store.GetInt("missing"), 0);
    EXPECT_EQ(store.GetInt("missing", -3), -3);
    EXPECT_FLOAT_EQ(store.GetFloat("missing", 1.5f), 1.5f);
    EXPECT_EQ(store.GetString("missing", "dflt"), "dflt");

    store.SetInt("k", 5);
    // Types are not converted: the stored int 5 read as a float gives the caller's default 9, not
    // 5.
    EXPECT_FLOAT_EQ(store.GetFloat("k", 9.0f), 9.0f);
    EXPECT_EQ(store.GetString("k", "no"), "no");
    // Setting another type replaces the value.
    store.SetString("k", "text");
    EXPECT_EQ(store.GetInt("k", -1), -1);
    EXPECT_EQ(store.GetString("k"), "text");
}

TEST(PrefsStore, TextThatIsNotUtf8StillSaves) {
    TempDir temp;
    const std::string file = (temp.Path() / "prefs.json").string();
    PrefsStore store(file);
    // The bytes 0xff and 0xfe never occur in UTF-8. One such string must not make the whole save
    // fail and take "other" down with it.
    store.SetString("bytes", "ok\xff\xfe");
    store.SetInt("other", 4);
    ASSERT_TRUE(store.Save());
    PrefsStore reloaded(file);
    EXPECT_TRUE(reloaded.HasKey("bytes"));
    // rfind with position 0 can match only at the start, so this is a starts-with test. What
    // becomes of the two bad bytes is left open.
    EXPECT_EQ(reloaded.GetString("bytes").rfind("ok", 0), 0u);
    EXPECT_EQ(reloaded.GetInt("other"), 4);
}

TEST(PrefsStore, ReloadDropsUnsavedChangesAndDeleteAllPersists) {
    TempDir temp;
    const std::string file = (temp.Path() / "prefs.json").string();
    PrefsStore store(file);
    store.SetInt("saved", 1);
    ASSERT_TRUE(store.Save());
    store.SetInt("unsaved", 2);
    store.SetInt("saved", 3);
    // Reload goes back to the file for changed keys as well as added ones: "saved" returns from 3
    // to 1.
    store.Reload();
    EXPECT_EQ(store.GetInt("saved"), 1);
    EXPECT_FALSE(store.HasKey("unsaved"));

    store.DeleteAll();
    // DeleteAll shows in memory at once, but the file keeps its values until the Save below.
    EXPECT_FALSE(store.HasKey("saved"));
    ASSERT_TRUE(store.Save());
    EXPECT_FALSE(PrefsStore(file).HasKey("saved"));
}

TEST(PrefsStore, DamagedFilesAreMovedAsideAndTheStoreStartsEmpty) {
    TempDir temp;
    const fs::path file = temp.Path() / "prefs.json";
    const fs::path aside = temp.Path() / "prefs.json.corrupt";
    std::string good;
    {
        PrefsStore store(file.string());
        store.SetInt("a", 1);
        store.SetString("b", "a longer text value so the file has some length");
        ASSERT_TRUE(store.Save());
        good = ReadFile(file);
    }
    // The truncated cases are cut from this text, so it has to be long enough for half of it to be
    // a real fragment.
    ASSERT_GT(good.size(), 20u);

    struct Case {
        const char* name;
        // A std::string, because the binary case starts with a zero byte: its length 4 is passed
        // explicitly, where a C string would end at once and repeat the empty case.
        std::string content;
    };
    // Each case differs from the one before, so the file set aside shows
    // that the newest damaged file replaces an older one.
    const std::vector<Case> cases{
        {"truncated", good.substr(0, good.size() / 2)},
        {"truncated by one", good.substr(0, good.find_last_of('}'))},
        {"empty", ""},
        {"garbage", "not json at all {"},
        {"binary", std::string("\x00\xff\xfe\x01", 4)},
        {"array", "[1, 2, 3]"},
        {"no values", "{\"version\": 1}"},
        {"values not an object", "{\"version\": 1, \"values\": 5}"},
        {"no version", "{\"values\": {\"a\": {\"int\": 1}}}"},
        {"version not a number", "{\"version\": \"1\", \"values\": {}}"},
        {"version zero", "{\"version\": 0, \"values\": {}}"},
        {"fractional version", "{\"version\": 1.5, \"values\": {}}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(file, c.content);
        MemorySink log;
        PrefsStore store(file.string());
        // The "no version" case does contain "a", so a store that read values without checking the
        // version would fail here.
        EXPECT_FALSE(store.HasKey("a"));
        EXPECT_EQ(store.GetInt("a", -1), -1);
        // Unlike a file in a newer format, a damaged one leaves the store writable, since its
        // content is kept under the other name.
        EXPECT_FALSE(store.IsReadOnly());
        EXPECT_EQ(log.Count(LogKind::Warning), 1u);
        EXPECT_TRUE(log.Contains("[Prefs]"));
        EXPECT_TRUE(log.Contains("prefs.json.corrupt"));
        // The damaged file is moved, not copied, so its old name stays free until the next save.
        EXPECT_FALSE(fs::exists(file));
        ASSERT_TRUE(fs::exists(aside));
        EXPECT_EQ(ReadFile(aside), c.content);
        // The next save writes a good file and leaves the damaged one aside.
        store.SetInt("after", 7);
        ASSERT_TRUE(store.Save());
        EXPECT_EQ(PrefsStore(file.string()).GetInt("after"), 7);
        EXPECT_EQ(ReadFile(aside), c.content);
    }
}

TEST(PrefsStore, DamagedEntriesAreSkippedAndTheRestKept) {
    TempDir temp;
    const fs::path file = temp.Path() / "prefs.json";
    // A good entry is an object with exactly one known kind. 9999999999 is above the int32 maximum
    // 2147483647. 18446744073709551615 does not even fit a signed 64-bit number: wrapped, it would
    // become -1 and pass a plain int32 range check.
    WriteFile(file, R"({"version": 1, "values": {
        "good": {"int": 3},
        "f": {"float": 2.5},
        "t": {"text": "ok"},
        "tooBig": {"int": 9999999999},
        "beyondInt64": {"int": 18446744073709551615},
        "wrongType": {"int": "three"},
        "unknownKind": {"bool": true},
        "notAnObject": 4,
        "twoKinds": {"int": 1, "text": "x"}
    }})");
    MemorySink log;
    PrefsStore store(file.string());
    EXPECT_EQ(store.GetInt("good"), 3);
    EXPECT_FLOAT_EQ(store.GetFloat("f"), 2.5f);
    EXPECT_EQ(store.GetString("t"), "ok");
    for (const char* key : {"tooBig", "beyondInt64", "wrongType", "unknownKind", "notAnObject", "twoKinds"}) {
        EXPECT_FALSE(store.HasKey(key)) << key;
    }
    // The six keys of the loop above are reported as one total.
    EXPECT_TRUE(log.Contains("skipped 6 damaged entries"));
}

TEST(PrefsStore, FailedSaveKeepsThePreviousFile) {
    TempDir temp;
    const fs::path file = temp.Path() / "prefs.json";
    PrefsStore store(file.string());
    store.SetInt("v", 1);
    ASSERT_TRUE(store.Save());
    const std::string before = ReadFile(file);

    // A file size limit makes the write of a larger file fail part way.
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // A write past the limit raises SIGXFSZ, which by default ends the process. With the signal
    // ignored, the write fails with EFBIG and the store can handle the error.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // Only the soft limit is lowered, since a process without privileges could not raise a lowered
    // hard limit again. The 64 KiB string below is far above 4096 bytes.
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    store.SetInt("v", 2);
    store.SetString("big", std::string(64 * 1024, 'x'));
    MemorySink log;
    // The result is kept and checked after the limit and the handler are restored, so that neither
    // affects the checks and their output, or stays behind if an assertion ends the test.
    const bool ok = store.Save();
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(ok);
    EXPECT_EQ(log.Count(LogKind::Error), 1u);
    EXPECT_TRUE(log.Contains("save failed"));
    EXPECT_EQ(ReadFile(file), before);
    EXPECT_EQ(PrefsStore(file.string()).GetInt("v"), 1);
    // The partly written temporary file must be gone as well.
    for (const auto& entry : fs::directory_iterator(temp.Path())) {
        EXPECT_EQ(entry.path().filename().string().find(".tmp."), std::string::npos) << entry.path();
    }
    // The changes are still there for a later save.
    ASSERT_TRUE(store.Save());
    EXPECT_EQ(PrefsStore(file.string()).GetInt("v"), 2);
}

TEST(Prefs, LivesInThePersistentDataFolder) {
    TempDir first;
    TempDir second;
    engine::Application::SetPersistentDataPath(first.Path().string());
    engine::Prefs::SetInt("MiniVersion", 12);
    ASSERT_TRUE(engine::Prefs::Save());
    EXPECT_EQ(engine::Prefs::FilePath(), (first.Path() / "prefs.json").string());
    EXPECT_TRUE(fs::exists(first.Path() / "prefs.json"));

    engine::Application::SetPersistentDataPath(second.Path().string());
    // Changing the path changes the file behind Prefs: the second folder has none, and the first
    // folder's values must not carry over.
    EXPECT_FALSE(engine::Prefs::HasKey("MiniVersion"));

    // Going back finds 12 again because it was saved before the switch.
    engine::Application::SetPersistentDataPath(first.Path().string());
    EXPECT_EQ(engine::Prefs::GetInt("MiniVersion"), 12);
    // The path belongs to the whole process, and later tests would otherwise still use this test's
    // folder.
    engine::Application::Reset();
}

}  // namespace
