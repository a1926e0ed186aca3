// File lists and archive descriptions: good lines, bad lines and paths
// that must never be used.

#include <gtest/gtest.h>

#include <vector>

#include "content/ArchiveDescription.h"
#include "content/FileList.h"
#include "engine/log/Log.h"

// Lets gtest print an entry as "path|md5" in a failure. It is found through the type's own
// namespace, so it has to stay outside the unnamed one below.
void PrintTo(const FileListEntry& e, std::ostream* os) { *os << '"' << e.path << "|" << e.md5 << '"'; }

namespace {

// Log lines of one kind written while it lives.
class LogLines {
public:
    // The callback keeps a pointer to this object, so the object must stay where it is while
    // subscribed. A copy would carry the same id and end the subscription a second time.
    LogLines() {
        m_id = engine::Log::Subscribe(
            [this](const std::string& text, const std::string&, engine::LogKind kind) { m_lines.push_back({kind, text}); },
            engine::LogDelivery::AnyThread);
    }
    // Runs before m_lines is destroyed, so no log line can reach a list that is already gone.
    ~LogLines() { engine::Log::Unsubscribe(m_id); }
    int Count(engine::LogKind kind) const {
        int n = 0;
        // The comparison adds 1 for a line of the wanted kind and 0 for another.
        for (const auto& l : m_lines) n += l.first == kind;
        return n;
    }
    bool Has(engine::LogKind kind, std::string_view part) const {
        for (const auto& l : m_lines)
            if (l.first == kind && l.second.find(part) != std::string::npos) return true;
        return false;
    }

private:
    engine::Log::SubscriptionId m_id = 0;
    std::vector<std::pair<engine::LogKind, std::string>> m_lines;
};

using Entries = std::vector<FileListEntry>;
// 32 hex digits, the form of an MD5 digest. File lists take a digest as it stands, so the tables
// also use "ff" and an empty one.
const std::string kDigest = "0123456789abcdef0123456789abcdef";

// Lines of up to two characters are dropped without a word, longer ones without "|" with a
// warning. "xy|" has three and is kept; "x|" has two and is lost. Digests are trimmed and paths
// are not, so " a " keeps its spaces.
TEST(FileList, ServerLines) {
    const struct { const char* name; std::string text; Entries entries; int warnings; int errors; } cases[] = {
        {"two lines", "lua/a.lua|" + kDigest + "\nb.png|ff\n", {{"lua/a.lua", kDigest}, {"b.png", "ff"}}, 0, 0},
        {"no final line end", "a|b", {{"a", "b"}}, 0, 0},
        {"path| gives an empty digest", "xy|\n", {{"xy", ""}}, 0, 0},
        {"x| is two characters, skipped", "x|\n", {}, 0, 0},
        {"two characters are skipped", "ab\nc|d\n", {{"c", "d"}}, 0, 0},
        {"a|b|c: first two fields", "a|b|c\n", {{"a", "b"}}, 0, 0},
        {"carriage return trimmed from the digest", "a|b\r\nc|d\r\n", {{"a", "b"}, {"c", "d"}}, 0, 0},
        {"path kept unchanged", " a |  b \n", {{" a ", "b"}}, 0, 0},
        {"3+ characters without | warn", "abc\nsome/file.png\na|b\n", {{"a", "b"}}, 2, 0},
        {"a lone carriage return is short", "\r\n\r\na|b\n", {{"a", "b"}}, 0, 0},
        {"empty text", "", {}, 0, 0},
        // A server list is split on line feeds only: a "\r" inside a line ends nothing.
        {"bare carriage returns", "a|b\rc|d\n", {{"a", "b\rc"}}, 0, 0},
    };
    for (const auto& c : cases) {
        // Has to exist before the parsing starts, and is made per row so the counts begin at zero.
        LogLines log;
        EXPECT_EQ(FileList::ParseServer(c.text), c.entries) << c.name;
        EXPECT_EQ(log.Count(engine::LogKind::Warning), c.warnings) << c.name;
        EXPECT_EQ(log.Count(engine::LogKind::Error), c.errors) << c.name;
    }
}

// Unlike a server list, a local one also ends a line at a bare "\r", so "b|2\rc|3" is two entries
// here. The empty lines this leaves between mixed line ends are skipped.
TEST(FileList, LocalLinesTakeEveryLineEnd) {
    EXPECT_EQ(FileList::ParseLocal("a|1\r\nb|2\rc|3\nd|4"), (Entries{{"a", "1"}, {"b", "2"}, {"c", "3"}, {"d", "4"}}));
    EXPECT_EQ(FileList::ParseLocal("a|1\r\n\r\n\n\rb|2\r"), (Entries{{"a", "1"}, {"b", "2"}}));
    EXPECT_EQ(FileList::ParseLocal("xy|\nab\nx|\n"), (Entries{{"xy", ""}}));
}

TEST(FileList, OutsidePathsAreRefusedAndLogged) {
    // Refused are absolute paths, ".." as a whole path part, backslashes, drive letters, control
    // characters and paths that name a folder. The part is refused even where it would stay
    // inside, as in "a/..".
    const char* bad[] = {
        "/etc/passwd", "../data.db", "lua/../../x", "a/..", "..", "lua\\a.lua", "C:/x", "c:x",
        " /etc/passwd",  // the local path is trimmed, then absolute
        "a\tb",
        "lua/", "lua/.", ".", "./",  // folders, not files
    };
    for (const char* path : bad) {
        LogLines log;
        // A good line follows the bad one, to show that a refusal drops a single line and not the
        // rest of the list.
        const std::string text = std::string(path) + "|" + kDigest + "\nok/a.png|" + kDigest + "\n";
        EXPECT_EQ(FileList::ParseServer(text), (Entries{{"ok/a.png", kDigest}})) << path;
        EXPECT_EQ(FileList::ParseLocal(text), (Entries{{"ok/a.png", kDigest}})) << path;
        // One error from each of the two parsers.
        EXPECT_EQ(log.Count(engine::LogKind::Error), 2) << path;
        EXPECT_TRUE(log.Has(engine::LogKind::Error, "refused")) << path;
        // The check gets trimmed text because " /etc/passwd" looks relative until its leading
        // space is gone.
        EXPECT_FALSE(FileList::IsSafePath(TrimContentText(path))) << path;
    }
    // An empty path ("|digest") has nothing to write to.
    LogLines log;
    // The line is 33 characters long, so the rule for short lines does not hide it: it is refused
    // with an error.
    EXPECT_TRUE(FileList::ParseServer("|" + kDigest + "\n").empty());
    EXPECT_EQ(log.Count(engine::LogKind::Error), 1);

    for (const char* good : {"a", "lua/a.lua", "a..b/c", "..a/b", "mainappraw/x/y.png", "a/./b", "名字/图.png"})
        EXPECT_TRUE(FileList::IsSafePath(good)) << good;
}

// Each entry ends with a line feed, the last one too. The entry with the empty digest survives
// because "xy|" has three characters; a path of one character would be written as "x|" and skipped
// on reading.
TEST(FileList, FormatReadsBack) {
    const Entries entries{{"lua/a.lua", kDigest}, {"mainappraw/d/x.png", "ff"}, {"xy", ""}};
    EXPECT_EQ(FileList::Format(entries), "lua/a.lua|" + kDigest + "\nmainappraw/d/x.png|ff\nxy|\n");
    EXPECT_EQ(FileList::ParseServer(FileList::Format(entries)), entries);
    EXPECT_EQ(FileList::ParseLocal(FileList::Format(entries)), entries);
}

// A wrong number of fields is ignored quietly, but two fields with an unusable size give a
// warning. The size has to fit a signed 32-bit number: 2147483647 is taken, and 2147483648 is
// refused instead of wrapping to a negative value.
TEST(ArchiveDescription, Lines) {
    using D = std::optional<ArchiveDescription>;
    const struct { const char* name; std::string text; D expected; bool warns; } cases[] = {
        {"digest and size", kDigest + "|12", ArchiveDescription{kDigest, 12}, false},
        {"line end after the size", kDigest + "|12\r\n", ArchiveDescription{kDigest, 12}, false},
        {"zero", kDigest + "|0", ArchiveDescription{kDigest, 0}, false},
        {"largest size", kDigest + "|2147483647", ArchiveDescription{kDigest, 2147483647}, false},
        {"digest alone is ignored", kDigest, std::nullopt, false},
        {"three fields are ignored", kDigest + "|12|x", std::nullopt, false},
        {"empty text", "", std::nullopt, false},
        {"size not a number", kDigest + "|twelve", std::nullopt, true},
        {"size with trailing text", kDigest + "|12kb", std::nullopt, true},
        {"empty size", kDigest + "|", std::nullopt, true},
        {"negative size", kDigest + "|-1", std::nullopt, true},
        {"size past 32 bits", kDigest + "|2147483648", std::nullopt, true},
        {"fraction", kDigest + "|1.5", std::nullopt, true},
    };
    for (const auto& c : cases) {
        LogLines log;
        EXPECT_EQ(ArchiveDescription::Parse(c.text), c.expected) << c.name;
        EXPECT_EQ(log.Count(engine::LogKind::Warning), c.warns ? 1 : 0) << c.name;
    }
    const ArchiveDescription d{kDigest, 4096};
    EXPECT_EQ(d.Format(), kDigest + "|4096");
    // Format writes no line end and Parse accepts the text with or without one, so the round trip
    // holds.
    EXPECT_EQ(ArchiveDescription::Parse(d.Format()), d);
}

}  // namespace
