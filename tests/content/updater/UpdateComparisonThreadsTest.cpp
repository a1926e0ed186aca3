// The comparison of an update check on real files: the digests are computed
// ahead on several threads, yet the plan is the one a file-by-file pass in
// list order gives - including a path listed twice, whose second line sees
// what the first one removed.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "content/UpdateComparison.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using engine::test::TempDir;
using engine::test::WriteFile;

// MD5 of "new" and of "old".
const std::string kNew = "22af645d1859cb5ca6da0c484f1f37ea";
const std::string kOld = "149603e6c03516362a8da23f624db945";

std::vector<std::string> Paths(const std::vector<FileListEntry>& entries) {
    std::vector<std::string> paths;
    for (const auto& e : entries) paths.push_back(e.path);
    return paths;
}

TEST(ComparisonThreads, PlanFollowsTheListOrderWhateverThreadHashedEachFile) {
    TempDir data;
    std::vector<FileListEntry> server;
    UpdateComparison::LocalList local;
    std::vector<std::string> queued, ready;
    // Many files of each kind, so several threads share the work.
    for (int i = 0; i < 40; ++i) {
        const std::string n = std::to_string(i);
        struct Case {
            std::string path, onDisk, copy;
            bool listed;
            bool queue, readyCopy;
        };
        const Case cases[] = {
            {"same" + n, "new", "", true, false, false},       // current
            {"changed" + n, "old", "", true, true, false},     // differs
            {"missing" + n, "", "", true, true, false},        // not there
            {"unlisted" + n, "new", "", false, true, false},   // right bytes, but the local list does not name it
            {"copyok" + n, "old", "new", true, false, true},   // an arrived copy: moved, not fetched
            {"copystale" + n, "new", "old", true, true, false}, // a stale copy: removed and fetched
        };
        for (const Case& c : cases) {
            const std::string path = "lua/" + c.path + ".lua";
            if (!c.onDisk.empty()) WriteFile(data.Path() / path, c.onDisk);
            if (!c.copy.empty()) WriteFile(data.Path() / (path + "_"), c.copy);
            if (c.listed) local[path] = kOld;
            server.push_back(FileListEntry{path, kNew});
            if (c.queue) queued.push_back(path);
            if (c.readyCopy) ready.push_back(path);
        }
    }
    const UpdatePlan plan = UpdateComparison::Compare(data.Path(), server, local);
    EXPECT_EQ(Paths(plan.queued), queued);
    EXPECT_EQ(Paths(plan.readyCopies), ready);
    for (int i = 0; i < 40; ++i) {
        EXPECT_FALSE(fs::exists(data.Path() / ("lua/copystale" + std::to_string(i) + ".lua_")));
        EXPECT_TRUE(fs::exists(data.Path() / ("lua/copyok" + std::to_string(i) + ".lua_")));
    }
}

TEST(ComparisonThreads, ASecondLineOfAPathSeesTheCopyTheFirstRemoved) {
    TempDir data;
    WriteFile(data.Path() / "a.lua", "new");
    WriteFile(data.Path() / "a.lua_", "old");
    const UpdateComparison::LocalList local = {{"a.lua", kNew}};
    // The first line finds the stale copy: removed, queued. The second finds
    // no copy any more and the file itself current.
    const UpdatePlan plan = UpdateComparison::Compare(data.Path(), {{"a.lua", kNew}, {"a.lua", kNew}}, local);
    EXPECT_EQ(Paths(plan.queued), std::vector<std::string>{"a.lua"});
    EXPECT_TRUE(plan.readyCopies.empty());
    EXPECT_FALSE(fs::exists(data.Path() / "a.lua_"));
}

}  // namespace
