// Whole-app install and removal of sub-apps, single-file downloads and the
// pre-cache entry points of the updater.

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <map>

#include "content/AppBackgroundDownload.h"
#include "content/AppUpdateAndDownloader.h"
#include "content/ArchiveFetch.h"
#include "content/ContentLayout.h"
#include "content/SubAppFiles.h"
#include "engine/log/Log.h"
#include "engine/platform/Application.h"
#include "shell/AppConst.h"

namespace fs = std::filesystem;

namespace {

// Asks the engine for the folder on each call instead of keeping a copy; archive paths, removal
// and the installed test below all start from it.
std::string DataPath() { return engine::Application::PersistentDataPath(); }

// Takes the error_code overload, so a path that cannot be examined counts as absent instead of
// throwing out of a coroutine. A folder under the archive's name does not count either.
bool Exists(const std::string& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

// A script table entry as text: texts as they are, numbers in decimal.
std::string Text(const engine::Value& value) {
    if (const std::string* text = value.Get<std::string>()) return *text;
    return value.ToString();
}

// The integer a version entry's text holds; versions come from scripts, so
// one that is no integer is logged and read as 0.
std::int32_t ParseVersion(const engine::Value& value, const std::string& text) {
    // The whole text has to be consumed: "12" gives 12, while "12a" stops at the "a" and "1.5" at
    // the dot, so both miss the first return. A value that is numeric gets a second chance through
    // its number.
    std::int32_t version = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), version);
    if (!text.empty() && error == std::errc() && end == text.data() + text.size()) return version;
    if (value.IsNumeric()) {
        const double number = value.AsNumber();
        // The range is tested before the cast, because converting a double outside the int32 range
        // is undefined. NaN fails the trunc comparison and infinity fails the range, so both end
        // in the logged 0.
        if (std::trunc(number) == number && number >= INT32_MIN && number <= INT32_MAX) {
            return static_cast<std::int32_t>(number);
        }
    }
    engine::Log::Error("AppUpdateAndDownload>> BGDDownloadSonApp: version \"" + text + "\" is no integer");
    return 0;
}

}  // namespace

// --- install ----------------------------------------------------------------

void AppUpdateAndDownloader::DownloadSonApp(const std::string& sonAppName, std::int32_t version) {
    // Zero or a negative version means that the caller names none, and the app constants supply
    // it. This happens first because the failure listener below captures the final number.
    if (version <= 0) version = LuaFramework::AppConst::wrapVersion();
    AppBackgroundDownload& background = AppBackgroundDownload::Instance();
    if (background.getNowDownloadingApp() == sonAppName) {
        // Already on its way in the background: follow it, take over if it fails.
        const engine::Ref<AppUpdateAndDownloader> self(this);
        // Each of the three listeners holds a Ref instead of a plain this, since the background
        // download can outlive this updater; Get() returning null then turns the late call into a
        // no-op.
        background.OnBGDComplete = [self](std::string) {
            AppUpdateAndDownloader* updater = self.Get();
            if (!updater) return;
            if (updater->OnProgress) updater->OnProgress(1.0f);
            if (!self) return;  // destroyed by its progress listener
            if (updater->OnComplete) updater->OnComplete(updater->_session._currentSonApp);
        };
        background.OnBGDProgress = [self](float progress) {
            AppUpdateAndDownloader* updater = self.Get();
            if (updater && updater->OnProgress) updater->OnProgress(progress);
        };
        // Name and version are captured by value, because the session fields may have changed by
        // the time the background fails. Both downloaders are cancelled before the fields are set
        // and the foreground install starts from the beginning.
        background.OnBGDFail = [self, sonAppName, version](std::string) {
            AppUpdateAndDownloader* updater = self.Get();
            if (!updater) return;
            if (AppBackgroundDownload* running = AppBackgroundDownload::InstanceIfExists()) running->BGDCancelDownload();
            updater->CancelDownload();
            updater->_session._currentSonApp = sonAppName;
            updater->_session._currentVersion = version;
            updater->StartTask(updater->DownloadNextAppZip());
        };
        return;
    }
    // Order matters: running work is stopped first, then the session gets the new app and version,
    // and only then does the task start, because DownloadNextAppZip takes both from the session
    // and not from parameters.
    background.BGDCancelDownload();
    CancelDownload();
    _session._currentSonApp = sonAppName;
    _session._currentVersion = version;
    StartTask(DownloadNextAppZip());
}

