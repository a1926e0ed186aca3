/*
 * Extracts the packaged content on first start and later brings one app's files up to date with a
 * content server. An update check picks a server, fetches its file list, compares it with the data
 * folder and hands the differing files to the single-file queue. Queued downloads land in
 * temporary copies that are renamed over the real files once the whole group has arrived. The list
 * is written after those renames, so it serves as the record of what is in place. Checks share one
 * session and one queue, so UpdateGame cancels the running work before it sets the session and
 * starts a new task.
 */
#include "content/AppUpdateAndDownloader.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <system_error>
#include <utility>

#include "content/ArchiveFetch.h"
#include "content/ContentAddress.h"
#include "content/ContentLayout.h"
#include "content/DownloadSingleFiles.h"
#include "content/FileDigest.h"
#include "content/FileList.h"
#include "content/SubAppFiles.h"
#include "content/UpdateComparison.h"
#include "content/ZipExtractor.h"
#include "engine/log/Log.h"
#include "engine/net/DownloadHandler.h"
#include "engine/platform/Application.h"
#include "engine/platform/PathGuard.h"
#include "engine/prefs/Prefs.h"
#include "platform/AnalyticsSDKScript.h"
#include "shell/AppConst.h"
#include "shell/SQLite.h"

namespace fs = std::filesystem;
using CustomDownloader::DownloadSingleFiles;
using LuaFramework::AppConst;

namespace {

constexpr std::string_view kTag = "AppUpdateAndDownload>> ";
// Prefs key holding the resVersion whose packaged content was last extracted. It reads as 0 when
// nothing was stored yet.
constexpr const char* kMiniVersion = "MiniVersion";
// The packaged main-app content, extracted in this order.
constexpr const char* kPackagedArchives[] = {"lua.zip", "mainapp.zip", "mainappraw.zip"};

bool OnAndroid() { return engine::Application::Platform() == engine::RuntimePlatform::Android; }

std::string DataFolder() { return engine::Application::PersistentDataPath(); }

// Looks at the name itself and does not follow a link, so a link whose target is gone still counts
// as existing.
bool Exists(const fs::path& path) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(path, ec));
}

// Best effort: a file that is already absent is no error, and a failed removal is ignored, so
// callers must not rely on the file being gone.
void RemoveFile(const fs::path& path) {
    std::error_code ec;
    fs::remove(path, ec);
}

// A whole file or none: a kill mid-write leaves the previous content.
bool WriteWhole(const fs::path& target, std::string_view text) {
    return ArchiveFetch::WriteWhole(target.string(), text, kTag);
}

// A plain GET whose body is kept in memory.
std::unique_ptr<engine::WebRequest> SendBuffered(const std::string& url) {
    // The request is already under way when it is returned; a co_await on it only waits for the
    // end. The caller owns it and must keep it alive until the body has been read.
    auto request = engine::WebRequest::Get(url);
    request->SetDownloadHandler(std::make_shared<engine::DownloadHandlerBuffer>());
    request->Send();
    return request;
}

std::string BodyText(const engine::WebRequest& request) {
    // Gives empty text when the request has no in-memory handler, so an empty result alone does
    // not tell a failure from an empty body. Callers test the request's error state first.
    auto* buffer = request.GetDownloadHandler<engine::DownloadHandlerBuffer>();
    return buffer ? buffer->Text() : std::string();
}

void SendAnalyticsEvent(const std::string& name, const TextMap& map) {
    AnalyticsSDKScript analytics;
    analytics.SendEvent(name, std::optional<TextMap>(map));
}

// Moves a verified temporary copy over its file by one rename, so the file
// is always either the old or the new one. Both names must stay inside the
// app's writable folders, wherever links on the way lead.
bool MoveIntoPlace(const fs::path& copy, const fs::path& final) {
    // Both paths are checked, since the rename removes one name and replaces the other. A refusal
    // returns false just like a failed rename, and in either case the caller must not report the
    // update as done.
    const auto roots = engine::PathGuard::WritableRoots();
    if (!engine::PathGuard::IsInside(copy.string(), roots) || !engine::PathGuard::IsInside(final.string(), roots)) {
        engine::Log::Error(std::string(kTag) + "refused move outside the app's folders: " + final.string());
        return false;
    }
    std::error_code ec;
    fs::rename(copy, final, ec);
    if (!ec) return true;
    engine::Log::Error(std::string(kTag) + "cannot move " + copy.string() + " into place: " + ec.message());
    return false;
}

