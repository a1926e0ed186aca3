// The main app's update check against a loopback content server: what is
// fetched, what goes into place, what is stored and reported.

#include <gtest/gtest.h>

#include "tests/content/updater/UpdaterTestSupport.h"

namespace {

using namespace updatertest;
using engine::test::HttpFault;

// The installed state. Against kNew, lua/main.lua differs, mainapp/c.bndl is absent, and the other
// two files are already right.
const Files kOld = {{"lua/main.lua", "print('old')"}, {"mainappraw/a.png", "aaaa"}, {"mainapp/b.bndl", "bbbb"}};
// The published state. Starting from kOld, exactly two of these four files need fetching.
const Files kNew = {{"lua/main.lua", "print('new')"}, {"mainappraw/a.png", "aaaa"}, {"mainapp/b.bndl", "bbbb"},
                    {"mainapp/c.bndl", "cccc"}};

class UpdateTest : public ::testing::Test {
protected:
    // Each test gets its own bench, so stored keys, logs and request counts start empty.
    UpdaterBench bench;
};

TEST_F(UpdateTest, FetchesOnlyTheChangedFilesAndSavesTheServersList) {
    // Install puts the local list in place along with the files. Without that list the unchanged
    // files would count as unlisted and be fetched too.
    bench.Install("mainapp", kOld);
    bench.Publish("mainapp", 4, kNew);

    bench.Updater().UpdateGame("mainapp", 0);
    ASSERT_TRUE(bench.RunUntilEnded()) << bench.log.All();

    EXPECT_EQ(bench.outcome.completed, std::vector<std::string>{"mainapp"});
    EXPECT_TRUE(bench.outcome.failed.empty());
    EXPECT_EQ(bench.Requests("mainapp", 4, "lua/main.lua"), 1u);
    EXPECT_EQ(bench.Requests("mainapp", 4, "mainapp/c.bndl"), 1u);
    EXPECT_EQ(bench.Requests("mainapp", 4, "mainappraw/a.png"), 0u);
    EXPECT_EQ(bench.Requests("mainapp", 4, "mainapp/b.bndl"), 0u);
    // The last listed file is fetched first.
    const auto starts = bench.log.StartingWith("DownloadSingleFiles>> start load:");
    ASSERT_EQ(starts.size(), 2u);
    // Downloads are written to the path with "_" appended, beside the real file. The real file
    // keeps its old content until the copy has been checked and moved.
    EXPECT_EQ(starts[0].text, "DownloadSingleFiles>> start load:" + (bench.Data() / "mainapp/c.bndl_").string());
    EXPECT_EQ(starts[1].text, "DownloadSingleFiles>> start load:" + (bench.Data() / "lua/main.lua_").string());
    for (const auto& [path, content] : kNew) {
        EXPECT_EQ(bench.Local(path), content) << path;
        EXPECT_FALSE(bench.LocalExists(path + "_")) << path;
    }
    // The server's lines, each followed by a line feed (the text ended in one).
    EXPECT_EQ(bench.Local("mainapp.txt"), UpdaterBench::ListText(kNew) + "\n");
    ASSERT_FALSE(bench.outcome.progress.empty());
    // The last progress value must be a full 1, so a progress bar does not stop short when the
    // update completes.
    EXPECT_FLOAT_EQ(bench.outcome.progress.back(), 1.0f);

    EXPECT_EQ(bench.Stored("mainapptxt"), "success");
    EXPECT_EQ(bench.Stored("need_update"), "yes");
    // A completed download leaves this key empty. It gets "success" when a check finds nothing to
    // fetch and "failed" when the group fails.
    EXPECT_EQ(bench.Stored("update_status"), "");
    EXPECT_EQ(bench.Events(),
              (std::vector<std::string>{"update_start{sub_app_id=mainapp}", "update_completed{sub_app_id=mainapp}"}));
    for (const char* line : {"OnUpdateResource", "OnUpdateResource 2", "OnUpdateResource 3", "OnUpdateResource 4",
                             "OnUpdateResource 5"})
        EXPECT_EQ(bench.log.Count(line), 1) << line;
}

// With equal lists and files the check ends after the comparison: it reports no update, asks for
// no file and sends no analytics event.
TEST_F(UpdateTest, NothingToFetchReportsNoUpdate) {
    bench.Install("mainapp", kNew);
    bench.Publish("mainapp", 4, kNew);

    bench.Updater().UpdateGame("mainapp", 0);
    ASSERT_TRUE(bench.RunUntilEnded()) << bench.log.All();

    EXPECT_EQ(bench.outcome.noUpdate, 1);
    EXPECT_TRUE(bench.outcome.completed.empty());
    EXPECT_EQ(bench.Stored("need_update"), "no");
    EXPECT_EQ(bench.Stored("update_status"), "success");
    EXPECT_TRUE(bench.Events().empty());
    for (const auto& [path, content] : kNew) EXPECT_EQ(bench.Requests("mainapp", 4, path), 0u) << path;
    // The local list is only replaced by a download.
    EXPECT_EQ(bench.Local("mainapp.txt"), UpdaterBench::ListText(kNew));
}

TEST_F(UpdateTest, StoredKeysKeepTheFirstOutcomeOfTheLaunch) {
    bench.Install("mainapp", kNew);
    bench.Publish("mainapp", 4, kNew);
    // The first value of a key stays and later ones are ignored, so "no" on the next line has no
    // effect. The check below finds nothing to fetch and would store "no" as well, yet "yes"
    // remains. update_status has no value yet and therefore takes "success".
    AppUpdateAndDownloader::SaveEventName("need_update", "yes");
    AppUpdateAndDownloader::SaveEventName("need_update", "no");

    bench.Updater().UpdateGame("mainapp", 0);
    ASSERT_TRUE(bench.RunUntilEnded());
    EXPECT_EQ(bench.Stored("need_update"), "yes");
    EXPECT_EQ(bench.Stored("update_status"), "success");
}

// The local list is the record of what was installed. A file that is right on disk but not named
// there is treated as not installed, so c.bndl is requested although its bytes already match.
TEST_F(UpdateTest, AFileWithTheRightDigestButNotInTheLocalListIsFetchedAgain) {
    bench.Install("mainapp", kOld);
    engine::test::WriteFile(bench.Data() / "mainapp/c.bndl", "cccc");  // right content, unlisted
    bench.Publish("mainapp", 4, kNew);

    bench.Updater().UpdateGame("mainapp", 0);
    ASSERT_TRUE(bench.RunUntilEnded());
    EXPECT_EQ(bench.Requests("mainapp", 4, "mainapp/c.bndl"), 1u);
    EXPECT_EQ(bench.outcome.completed.size(), 1u);
}

TEST_F(UpdateTest, TemporaryCopiesAreReusedWhenTheyMatchAndReplacedWhenNot) {
    bench.Install("mainapp", kOld);
    bench.Publish("mainapp", 4, kNew);
    // Left by an interrupted check: one complete, one stale.
    engine::test::WriteFile(bench.Data() / "lua/main.lua_", "print('new')");
    // The installed b.bndl is already right, but the stale copy beside it decides: it is thrown
    // away and the file is fetched once more, as the request count below shows.
    engine::test::WriteFile(bench.Data() / "mainapp/b.bndl_", "half");

    bench.Updater().UpdateGame("mainapp", 0);
    ASSERT_TRUE(bench.RunUntilEnded()) << bench.log.All();

    EXPECT_EQ(bench.outcome.completed, std::vector<std::string>{"mainapp"});
    // The matching copy saves the request altogether. It is moved into place together with the
    // files that were downloaded.
    EXPECT_EQ(bench.Requests("mainapp", 4, "lua/main.lua"), 0u);
    EXPECT_EQ(bench.Requests("mainapp", 4, "mainapp/b.bndl"), 1u);
    for (const auto& [path, content] : kNew) {
        EXPECT_EQ(bench.Local(path), content) << path;
        EXPECT_FALSE(bench.LocalExists(path + "_")) << path;
    }
}

TEST_F(UpdateTest, AMatchingCopyGoesIntoPlaceEvenWhenNothingElseIsFetched) {
    bench.Install("mainapp", kOld);
    // This is kNew without c.bndl, so lua/main.lua is the one file that differs, and its finished
    // copy is already on disk.
    const Files server = {{"lua/main.lua", "print('new')"}, {"mainappraw/a.png", "aaaa"}, {"mainapp/b.bndl", "bbbb"}};
    bench.Publish("mainapp", 4, server);
    engine::test::WriteFile(bench.Data() / "lua/main.lua_", "print('new')");

    bench.Updater().UpdateGame("mainapp", 0);
    ASSERT_TRUE(bench.RunUntilEnded());
    // Moving a ready copy does not count as an update. The listener hears "no update" although
    // lua/main.lua has just changed on disk.
    EXPECT_EQ(bench.outcome.noUpdate, 1);
    EXPECT_EQ(bench.Local("lua/main.lua"), "print('new')");
    EXPECT_FALSE(bench.LocalExists("lua/main.lua_"));
}

TEST_F(UpdateTest, AListLineWithoutABarIsSkippedWithAWarning) {
    bench.Install("mainapp", kOld);
    bench.Publish("mainapp", 4, kNew);
    // The faulty line comes first, so the test also shows that the lines after it are still read.
    const std::string list = "no bar here\n" + UpdaterBench::ListText(kNew);
    bench.server.WriteFile(bench.Root("/a/", 4) + "mainapp.txt", list);

    bench.Updater().UpdateGame("mainapp", 0);
    ASSERT_TRUE(bench.RunUntilEnded());
    EXPECT_EQ(bench.outcome.completed, std::vector<std::string>{"mainapp"});
    EXPECT_EQ(bench.Local("lua/main.lua"), "print('new')");
    int warnings = 0;
    // The condition gives 0 or 1, so the sum is the number of warnings that quote the faulty line.
    for (const auto& line : bench.log.lines)
        warnings += line.kind == engine::LogKind::Warning && line.text.find("no bar here") != std::string::npos;
    EXPECT_EQ(warnings, 1);
}

// Every way a listed file can fail: never moved into place, the old content
// and list stay, the group's failure is reported once.
struct FileFailure {
    const char* name;
    // Runs after Publish, so a case can overwrite a served file while the published list keeps the
    // old digest.
    std::function<void(UpdaterBench&)> arrange;
};
void PrintTo(const FileFailure& f, std::ostream* os) { *os << f.name; }

class UpdateFileFailure : public ::testing::TestWithParam<FileFailure> {
protected:
    UpdaterBench bench;
};

TEST_P(UpdateFileFailure, KeepsTheOldContentAndReportsOnce) {
    Files many = kNew;
    // Twelve extra files make 16 listed and 14 to fetch, since a.png and b.bndl are unchanged. As
    // the last listed file starts first, the extras go ahead of c.bndl and lua/main.lua, and the
    // failure comes in the middle of a busy group.
    for (int i = 0; i < 12; ++i) many.push_back({"mainapp/extra" + std::to_string(i), "x" + std::to_string(i)});
    bench.Install("mainapp", kOld);
    bench.Publish("mainapp", 4, many);
    GetParam().arrange(bench);

    bench.Updater().UpdateGame("mainapp", 0);
    ASSERT_TRUE(bench.RunUntilEnded()) << bench.log.All();
    // The remaining transfers may end after the first failure. Thirty more frames give them the
    // chance to report again, which the one-element comparison below would catch.
    bench.world.RunFrames(30);

    EXPECT_EQ(bench.outcome.failed, std::vector<std::string>{"mainapp"});
    EXPECT_TRUE(bench.outcome.completed.empty());
    EXPECT_EQ(bench.Local("lua/main.lua"), "print('old')");
    // This holds for the wrong-digest case too, where the fault is in lua/main.lua and c.bndl is
    // served correctly. One failing file keeps the others from going into place.
    EXPECT_FALSE(bench.LocalExists("mainapp/c.bndl"));
    // The old list must stay with the old files. If the new list were saved here, it would name
    // files that are not on disk.
    EXPECT_EQ(bench.Local("mainapp.txt"), UpdaterBench::ListText(kOld));
    EXPECT_EQ(bench.Stored("update_status"), "failed");
    // This key tells how fetching the list went, and the list did arrive. The failure of the files
    // shows up in update_status alone.
    EXPECT_EQ(bench.Stored("mainapptxt"), "success");
    EXPECT_EQ(bench.Events(),
              (std::vector<std::string>{"update_start{sub_app_id=mainapp}", "update_fail{sub_app_id=mainapp}"}));
    // The queue was discarded.
    EXPECT_FALSE(CustomDownloader::DownloadSingleFiles::IsInited() &&
                 CustomDownloader::DownloadSingleFiles::Instance().WaitingCount() > 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UpdateFileFailure,
    ::testing::Values(
        FileFailure{"NotFoundOnOneOfMany",
                    [](UpdaterBench& b) {
                        b.server.SetFault(b.Root("/a/", 4) + "mainapp/c.bndl", HttpFault().Status(404));
                    }},
        FileFailure{"WrongDigestFromTheServer",
                    [](UpdaterBench& b) {
                        // The list names one content, the server sends another.
                        b.server.WriteFile(b.Root("/a/", 4) + "lua/main.lua", "print('evil')");
                    }},
        FileFailure{"TruncatedBody",
                    [](UpdaterBench& b) {
                        // Only 2 of the 4 bytes of "cccc" are sent, so the transfer breaks off
                        // with a partial file.
                        b.server.SetFault(b.Root("/a/", 4) + "mainapp/c.bndl", HttpFault().CutAfter(2));
                    }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(UpdateTest, AWrongDigestNeverReachesTheFile) {
    bench.Install("mainapp", kOld);
    bench.Publish("mainapp", 4, kNew);
    // The content is replaced after Publish, so the list still names the digest of "print('new')"
    // and the download itself succeeds. The digest check is what must stop it.
    bench.server.WriteFile(bench.Root("/a/", 4) + "lua/main.lua", "print('evil')");

    bench.Updater().UpdateGame("mainapp", 0);
    ASSERT_TRUE(bench.RunUntilEnded());
    bench.world.RunFrames(30);
    EXPECT_EQ(bench.Local("lua/main.lua"), "print('old')");
    // The rejected copy is removed as well, so the next check does not find it and fetches the
    // file anew.
    EXPECT_FALSE(bench.LocalExists("lua/main.lua_"));
    EXPECT_GE(bench.log.StartingWith("AppUpdateAndDownload>> digest mismatch").size(), 1u);

    // The next check, with the server fixed, converges.
    bench.server.WriteFile(bench.Root("/a/", 4) + "lua/main.lua", "print('new')");
    // Clears the failure of the first check. RunUntilEnded looks at the outcome and would
    // otherwise return before the second check had done anything.
    bench.outcome = {};
    bench.Updater().UpdateGame("mainapp", 0);
    ASSERT_TRUE(bench.RunUntilEnded());
    EXPECT_EQ(bench.outcome.completed, std::vector<std::string>{"mainapp"});
    for (const auto& [path, content] : kNew) EXPECT_EQ(bench.Local(path), content) << path;
}

TEST_F(UpdateTest, AFailedListRequestStoresFailedAndReportsTheApp) {
    bench.Publish("mainapp", 4, kNew);
    // The probe file has no fault, so the server check passes and the failure comes from the list
    // request itself.
    bench.server.SetFault(bench.Root("/a/", 4) + "mainapp.txt", HttpFault().Status(500));

    bench.Updater().UpdateGame("mainapp", 0);
    ASSERT_TRUE(bench.RunUntilEnded());
    EXPECT_EQ(bench.outcome.failed, std::vector<std::string>{"mainapp"});
    EXPECT_EQ(bench.Stored("mainapptxt"), "failed");
    const auto errors = bench.log.StartingWith("AppUpdateAndDownload>> 更新失败:");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].kind, engine::LogKind::Error);
    // The default server has no suffix, so the "ran" value opens the query with "?". The search
    // stops at "=" because the digits after it change from run to run.
    EXPECT_NE(errors[0].text.find(bench.server.Url(bench.Root("/a/", 4) + "mainapp.txt?ran=")), std::string::npos)
        << errors[0].text;
    // The later steps are not reached: without a list there is nothing to compare.
    EXPECT_EQ(bench.log.Count("OnUpdateResource 4"), 0);
}

TEST_F(UpdateTest, UpdateModeOffCompletesAfterOneFrameWithoutAsking) {
    AppConst::UpdateMode = false;
    bench.Publish("mainapp", 4, kNew);
    auto& updater = bench.Updater();
    updater.UpdateGame("mainapp", 0);
    // The completion must not arrive inside the call to UpdateGame. A caller can therefore still
    // finish its own work before the listener runs, one frame later.
    EXPECT_TRUE(bench.outcome.completed.empty());
    bench.world.RunFrames(1);
    EXPECT_EQ(bench.outcome.completed, std::vector<std::string>{"mainapp"});
    EXPECT_EQ(bench.server.RequestCount(bench.Root("/a/", 4) + "mainapp.zip.txt"), 0u);
    // The key stays empty because no list was asked for, so there is neither a success nor a
    // failure to store.
    EXPECT_EQ(bench.Stored("mainapptxt"), "");
}

TEST_F(UpdateTest, CancelStopsTheGroupAndTheNextCheckConverges) {
    Files many = kNew;
    for (int i = 0; i < 20; ++i) many.push_back({"mainapp/extra" + std::to_string(i), "x" + std::to_string(i)});
    bench.Install("mainapp", kOld);
    bench.Publish("mainapp", 4, many);
    // The server holds back this one answer, so the group cannot complete and is sure to be
    // running when the cancel comes.
    bench.server.SetFault(bench.Root("/a/", 4) + "lua/main.lua", HttpFault().StallBeforeHeaders());

    auto& updater = bench.Updater();
    updater.UpdateGame("mainapp", 0);
    // The one event is the start of the update, which marks the moment when the group of downloads
    // begins.
    ASSERT_TRUE(bench.RunUntil([&] { return bench.Events().size() == 1; })) << bench.log.All();
    bench.world.RunFrames(40);
    updater.CancelDownload();
    // Cancelling takes down the shared downloader along with its queue, so no waiting file can
    // start afterwards.
    EXPECT_FALSE(CustomDownloader::DownloadSingleFiles::IsInited());
    // Letting the held answer go after the cancel tests the late case: the frames that follow must
    // bring no report and change no file.
    bench.server.ReleaseStalls();
    bench.world.RunFrames(60);
    EXPECT_FALSE(bench.outcome.Ended());
    EXPECT_EQ(bench.Local("mainapp.txt"), UpdaterBench::ListText(kOld));
    EXPECT_EQ(bench.Local("lua/main.lua"), "print('old')");

    bench.server.ClearFaults();
    // The same updater is used again, so a cancel must leave it ready for a new check.
    updater.UpdateGame("mainapp", 0);
    ASSERT_TRUE(bench.RunUntilEnded());
    EXPECT_EQ(bench.outcome.completed, std::vector<std::string>{"mainapp"});
    for (const auto& [path, content] : many) EXPECT_EQ(bench.Local(path), content) << path;
    EXPECT_EQ(bench.Local("mainapp.txt"), UpdaterBench::ListText(many) + "\n");
}

}  // namespace

namespace {

// The launch runs the check again from its listeners until nothing is left;
// a new start from inside a listener cancels what reported.
TEST_F(UpdateTest, ACheckStartedFromTheCompletionListenerFindsNothingLeft) {
    bench.Install("mainapp", kOld);
    bench.Publish("mainapp", 4, kNew);
    auto& updater = bench.Updater();
    int checks = 0;
    // Replaces the bench's own listener, so the outcome has to be recorded here by hand. The new
    // check starts while the finished one is still reporting, and that report must not be
    // disturbed by it.
    updater.OnComplete = [&](std::string app) {
        bench.outcome.completed.push_back(app);
        ++checks;
        updater.UpdateGame("mainapp", 0);
    };
    updater.UpdateGame("mainapp", 0);
    // Waits for the second check's result. RunUntilEnded would already stop at the completion of
    // the first.
    ASSERT_TRUE(bench.RunUntil([&] { return bench.outcome.noUpdate > 0; })) << bench.log.All();
    EXPECT_EQ(checks, 1);
    // Both checks store their outcome. The first wrote "yes", which stays, while update_status was
    // still empty and takes "success" from the second check.
    EXPECT_EQ(bench.Stored("need_update"), "yes");
    EXPECT_EQ(bench.Stored("update_status"), "success");
    for (const auto& [path, content] : kNew) EXPECT_EQ(bench.Local(path), content) << path;
}

TEST_F(UpdateTest, ARetryFromTheFailureListenerRunsAFreshCheck) {
    // With an empty server list a check fails without a probe or a pause, so two checks in a row
    // fit into the 20 frames below.
    bench.Configure(nlohmann::json::array());
    auto& updater = bench.Updater();
    updater.OnFail = [&](std::string app) {
        bench.outcome.failed.push_back(app);
        // Only the first failure starts a retry. Without this condition each failed check would
        // start the next one, as the server list stays empty.
        if (bench.outcome.failed.size() == 1) updater.UpdateGame("mainapp", 0);
    };
    updater.UpdateGame("mainapp", 0);
    bench.world.RunFrames(20);
    EXPECT_EQ(bench.outcome.failed, (std::vector<std::string>{"mainapp", "mainapp"}));
}

TEST_F(UpdateTest, ARetryFromTheGroupFailureListenerConvergesOnceTheServerIsFixed) {
    bench.Install("mainapp", kOld);
    bench.Publish("mainapp", 4, kNew);
    bench.server.SetFault(bench.Root("/a/", 4) + "mainapp/c.bndl", engine::test::HttpFault().Status(404));
    auto& updater = bench.Updater();
    updater.OnFail = [&](std::string app) {
        bench.outcome.failed.push_back(app);
        // The fault is cleared before the retry, so the second check can succeed and the listener
        // needs no limit on the number of retries.
        bench.server.ClearFaults();
        updater.UpdateGame("mainapp", 0);
    };
    updater.UpdateGame("mainapp", 0);
    // The outcome already holds a failure from the first check, so the wait has to be for the
    // completion.
    ASSERT_TRUE(bench.RunUntil([&] { return !bench.outcome.completed.empty(); })) << bench.log.All();
    EXPECT_EQ(bench.outcome.failed.size(), 1u);
    for (const auto& [path, content] : kNew) EXPECT_EQ(bench.Local(path), content) << path;
}

}  // namespace

namespace {

// A cancel at any moment of a check - during the probe, the list request,
// the comparison or the group: nothing is reported afterwards, every file is
// the old one or the new one, the old list stays unless the update was
// reported complete, and the next check converges.
TEST_F(UpdateTest, ACancelAtAnyMomentLeavesOldOrNewContent) {
    Files many = kNew;
    // Each extra file has 50,000 bytes of one letter, from "a" to "t", so the transfers take long
    // enough for a cancel to fall among them and no two extras share a digest.
    for (int i = 0; i < 20; ++i) many.push_back({"mainapp/extra" + std::to_string(i), std::string(50000, 'a' + i % 26)});
    bench.Publish("mainapp", 4, many);
    std::map<std::string, std::string> oldContent, newContent;
    for (const auto& [path, content] : kOld) oldContent[path] = content;
    for (const auto& [path, content] : many) newContent[path] = content;

    // The counts lie close together at the start, where the steps of a check follow each other
    // quickly, and further apart later on.
    for (const int frames : {0, 1, 2, 3, 4, 6, 9, 13, 19, 28, 40}) {
        SCOPED_TRACE("cancelled after " + std::to_string(frames) + " frames");
        bench.Install("mainapp", kOld);
        // Install brings back the old files but the new ones may remain from an earlier pass. They
        // are removed so that each pass starts from the old state.
        for (const auto& [path, content] : many)
            if (!oldContent.count(path)) fs::remove(bench.Data() / path);
        bench.outcome = {};
        auto& updater = bench.Updater();
        updater.UpdateGame("mainapp", 0);
        for (int i = 0; i < frames; ++i) {
            bench.world.RunFrames(1);
            // The server answers in real time while frames are simulated. A short sleep per frame
            // lets answers arrive, so different frame counts reach different stages of the check.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // Read before the cancel, since it decides which list must be on disk: the new one if
        // completion had been reported, otherwise the old one.
        const bool completed = !bench.outcome.completed.empty();
        updater.CancelDownload();
        // Adds up the three kinds of report. An equal sum after 60 more frames means that nothing
        // was reported after the cancel.
        const std::size_t reports = bench.outcome.completed.size() + bench.outcome.failed.size() +
                                    static_cast<std::size_t>(bench.outcome.noUpdate);
        bench.world.RunFrames(60);

        EXPECT_EQ(bench.outcome.completed.size() + bench.outcome.failed.size() +
                      static_cast<std::size_t>(bench.outcome.noUpdate),
                  reports);
        EXPECT_EQ(bench.Local("mainapp.txt"),
                  completed ? UpdaterBench::ListText(many) + "\n" : UpdaterBench::ListText(kOld));
        for (const auto& [path, content] : newContent) {
            // A file that is new in this update may be absent, because the cancel can come before
            // it was put into place.
            if (!bench.LocalExists(path)) continue;
            const std::string now = bench.Local(path);
            const auto old = oldContent.find(path);
            // A file known to the old state may hold either content. One that is new must hold the
            // complete new content, so a partly written file fails here.
            EXPECT_TRUE(now == content || (old != oldContent.end() && now == old->second)) << path;
        }
    }

    // Whatever the last cancelled pass left behind, one check without interruption must bring each
    // file to its new content.
    bench.outcome = {};
    bench.Updater().UpdateGame("mainapp", 0);
    ASSERT_TRUE(bench.RunUntilEnded()) << bench.log.All();
    for (const auto& [path, content] : many) EXPECT_EQ(bench.Local(path), content) << path;
}

}  // namespace