// Installs the sub-app named in _session: check the servers, download the archive, extract it,
// then fetch and write the file list. The list comes last because it is the installed marker, so a
// first install broken off earlier leaves no marker behind. The awaited steps return no result, so
// success is read from the file on disk and from the saved flag.
engine::Task AppUpdateAndDownloader::DownloadNextAppZip() {
    if (!LuaFramework::AppConst::UpdateMode) {
        // Waiting for the end of a frame keeps OnFail from being called inside the DownloadSonApp
        // call that started this task.
        co_await engine::WaitEndOfFrame();
        if (OnFail) OnFail(_session._currentSonApp);
        co_return;
    }
    // A local copy, so that the name that was checked is also the one the paths are built from,
    // whatever is written to the session field during the awaits.
    const std::string app = _session._currentSonApp;
    if (app.empty()) co_return;
    if (!SubAppFiles::IsSafeAppName(app)) {
        // The name becomes file names in the data folder.
        engine::Log::Error("AppUpdateAndDownload>> refused the sub-app name \"" + app + "\"");
        if (OnFail) OnFail(app);
        co_return;
    }
    co_await CheckURL();
    // When the server check did not pass, this method ends without sending an event or calling a
    // listener itself.
    if (!_session.Passed()) co_return;

    const std::int64_t startTime = ArchiveFetch::NowMilliseconds();
    const std::string id = SubAppId(app);
    // Built once and used for both the start and the failure event, so the two carry the same id
    // and server address.
    const std::map<std::string, std::string> started = {
        {"sub_app_id", id}, {"download_from", _session._currUrls.url}, {"pre_cache", "no"}};
    ArchiveFetch::SendEvent("download_start", started);
    // Capturing by reference works because the lambda lives in the same coroutine frame as the map
    // and is called only from this body.
    const auto fail = [&] {
        ArchiveFetch::SendEvent("download_fail", started);
        if (OnFail) OnFail(_session._currentSonApp);
    };

    const std::string data = DataPath();
    const std::string archive = data + "/" + ContentLayout::ArchiveName(app);
    // Step 1 of 1 maps to the span 0 to 1, so listeners see the archive's own progress unchanged.
    // The first argument is the name below the server's version root, the second the full local
    // path.
    co_await DownloadZip(ContentLayout::ArchiveName(app), archive, 1, 1);
    // A failed download deletes its target, so the presence of the file is what tells success from
    // failure here.
    if (!Exists(archive)) {
        fail();
        co_return;
    }
    co_await UnZip(archive, data + "/mainappraw/");

    bool saved = false;
    // Writes the list and then deletes the archives; saved stays false when the list could not be
    // fetched or written, and the archives are then kept.
    co_await ArchiveFetch::InstallFileList(_session, app, _session._currentVersion, saved);
    if (!saved) {
        fail();
        co_return;
    }

    // Integer division drops the fraction: a start at 10000 ms and an end at 12999 ms are sent as
    // 2 seconds.
    const std::int64_t seconds = (ArchiveFetch::NowMilliseconds() - startTime) / 1000;
    ArchiveFetch::SendEvent("download_completed", {{"sub_app_id", id},
                                                   {"download_from", _session._currUrls.url},
                                                   {"pre_cache", "no"},
                                                   {"download_time", std::to_string(seconds)}});
    // The progress listener may destroy this updater.
    const engine::Ref<AppUpdateAndDownloader> self(this);
    if (OnProgress) OnProgress(1.0f);
    if (self && OnComplete) OnComplete(_session._currentSonApp);
}

engine::Task AppUpdateAndDownloader::DownloadZip(std::string fileUrl, std::string localUrl, std::int32_t step,
                                                 std::int32_t total) {
    // Emptied first, so that the description of an earlier archive can never be applied to this
    // one. The download fills it through the pointer passed last, and UnZip reads it, so both
    // calls must concern the same archive, in this order.
    _installZipMeta.clear();
    co_await ArchiveFetch::DownloadZip(
        _session, std::move(fileUrl), std::move(localUrl), step, total,
        [this](float progress) {
            // The listener is looked up at each report, so one that is set or cleared during the
            // download takes effect at once.
            if (OnProgress) OnProgress(progress);
        },
        [this] {
            if (OnFail) OnFail(_session._currentSonApp);
        },
        &_installZipMeta);
}