// The server's list as it arrived: split at line feeds only.
std::vector<std::string> SplitLines(const std::string& text) {
    // The piece after the last line feed is added even when it is empty: "a\nb" gives two lines,
    // "a\nb\n" gives three, the last one empty. Carriage returns stay part of their line.
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start));
            return lines;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
}

}  // namespace

// --- creation ---------------------------------------------------------------

void AppUpdateAndDownloader::Awake() {
    // A starting value only; UpdateGame replaces it before each check.
    _session._currentVersion = 1;
    const std::vector<ConfigUrls> servers = ContentServerSession::BuiltInServers();
    _session.SetConfigUrl(servers);
    ShareServersWithBackground(servers);
}

void AppUpdateAndDownloader::OnDestroy() { _session.ReleaseTransfers(); }

std::string AppUpdateAndDownloader::SubAppId(std::string_view app) {
    // Takes a single character, unlike the background downloader's function of the same name,
    // which reads two as a number: "demo07" gives "subapp7", "demo12" gives "subapp2", and
    // "demo1", with only five characters, gives plain "subapp".
    if (app == MAINAPP) return std::string(MAINAPP);
    std::string id = "subapp";
    if (app.size() > 5) id += app[5];
    return id;
}

void AppUpdateAndDownloader::SaveEventName(const std::string& EvtName, const std::string& EvtData) {
    auto& store = SQLiteExtension::SQLite::Instance();
    // The first value stays: once "mainapptxt" holds "failed", a retry that succeeds does not
    // change it to "success". A missing value counts as empty. The table is that of the main app
    // even when a sub-app is being updated.
    const std::optional<std::string> current = store.GetValue(MAINAPP, EvtName, "");
    if (current && !current->empty()) return;
    store.SetValue(MAINAPP, EvtName, EvtData);
}

// --- first-run extraction -----------------------------------------------------

void AppUpdateAndDownloader::InitGame() { StartTask(OnExtractResource()); }

void AppUpdateAndDownloader::InitSubApp() { OnComplete("AllSubApp"); }

engine::Task AppUpdateAndDownloader::OnExtractResource() {
    const fs::path data = DataFolder();
    const std::string listName = ContentLayout::ListName(MAINAPP);
    // Both tests must hold to skip the extraction: the list may have been deleted while the stored
    // version still matches, or a new build may have come with a higher resVersion while the old
    // list is still there.
    if (Exists(data / listName) && AppConst::resVersion() == engine::Prefs::GetInt(kMiniVersion, 0)) {
        OnComplete(std::string(MAINAPP));
        co_return;
    }

    const std::string package = engine::Application::StreamingAssetsPath();
    const std::string packageUrl = "file://" + package + "/";
    // The packaged list is fetched before anything is extracted, and its body stays in this
    // request until it is written at the end. Writing it earlier would name files that are not
    // extracted yet.
    std::unique_ptr<engine::WebRequest> listFetch = SendBuffered(packageUrl + listName);
    co_await *listFetch;
    if (listFetch->IsNetworkError() || listFetch->IsHttpError()) co_return;

    for (const char* name : kPackagedArchives) {
        const fs::path copy = data / name;
        // Clears a copy left by an interrupted run. Outside Android, CopyFile writes nothing when
        // the source is missing, and a stale archive would then be extracted in its place.
        RemoveFile(copy);
        // CopyFile fetches its source as a URL on Android and opens it as a plain path elsewhere,
        // so the form chosen here must match the branch taken there.
        const std::string source = OnAndroid() ? packageUrl + name : package + "/" + name;
        co_await CopyFile(source, copy.string());

        // The extraction is a plain call that holds the task until it returns. The waits around it
        // let a frame end between copying, extracting and deleting.
        co_await engine::WaitEndOfFrame{};
        ZipExtractor::Options options;
        options.archive = copy.string();
        options.destination = data.string();
        // A failure is logged by the extraction and leaves what it wrote.
        ZipExtractor::Extract(options);

        co_await engine::WaitEndOfFrame{};
        RemoveFile(copy);
        co_await engine::WaitEndOfFrame{};
    }

    // Set only after the loop over all archives. A run killed inside the loop leaves the stored
    // version or the missing list as it was, so the test at the top fails again and the next start
    // extracts everything anew.
    engine::Prefs::SetInt(kMiniVersion, AppConst::resVersion());
    engine::Prefs::Save();
    WriteWhole(data / listName, BodyText(*listFetch));
    listFetch.reset();

    co_await engine::WaitSeconds(0.1f);
    OnComplete(std::string(MAINAPP));
}

