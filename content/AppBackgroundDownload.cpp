/*
 * Pre-caches a list of sub-apps in the background, one after another, skipping those already
 * installed. BGDDownloadSonApp stores the list and starts a task at the first missing entry. That
 * task checks the server, downloads and unpacks each requested kind of archive, installs the file
 * list and reports through the OnBGD callbacks, after which CheckStartNewDownload starts a new
 * task for the next missing entry. BGDCancelDownload is the common way out for failure, completion
 * and destruction: it clears the shared list, index and paths and raises _generation, which a
 * resumed task compares with the number it started with.
 */
#include "content/AppBackgroundDownload.h"

#include <bit>
#include <exception>
#include <filesystem>
#include <map>

#include "content/ArchiveFetch.h"
#include "content/ContentLayout.h"
#include "content/SubAppFiles.h"
#include "engine/log/Log.h"
#include "engine/platform/Application.h"
#include "shell/AppConst.h"

namespace fs = std::filesystem;

namespace {

std::string DataPath() { return engine::Application::PersistentDataPath(); }

// The error_code overload makes a failed lookup count as false instead of throwing. A directory
// with that name doesn't count either.
bool Exists(const std::string& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

}  // namespace

// Cancelling here stops the running task and releases the session's requests, whose callbacks
// capture this object.
void AppBackgroundDownload::OnDestroy() { BGDCancelDownload(); }

void AppBackgroundDownload::SetConfigUrl(const std::vector<ConfigUrls>& argconfig) { _session.SetConfigUrl(argconfig); }

// Gives an empty string when no list is loaded or the index is outside it, as after a cancel,
// which sets the index to -1.
std::string AppBackgroundDownload::getNowDownloadingApp() const {
    if (!_BGDsubAppList || _BGDsubAppList->empty() || _BGDNowDownloadIndex < 0 ||
        static_cast<std::size_t>(_BGDNowDownloadIndex) >= _BGDsubAppList->size()) {
        return {};
    }
    return (*_BGDsubAppList)[static_cast<std::size_t>(_BGDNowDownloadIndex)]._ProjectName;
}

// The main app is its own id; other names are mapped by SubAppFiles.
std::string AppBackgroundDownload::SubAppId(std::string_view app) {
    if (app == MAINAPP) return std::string(MAINAPP);
    return SubAppFiles::PrecacheId(app);
}

bool AppBackgroundDownload::BGDCheckSubAppInstalled(const std::string& app, std::int32_t downloadFileType,
                                                    const std::string& fileExPathAB,
                                                    const std::string& fileExPathRaw) {
    // Only the ABFile and RawFile bits are passed on, so the LuaFile bit has no influence on
    // whether an app counts as installed.
    return ContentLayout::IsPrecached(DataPath(), app, (downloadFileType & DownloadFileEnum::ABFile) != 0,
                                      fileExPathAB, (downloadFileType & DownloadFileEnum::RawFile) != 0,
                                      fileExPathRaw);
}

// Scans from the given index, inclusive, and returns the first entry that still lacks files, or -1
// if there is none or no list is loaded.
std::int32_t AppBackgroundDownload::FirstNotInstalled(std::size_t from, std::int32_t kinds, const std::string& ab,
                                                      const std::string& raw) const {
    if (!_BGDsubAppList) return -1;
    for (std::size_t i = from; i < _BGDsubAppList->size(); ++i) {
        if (!BGDCheckSubAppInstalled((*_BGDsubAppList)[i]._ProjectName, kinds, ab, raw)) {
            return static_cast<std::int32_t>(i);
        }
    }
    return -1;
}

void AppBackgroundDownload::BGDDownloadSonApp(std::vector<SubAppConfig> subAppList, std::int32_t downloadFileType,
                                              std::string fileExPathAB, std::string fileExPathRaw) {
    // The cancel must come before the new list and settings are stored, because it clears those
    // same fields.
    BGDCancelDownload();
    _BGDsubAppList = std::move(subAppList);
    const std::int32_t first = FirstNotInstalled(0, downloadFileType, fileExPathAB, fileExPathRaw);
    if (first < 0) {
        BGDCancelDownload();
        engine::Log::Info("nothing to download");
        return;
    }
    _BGDNowDownloadIndex = first;
    _BGDdownloadFileType = downloadFileType;
    _BGDfileExPathAB = std::move(fileExPathAB);
    _BGDfileExPathRaw = std::move(fileExPathRaw);
    _BGDdownloadCoroutine = StartTask(BGDDownloadNextAppZip());
}

// Takes the handle by reference and stops the task it refers to.
void AppBackgroundDownload::StopCoroutineTemp(engine::TaskHandle& ie) {
    // A handle stops the tasks nested in its task with it.
    ie.Stop();
}

void AppBackgroundDownload::BGDCancelDownload() {
    // Raised on every cancel, even when nothing runs, so a task that resumes later can tell that
    // the list it worked on is gone.
    ++_generation;
    if (_BGDdownloadCoroutine.IsRunning()) StopCoroutineTemp(_BGDdownloadCoroutine);
    _BGDdownloadCoroutine = engine::TaskHandle();
    _BGDsubAppList.reset();
    _BGDNowDownloadIndex = -1;
    _BGDdownloadFileType = 0;
    _BGDfileExPathAB.clear();
    _BGDfileExPathRaw.clear();
    if (_session._customReq) {
        // An exception from the request is logged rather than passed on, so the remaining cleanup
        // still runs and the pointer is dropped either way.
        try {
            _session._customReq->Dispose();
        } catch (const std::exception& e) {
            engine::Log::Error(std::string("_customReq error : ") + e.what());
        }
        _session._customReq.reset();
    }
    if (_session._request) {
        try {
            _session._request->Abort();
            _session._request->Dispose();
        } catch (const std::exception& e) {
            engine::Log::Error(std::string("_request error : ") + e.what());
        }
        _session._request.reset();
    }
}

engine::Task AppBackgroundDownload::BGDCheckURL(std::string app, std::int32_t argversion) {
    ContentServerSession::CheckRules rules;
    // The main app is checked against the wrapper's version, a sub-app against the version from
    // its list entry.
    rules.version = app == MAINAPP ? LuaFramework::AppConst::wrapVersion() : argversion;
    rules.probeFileList = true;
    rules.onNoServer = [this, app] {
        BGDCancelDownload();
        if (OnBGDFail) OnBGDFail(app);
    };
    co_await _session.CheckURL(std::move(rules));
}

engine::Task AppBackgroundDownload::BGDDownloadZip(std::string fileUrl, std::string localUrl, std::int32_t step,
                                                   std::int32_t total) {
    co_await ArchiveFetch::DownloadZip(
        _session, std::move(fileUrl), std::move(localUrl), step, total,
        [this](float progress) {
            if (OnBGDProgress) OnBGDProgress(progress);
        },
        [this] {
            // The cancel also stops the pre-cache task, so the failure (event
            // and listener) is reported here, once.
            const std::string app = _session._currentSonApp;
            ArchiveFetch::SendEvent("download_fail", _downloadEvent);
            BGDCancelDownload();
            if (OnBGDFail) OnBGDFail(app);
        });
}

engine::Task AppBackgroundDownload::BGDDownloadNextAppZip() {
    const std::uint64_t generation = _generation;
    if (!_BGDsubAppList || _BGDNowDownloadIndex < 0 ||
        static_cast<std::size_t>(_BGDNowDownloadIndex) >= _BGDsubAppList->size()) {
        co_return;
    }
    // Copied, not referenced: a cancel resets the list while this task still needs the name and
    // version for its reports.
    const SubAppConfig entry = (*_BGDsubAppList)[static_cast<std::size_t>(_BGDNowDownloadIndex)];
    const std::string name = entry._ProjectName;

    if (!LuaFramework::AppConst::UpdateMode) {
        co_await engine::WaitEndOfFrame();
        BGDCancelDownload();
        if (OnBGDFail) OnBGDFail(name);
        co_return;
    }
    // The failure callback in BGDDownloadZip reads the app name from the session, so it has to be
    // set before any download starts.
    _session._currentSonApp = name;
    _session._currentVersion = entry._Version;
    if (name.empty()) co_return;
    if (!SubAppFiles::IsSafeAppName(name)) {
        // The name becomes file names in the data folder.
        engine::Log::Error("[AppBackgroundDownload] refused the sub-app name \"" + name + "\"");
        BGDCancelDownload();
        if (OnBGDFail) OnBGDFail(name);
        co_return;
    }
    co_await BGDCheckURL(name, entry._Version);
    // A cancel during the check changes _generation, and the task then leaves without touching
    // state that may belong to a newer list.
    if (generation != _generation || !_session.Passed()) co_return;

    const std::string id = SubAppId(name);
    if (name != MAINAPP) engine::Log::Info("###e:" + id);
    const std::map<std::string, std::string> started = {
        {"sub_app_id", id}, {"download_from", _session._currUrls.url}, {"pre_cache", "yes"}};
    // Kept in a member as well, since the failure callback in BGDDownloadZip sends the same
    // fields.
    _downloadEvent = started;
    const std::int64_t startTime = ArchiveFetch::NowMilliseconds();
    ArchiveFetch::SendEvent("download_start", started);

    const auto fail = [&] {
        ArchiveFetch::SendEvent("download_fail", started);
        BGDCancelDownload();
        if (OnBGDFail) OnBGDFail(name);
    };

    const std::int32_t kinds = _BGDdownloadFileType;
    // Counts the requested kinds for the progress steps: with LuaFile and RawFile set, total is 2
    // and the archives are steps 1 and 2.
    const std::int32_t total = std::popcount(static_cast<std::uint32_t>(
        kinds & (DownloadFileEnum::LuaFile | DownloadFileEnum::ABFile | DownloadFileEnum::RawFile)));
    std::int32_t step = 0;
    const std::string data = DataPath();

    struct Kind {
        std::int32_t bit;
        std::string archive;
        std::string folder;
    };
    // Lua archives unpack straight into the data folder, the other two kinds into their own
    // subfolders. The array order is the download order.
    const Kind order[] = {
        {DownloadFileEnum::LuaFile, ContentLayout::LuaArchiveName(name), data},
        {DownloadFileEnum::ABFile, ContentLayout::ArchiveName(name), data + "/" + _BGDfileExPathAB},
        {DownloadFileEnum::RawFile, ContentLayout::RawArchiveName(name), data + "/" + _BGDfileExPathRaw},
    };
    for (const Kind& kind : order) {
        if ((kinds & kind.bit) == 0) continue;
        if (kind.bit != DownloadFileEnum::LuaFile) co_await engine::WaitEndOfFrame();
        ++step;
        const std::string local = data + "/" + kind.archive;
        co_await BGDDownloadZip(kind.archive, local, step, total);
        // Success is judged by the archive being on disk, before anything is unpacked.
        if (!Exists(local)) {
            fail();
            co_return;
        }
        co_await ArchiveFetch::UnZip(_session._zipMeta, local, kind.folder);
    }

    // Starts as false, so the install counts as done only if InstallFileList sets it.
    bool saved = false;
    co_await ArchiveFetch::InstallFileList(_session, name, entry._Version, saved);
    if (!saved) {
        fail();
        co_return;
    }

    // Whole seconds, rounded down: 2999 ms is reported as 2.
    const std::int64_t seconds = (ArchiveFetch::NowMilliseconds() - startTime) / 1000;
    ArchiveFetch::SendEvent("download_completed", {{"sub_app_id", id},
                                                   {"download_time", std::to_string(seconds)},
                                                   {"pre_cache", "yes"},
                                                   {"download_from", _session._currUrls.url}});
    // A listener may destroy this downloader, cancel it or start another list.
    const engine::Ref<AppBackgroundDownload> self(this);
    if (OnBGDProgress) OnBGDProgress(1.0f);
    if (!self || generation != _generation) co_return;
    if (OnBGDComplete) OnBGDComplete(name);
    // A listener that cancelled or started another list has the say.
    if (!self || generation != _generation) co_return;
    CheckStartNewDownload();
}

// Moves on from the current index, so earlier entries aren't looked at again: at index 1 of 4 the
// search starts at 2. After the last entry, or when the rest is installed, the cancel clears the
// state. _generation stays the same when the next task starts.
void AppBackgroundDownload::CheckStartNewDownload() {
    if (!_BGDsubAppList || _BGDNowDownloadIndex < 0 ||
        static_cast<std::size_t>(_BGDNowDownloadIndex) + 1 >= _BGDsubAppList->size()) {
        BGDCancelDownload();
        return;
    }
    const std::int32_t next = FirstNotInstalled(static_cast<std::size_t>(_BGDNowDownloadIndex) + 1,
                                                _BGDdownloadFileType, _BGDfileExPathAB, _BGDfileExPathRaw);
    if (next < 0) {
        BGDCancelDownload();
        engine::Log::Info("All Download, nothing to download");
        return;
    }
    _BGDNowDownloadIndex = next;
    _BGDdownloadCoroutine = StartTask(BGDDownloadNextAppZip());
}
