// The comparison step on its own: one listed file in each state a data
// folder can hold it, and what the step decides and leaves on disk.

#include <gtest/gtest.h>

#include <optional>

#include "content/UpdateComparison.h"
#include "tests/content/updater/UpdaterTestSupport.h"

namespace {

using namespace updatertest;

// What Compare does with a listed file: leave it out of the plan, put it among the ready copies to
// be moved, or queue it for download. The test reads this back from the sizes of the two plan
// lists.
enum class Decision { Nothing, ReadyCopy, Queued };

struct ComparisonCase {
    const char* name;
    std::optional<std::string> file;  // content of the file, when present
    std::optional<std::string> copy;  // content of "{file}_", when present
    bool listed;                      // named by the local list
    Decision decision;
    // Whether "{file}_" exists after Compare. It is false both when a copy was removed and when
    // there was none to begin with.
    bool copyKept;
};
void PrintTo(const ComparisonCase& c, std::ostream* os) { *os << c.name; }

class Comparison : public ::testing::TestWithParam<ComparisonCase> {
protected:
    // GoogleTest builds a new fixture for each case, so no case sees the files another one left.
    engine::test::TempDir folder;
};

TEST_P(Comparison, DecidesFromTheFilesAndTheLocalList) {
    const ComparisonCase& c = GetParam();
    const std::string wanted = "new content";
    // The server's list names one file with the digest of the wanted content. The files on disk
    // are judged against this digest, not against the text.
    const std::vector<FileListEntry> server = {{"dir/file.bin", Md5(wanted)}};
    if (c.file) engine::test::WriteFile(folder.Path() / "dir/file.bin", *c.file);
    if (c.copy) engine::test::WriteFile(folder.Path() / "dir/file.bin_", *c.copy);
    UpdateComparison::LocalList local;
    // The value is deliberately no digest. SameFileListed still expects Nothing, so what counts is
    // that the path is a key of the local list, not what the list says about it.
    if (c.listed) local["dir/file.bin"] = "whatever the old list said";

    const UpdatePlan plan = UpdateComparison::Compare(folder.Path(), server, local);

    // Both sizes are checked in each case. For Nothing they must both be 0, and a file can never
    // be counted as queued and ready at once.
    EXPECT_EQ(plan.queued.size(), c.decision == Decision::Queued ? 1u : 0u);
    EXPECT_EQ(plan.readyCopies.size(), c.decision == Decision::ReadyCopy ? 1u : 0u);
    EXPECT_EQ(std::filesystem::exists(folder.Path() / "dir/file.bin_"), c.copyKept);
    if (c.file) {
        EXPECT_EQ(engine::test::ReadFile(folder.Path() / "dir/file.bin"), *c.file);  // never touched here
    }
}

// A path missing from the local list is queued whatever lies on disk. CopyUnlisted shows the
// strict end of that rule: the copy has the right content, yet it is removed and fetched again.
INSTANTIATE_TEST_SUITE_P(
    Cases, Comparison,
    ::testing::Values(ComparisonCase{"SameFileListed", "new content", std::nullopt, true, Decision::Nothing, false},
                      ComparisonCase{"DifferentFileListed", "old content", std::nullopt, true, Decision::Queued, false},
                      ComparisonCase{"SameFileUnlisted", "new content", std::nullopt, false, Decision::Queued, false},
                      ComparisonCase{"NoFile", std::nullopt, std::nullopt, true, Decision::Queued, false},
                      ComparisonCase{"MatchingCopy", "old content", "new content", true, Decision::ReadyCopy, true},
                      ComparisonCase{"MatchingCopyWithoutFile", std::nullopt, "new content", true, Decision::ReadyCopy,
                                     true},
                      // A copy is judged alone: a stale one means a new download even
                      // when the file itself is already right.
                      ComparisonCase{"StaleCopy", "new content", "half", true, Decision::Queued, false},
                      ComparisonCase{"CopyUnlisted", std::nullopt, "new content", false, Decision::Queued, false}),
    [](const auto& info) { return std::string(info.param.name); });

// With an empty folder and an empty local list all five files are queued, so the plan can be
// compared index by index with the order they were listed in.
TEST(ComparisonOrder, QueuedFilesKeepTheListOrder) {
    engine::test::TempDir folder;
    std::vector<FileListEntry> server;
    for (int i = 0; i < 5; ++i) server.push_back({"f" + std::to_string(i), Md5("x")});
    const UpdatePlan plan = UpdateComparison::Compare(folder.Path(), server, {});
    ASSERT_EQ(plan.queued.size(), 5u);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(plan.queued[i].path, "f" + std::to_string(i));
}

// The text mixes the three line ends: CR LF after a, a lone CR after b and LF after c. The line
// "xy" has no bar and is dropped. A missing file reads as an empty list and not as an error.
TEST(ComparisonOrder, TheLocalListIsReadWithAnyLineEnd) {
    engine::test::TempDir folder;
    engine::test::WriteFile(folder.Path() / "mainapp.txt", "a|1\r\nb|2\rc|3\nxy\n");
    const UpdateComparison::LocalList list = UpdateComparison::ReadLocalList(folder.Path() / "mainapp.txt");
    EXPECT_EQ(list, (UpdateComparison::LocalList{{"a", "1"}, {"b", "2"}, {"c", "3"}}));
    EXPECT_TRUE(UpdateComparison::ReadLocalList(folder.Path() / "missing.txt").empty());
}

}  // namespace
