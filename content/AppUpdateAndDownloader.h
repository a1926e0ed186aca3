#pragma once
// The content updater: keeps an app's local content equal to the server's
// version of it, file by file. It also extracts the packaged main-app
// content on first start, installs and removes whole sub-apps, and hands
// pre-cache requests to the background downloader. Results go to four
// listener slots the caller sets before starting an operation.
//
// Source files:
//   AppUpdateAndDownloader.cpp         creation, first-run extraction,
//                                      update check, cancel
//   AppUpdateAndDownloaderInstall.cpp  whole-app install and removal,
//                                      single-file download, pre-cache
//                                      entry points
//   AppUpdateAndDownloader_lua.cpp     what scripts reach

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "content/ConfigUrls.h"
#include "content/ContentServerSession.h"
#include "content/FileList.h"
#include "content/RemoteConfig.h"
#include "engine/core/Value.h"
#include "engine/scene/SingletonComponent.h"
#include "engine/signal/Slot.h"
#include "engine/task/Task.h"

class AppUpdateAndDownloader : public engine::SingletonComponent<AppUpdateAndDownloader> {
public:
    static constexpr const char* ClassName = "AppUpdateAndDownloader";
    static constexpr std::string_view MAINAPP = ContentServerSession::MAINAPP;
    // More differing files than this make a sub-app's update a whole install.
    static constexpr std::size_t kMaxFilesPerUpdate = 30;

    using ConfigUrls = ::ConfigUrls;
    using RemoteConfig = ::RemoteConfig;

    // Kinds of content the pre-cache fetches, combined as bits.
    enum DownloadFileEnum : std::int32_t { LuaFile = 1, ABFile = 2, RawFile = 4 };

    // One entry of a pre-cache list.
    struct SubAppConfig {
        std::string _ProjectName;
        std::int32_t _Version = 0;
        bool operator==(const SubAppConfig&) const = default;
    };

    // --- fields -----------------------------------------------------------
    // Settable by scripts; every download is one stream whatever it says.
    bool _allowMultiThreadDownload = false;
    // (m_instance: the singleton rule's, in the base.)
    engine::Slot<void(float)> OnProgress;
    engine::Slot<void(std::string)> OnComplete;
    engine::Slot<void(std::string)> OnFail;
    engine::Slot<void()> OnNoUpdate;
    // WebURL, _currRemote, _currUrls, _currentSonApp, _currentVersion,
    // _request, _customReq, _totalSize, _zipMeta.
    ContentServerSession _session;

    static bool IsInited() { return HasInstance(); }

    // --- first-run extraction ------------------------------------------------
    // Extracts the packaged main-app content when this build's resVersion
    // was not extracted yet (or the local list is missing); then
    // OnComplete("mainapp"). Returns at once.
    void InitGame();
    // OnComplete("AllSubApp") at once: nothing is extracted for sub-apps.
    void InitSubApp();
    // Copies one file out of the package content folder.
    engine::Task CopyFile(std::string srcFile, std::string desFile);

    // --- update check --------------------------------------------------------
    // A version of 0 or less means the configuration's wrapVersion.
    void UpdateGame(const std::string& app, std::int32_t version);
    // Stops every task, transfer and queued download the updater runs.
    void CancelDownload();
    // Stores `EvtData` under `EvtName` in table "mainapp" when the key reads
    // as empty text (each launch records the first outcome of each kind).
    static void SaveEventName(const std::string& EvtName, const std::string& EvtData);

    // --- whole-app install and removal (AppUpdateAndDownloaderInstall.cpp) ---
    void DownloadSonApp(const std::string& sonAppName, std::int32_t version);
    void DeleteApp(const std::string& app);
    bool IsAppIsInstalled(const std::string& app);
    void DownloadAFile(const std::string& app, const std::string& fileUrl, const std::string& localUrl,
                       std::function<void(float)> onProgress, std::function<void()> onComplete,
                       std::function<void()> onFail, bool isZip);
    engine::Task DownloadZip(std::string fileUrl, std::string localUrl, std::int32_t step, std::int32_t total);
    engine::Task UnZip(std::string localfile, std::string dataPath);
    engine::Task CheckZipFileMeta(std::string zipUrl);
    engine::Task _DownLoad(std::string fileUrl, std::string localUrl, std::function<void(float)> loadProgress,
                           std::function<void()> loadComplete, std::function<void()> loadFail, bool isZip,
                           bool autoMoveFile);

    // --- pre-cache entry points (AppUpdateAndDownloaderInstall.cpp) --------------
    // The two lists are script tables (names; versions as texts or numbers).
    void BGDDownloadSonApp(const engine::ValueList& subAppListName, const engine::ValueList& subAppListVersion,
                           std::int32_t downloadFileType, const std::string& fileExPathAB,
                           const std::string& fileExPathRaw);
    void BGDCancelDownload();

    // The event map's "sub_app_id": "mainapp", or "subapp" followed by the
    // name's sixth character (what is there for shorter names).
    static std::string SubAppId(std::string_view app);

protected:
    void Awake() override;
    void OnDestroy() override;

private:
    engine::Task OnExtractResource();
    engine::Task OnUpdateResource(std::string app);
    // The server check with this updater's rules.
    engine::Task CheckURL();
    // Hands the differing files to the single-file queue; when all arrived
    // (each with its listed digest) they are moved into place and the
    // server's list is saved.
    void StartGroupDownload(const std::string& app, const std::vector<FileListEntry>& queued,
                            const std::string& listText, const std::map<std::string, std::string>& eventMap);
    // The whole-app install (AppUpdateAndDownloaderInstall.cpp).
    engine::Task DownloadNextAppZip();
    // Gives the background downloader the built-in servers, creating it
    // when needed (AppUpdateAndDownloaderInstall.cpp).
    void ShareServersWithBackground(const std::vector<ConfigUrls>& servers);

    // The description DownloadZip checked the install's archive against,
    // which UnZip checks it against again. Apart from _zipMeta, which a
    // DownloadAFile running beside the install also fills.
    std::string _installZipMeta;
};