// Both paths are taken by value because the task goes on after the caller's statement and needs
// strings of its own.
engine::Task AppUpdateAndDownloader::CopyFile(std::string srcFile, std::string desFile) {
    engine::Log::Info("CopyFile: " + srcFile);
    const fs::path destination(desFile);
    std::error_code ec;
    if (destination.has_parent_path()) fs::create_directories(destination.parent_path(), ec);

    if (OnAndroid()) {
        std::unique_ptr<engine::WebRequest> fetch = SendBuffered(srcFile);
        co_await *fetch;
        // A failed fetch leaves an empty copy, whose extraction then fails.
        const bool failed = fetch->IsNetworkError() || fetch->IsHttpError();
        WriteWhole(destination, failed ? std::string() : BodyText(*fetch));
        fetch.reset();
        co_await engine::WaitNextFrame{};
        co_await engine::WaitEndOfFrame{};
    } else {
        if (fs::is_regular_file(srcFile, ec)) {
            fs::copy_file(srcFile, destination, fs::copy_options::overwrite_existing, ec);
            if (ec) engine::Log::Error(std::string(kTag) + "cannot copy " + srcFile + ": " + ec.message());
        }
        co_await engine::WaitEndOfFrame{};
    }
}

// --- update check -----------------------------------------------------------------

void AppUpdateAndDownloader::UpdateGame(const std::string& app, std::int32_t version) {
    // Resolved before the session is filled, so later steps that build addresses from
    // _currentVersion see a positive version whenever wrapVersion is positive.
    if (version <= 0) version = AppConst::wrapVersion();
    // Must come before the session fields are set and the new task starts: it stops every task of
    // this component, and called later it would stop the new check as well.
    CancelDownload();
    _session._currentVersion = version;
    _session._currentSonApp = app;
    StartTask(OnUpdateResource(app));
}

void AppUpdateAndDownloader::CancelDownload() {
    StopAllTasks();
    _session.ReleaseTransfers();
    // Asks for an existing queue only, so that cancelling with nothing queued does not create one
    // just to destroy it.
    if (DownloadSingleFiles* queue = DownloadSingleFiles::InstanceIfExists()) {
        queue->DisposeAll();
        // At once, so that the next use makes a fresh queue.
        engine::DestroyImmediate(queue->GetSceneObject());
    }
}

engine::Task AppUpdateAndDownloader::CheckURL() {
    ContentServerSession::CheckRules rules;
    // The main app is checked against the configuration's wrapVersion whatever version UpdateGame
    // was given; a sub-app is checked against the version asked for.
    rules.version = _session._currentSonApp == MAINAPP ? AppConst::wrapVersion() : _session._currentVersion;
    rules.probeFileList = false;
    const engine::Ref<AppUpdateAndDownloader> self(this);
    rules.onNoServer = [self] {
        if (!self) return;
        SaveEventName("mainapptxt", "failed");
        // The name is copied first and the failure reported last. A listener that answers OnFail
        // by starting another update therefore has its new task left alone by this cancel. The
        // second test of self covers the component going away during the cancel.
        const std::string app = self->_session._currentSonApp;
        self->CancelDownload();
        if (self) self->OnFail(app);
    };
    co_await _session.CheckURL(std::move(rules));
}