engine::Task AppUpdateAndDownloader::UnZip(std::string localfile, std::string dataPath) {
    // Passes on the description kept by the last DownloadZip. When that is empty, the archive is
    // extracted without a digest check.
    co_await ArchiveFetch::UnZip(_installZipMeta, std::move(localfile), std::move(dataPath));
}

engine::Task AppUpdateAndDownloader::CheckZipFileMeta(std::string zipUrl) {
    // The result lands in the session's _zipMeta; _installZipMeta, which UnZip uses, is not
    // touched.
    co_await _session.CheckZipFileMeta(std::move(zipUrl));
}

engine::Task AppUpdateAndDownloader::_DownLoad(std::string fileUrl, std::string localUrl,
                                               std::function<void(float)> loadProgress,
                                               std::function<void()> loadComplete, std::function<void()> loadFail,
                                               bool isZip, bool autoMoveFile) {
    co_await _session._DownLoad(std::move(fileUrl), std::move(localUrl), std::move(loadProgress),
                                std::move(loadComplete), std::move(loadFail), isZip, autoMoveFile);
}

// --- removal, installed test, single files -------------------------------------

void AppUpdateAndDownloader::DeleteApp(const std::string& app) {
    // The name is lowered before removal, so "MyApp" removes the files of "myapp". The unsigned
    // char parameter is needed because tolower is undefined for negative values, which plain char
    // can hold.
    std::string name = app;
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    SubAppFiles::Remove(DataPath(), name);
}

bool AppUpdateAndDownloader::IsAppIsInstalled(const std::string& app) {
    // The name is checked first, and an unsafe one answers false without a path being built from
    // it.
    return SubAppFiles::IsSafeAppName(app) && ContentLayout::IsAppIsInstalled(DataPath(), app);
}

void AppUpdateAndDownloader::DownloadAFile(const std::string& app, const std::string& fileUrl,
                                           const std::string& localUrl, std::function<void(float)> onProgress,
                                           std::function<void()> onComplete, std::function<void()> onFail,
                                           bool isZip) {
    // "app/path...": a file below the current server's version root.
    if (fileUrl.find('/') == std::string::npos) return;
    // A name without a slash has returned by now without any callback. The version is not set
    // here, so the address uses the one the session already holds. The final true makes the
    // download go to a "_" file that is renamed when complete.
    _session._currentSonApp = app;
    StartTask(_DownLoad(fileUrl, localUrl, std::move(onProgress), std::move(onComplete), std::move(onFail), isZip,
                        true));
}

// --- pre-cache entry points ---------------------------------------------------

void AppUpdateAndDownloader::BGDDownloadSonApp(const engine::ValueList& subAppListName,
                                               const engine::ValueList& subAppListVersion,
                                               std::int32_t downloadFileType, const std::string& fileExPathAB,
                                               const std::string& fileExPathRaw) {
    AppBackgroundDownload& background = AppBackgroundDownload::Instance();
    const auto& held = background.getDownloadSubappList();
    // Sizes are compared first because this form of std::equal would read past a shorter second
    // list. Names must agree in order, so "a, b" and "b, a" are different requests; versions play
    // no part in the comparison.
    if (held && held->size() == subAppListName.size() &&
        std::equal(held->begin(), held->end(), subAppListName.begin(),
                   [](const SubAppConfig& entry, const engine::Value& name) { return entry._ProjectName == Text(name); })) {
        return;  // the same request is already being served
    }
    std::vector<SubAppConfig> list;
    list.reserve(subAppListName.size());
    for (std::size_t k = 0; k < subAppListName.size(); ++k) {
        // The loop follows the names: a shorter version list yields default values for the missing
        // entries instead of an out-of-range read, and surplus versions are ignored.
        const engine::Value version = k < subAppListVersion.size() ? subAppListVersion[k] : engine::Value();
        const std::string versionText = Text(version);
        engine::Log::Warning(versionText);
        list.push_back(SubAppConfig{Text(subAppListName[k]), ParseVersion(version, versionText)});
    }
    background.BGDDownloadSonApp(std::move(list), downloadFileType, fileExPathAB, fileExPathRaw);
}

void AppUpdateAndDownloader::BGDCancelDownload() { AppBackgroundDownload::Instance().BGDCancelDownload(); }

void AppUpdateAndDownloader::ShareServersWithBackground(const std::vector<ConfigUrls>& servers) {
    AppBackgroundDownload::Instance().SetConfigUrl(servers);
}