// Ends in one of OnComplete, OnNoUpdate or OnFail, unless it is cancelled or hands a sub-app over
// to the whole install. The stages depend on their order: the server must be chosen before the
// list address is built, and the list must be parsed before anything is compared or moved.
engine::Task AppUpdateAndDownloader::OnUpdateResource(std::string app) {
    engine::Log::Info("OnUpdateResource");
    if (!AppConst::UpdateMode) {
        // Waits for the end of the frame, so the listener is called later and not from inside
        // UpdateGame.
        co_await engine::WaitEndOfFrame{};
        OnComplete(app);
        co_return;
    }
    if (!SubAppFiles::IsSafeAppName(app)) {
        // The name becomes the name of the app's list in the data folder.
        engine::Log::Error(std::string(kTag) + "refused the app name \"" + app + "\"");
        OnFail(app);
        co_return;
    }

    co_await CheckURL();
    // A failed check has reported and cancelled this task already.
    if (!_session.Passed()) co_return;

    engine::Log::Info("OnUpdateResource 2");
    const fs::path data = DataFolder();
    const UpdateComparison::LocalList localList =
        UpdateComparison::ReadLocalList(data / ContentLayout::ListName(app));
    engine::Log::Info("OnUpdateResource 3");

    const std::string root = ContentServerSession::ResRoot(_session._currentVersion);
    _session.WebURL = ContentAddress::FileListUrl(_session._currUrls, root, app, ContentAddress::CacheStamp());
    const std::string listUrl = _session.WebURL;
    const std::shared_ptr<engine::WebRequest> request = SendBuffered(listUrl);
    // Also kept in the session, so that a cancel's ReleaseTransfers can reach the transfer while
    // this task waits.
    _session._request = request;
    engine::Log::Info("Download..." + listUrl);
    co_await *request;

    // Only status 200 counts as a list; a redirect or an empty 204 answer is a failure too. The
    // body is copied out before Dispose, after which the request is no longer read.
    const bool failed = request->IsNetworkError() || request->ResponseCode() != 200;
    const std::string listText = failed ? std::string() : BodyText(*request);
    request->Dispose();
    // Clears the session's field only if it still holds this request, so a newer one stored there
    // meanwhile is kept.
    if (_session._request == request) _session._request.reset();
    if (failed) {
        engine::Log::Error(std::string(kTag) + "更新失败:" + listUrl);
        SaveEventName("mainapptxt", "failed");
        OnFail(app);
        co_return;
    }
    SaveEventName("mainapptxt", "success");
    engine::Log::Info("OnUpdateResource 4");

    const std::vector<FileListEntry> serverEntries = FileList::ParseServer(listText);
    if (const std::optional<std::string> clash = UpdateComparison::TemporaryNameClash(serverEntries)) {
        // Fetched or compared, one of the two would overwrite or delete the other.
        engine::Log::Error(std::string(kTag) + "file list names both " + *clash + " and its temporary copy " +
                           ContentLayout::TempPath(*clash) + ": not updated");
        SaveEventName("update_status", "failed");
        OnFail(app);
        co_return;
    }
    const UpdatePlan plan = UpdateComparison::Compare(data, serverEntries, localList);
    // A temporary copy that already has the listed digest (an earlier check
    // was interrupted after it arrived) goes into place now; the list is
    // saved only later, so it never names content that is not there.
    bool readyInPlace = true;
    for (const FileListEntry& entry : plan.readyCopies) {
        const fs::path local = data / entry.LocalPath();
        // The move stands left of the && so that it runs for each copy even after one has failed.
        // With three copies and a failure on the second, the third is still put in place and the
        // result stays false.
        readyInPlace = MoveIntoPlace(ContentLayout::TempPath(local.string()), local) && readyInPlace;
    }
    if (!readyInPlace) {
        // A file the list names is not in place: this check is no success.
        SaveEventName("update_status", "failed");
        OnFail(app);
        co_return;
    }

    // With the limit of 30, a sub-app with 30 differing files is updated file by file and one with
    // 31 is installed whole. The main app has no such limit. Files just moved into place are not
    // counted.
    if (app != MAINAPP && plan.queued.size() > kMaxFilesPerUpdate) {
        DownloadSonApp(app, _session._currentVersion);
        co_return;
    }

    engine::Log::Info("OnUpdateResource 5");
    // Nothing left to fetch is reported through OnNoUpdate and not OnComplete, so a caller has to
    // listen to both to learn that a check went well.
    if (plan.queued.empty()) {
        SaveEventName("need_update", "no");
        SaveEventName("update_status", "success");
        OnNoUpdate();
        co_return;
    }

    SaveEventName("need_update", "yes");
    const TextMap eventMap{{"sub_app_id", SubAppId(app)}};
    SendAnalyticsEvent("update_start", eventMap);
    StartGroupDownload(app, plan.queued, listText, eventMap);
}

void AppUpdateAndDownloader::StartGroupDownload(const std::string& app, const std::vector<FileListEntry>& queued,
                                                const std::string& listText, const TextMap& eventMap) {
    const fs::path data = DataFolder();
    const std::string root = ContentServerSession::ResRoot(_session._currentVersion);

    // The last listed file is fetched first.
    std::vector<FileListEntry> order(queued.rbegin(), queued.rend());
    DownloadSingleFiles::AssetGroup group;
    // Runs parallel to group: targets[i] holds the final path and digest of group[i]. The digest
    // loop at the end relies on this, so both must be filled together and in the same order.
    std::vector<std::pair<fs::path, std::string>> targets;  // final file, listed digest
    for (const FileListEntry& entry : order) {
        const fs::path local = data / entry.LocalPath();
        const std::string copy = ContentLayout::TempPath(local.string());
        group.push_back(std::make_shared<DownloadSingleFiles::Asset>(
            ContentAddress::FileUrl(_session._currUrls, root, app, entry.path, entry.md5), copy));
        targets.emplace_back(local, entry.md5);
    }

    // The queue holds the callbacks and may outlive this component, so they test self before using
    // it. Recording the outcome and disposing of the queue work without it.
    const engine::Ref<AppUpdateAndDownloader> self(this);
    // Serves three cases: a failed download, a failed move and a failed write of the list.
    // Disposing of the queue drops the rest of the group. Copies that already arrived are not
    // deleted, so a later check can find them ready.
    auto onFailed = [self, app, eventMap](const DownloadSingleFiles::AssetGroup&) {
        if (DownloadSingleFiles* queue = DownloadSingleFiles::InstanceIfExists()) queue->DisposeAll();
        SendAnalyticsEvent("update_fail", eventMap);
        SaveEventName("update_status", "failed");
        if (self) self->OnFail(app);
    };
    auto onLoaded = [self, app, eventMap, targets, listText, data, onFailed](
                        const DownloadSingleFiles::AssetGroup& arrived) {
        bool moved = true;
        for (const auto& [local, md5] : targets) {
            const fs::path copy = ContentLayout::TempPath(local.string());
            // A copy that is not there is passed over and not counted as a failure. If a path were
            // listed twice, for example, the first pass would move its copy and the second would
            // find none. As with the ready copies, the move comes before the && so that one
            // failure does not skip the rest.
            if (Exists(copy)) moved = MoveIntoPlace(copy, local) && moved;
        }
        if (!moved) {
            // The list must not name content that is not in place.
            onFailed(arrived);
            return;
        }
        std::string text;
        // Each line gets a line feed, so the saved list ends with one more than the server sent:
        // "a\nb" is stored as "a\nb\n", and "a\nb\n" as "a\nb\n\n".
        for (const std::string& line : SplitLines(listText)) text += line + "\n";
        if (!WriteWhole(data / ContentLayout::ListName(app), text)) {
            // Without its list the update is not done: the next check would
            // not know the files it just put in place.
            onFailed(arrived);
            return;
        }
        SendAnalyticsEvent("update_completed", eventMap);
        if (self) self->OnComplete(app);
    };
    auto onProgress = [self](const DownloadSingleFiles::AssetGroup&, float p) {
        if (self) self->OnProgress(p);
    };

    DownloadSingleFiles& queue = DownloadSingleFiles::Instance();
    queue.LoadGroup(group, onLoaded, onFailed, onProgress);

    // Downloaded content is code the app runs: a copy counts as arrived only
    // with the digest its list names; otherwise it is deleted and the group
    // fails as for any failed download.
    for (std::size_t i = 0; i < group.size(); ++i) {
        DownloadSingleFiles::Asset& asset = *group[i];
        // The handler present after LoadGroup is copied before it is replaced, and the new one
        // calls it when the digest matches. Wrapping before LoadGroup would risk the check being
        // overwritten by whatever the queue sets there.
        engine::Slot<void(DownloadSingleFiles::Asset&)> arrived = asset.onComplete;
        const std::string md5 = targets[i].second;
        asset.onComplete = [arrived, md5](DownloadSingleFiles::Asset& a) {
            const std::optional<std::string> digest = FileDigest::Md5(a.LocalFile());
            // The digests are compared as text, so letter case counts. A copy that cannot be read
            // gives no digest and is treated as a mismatch.
            if (digest && *digest == md5) {
                arrived(a);
                return;
            }
            engine::Log::Error(std::string(kTag) + "digest mismatch, not used: " + a.LocalFile());
            // Deleted before the error is raised, so the rejected copy is gone when the failure
            // handlers run and a later check does not come across it.
            RemoveFile(a.LocalFile());
            a.onError();
        };
    }
}
