#pragma once
// Installs sub-apps ahead of need. Scripts (through the updater) give it an
// ordered list of sub-apps with versions and the kinds of content to fetch;
// it walks the list, skips sub-apps already installed, and installs the
// others one after another from their per-kind archives: the script archive
// into the persistent data folder, the asset and raw archives into the
// folders the request names. It has its own server lists and current server
// (its ContentServerSession), so it runs beside a foreground update check.
// The foreground installer cancels it, or attaches to its listeners when it
// is already fetching the sub-app asked for.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "content/AppUpdateAndDownloader.h"
#include "content/ContentServerSession.h"
#include "engine/scene/SingletonComponent.h"
#include "engine/signal/Slot.h"
#include "engine/task/Task.h"

class AppBackgroundDownload : public engine::SingletonComponent<AppBackgroundDownload> {
public:
    static constexpr const char* ClassName = "AppBackgroundDownload";
    static constexpr std::string_view MAINAPP = ContentServerSession::MAINAPP;

    using SubAppConfig = AppUpdateAndDownloader::SubAppConfig;
    using DownloadFileEnum = AppUpdateAndDownloader::DownloadFileEnum;

    // --- fields -----------------------------------------------------------
    // (m_instance: the singleton rule's, in the base.)
    // WebURL, _currRemote, _currUrls, _currentSonApp, _currentVersion,
    // _request, _customReq, _totalSize, _zipMeta.
    ContentServerSession _session;
    // Overall progress of the current sub-app; a sub-app installed; the
    // pre-cache stopped on a failure (with the sub-app's name). Set by the
    // foreground installer's hand-over.
    engine::Slot<void(float)> OnBGDProgress;
    engine::Slot<void(std::string)> OnBGDComplete;
    engine::Slot<void(std::string)> OnBGDFail;
    // The running pre-cache task.
    engine::TaskHandle _BGDdownloadCoroutine;
    // The list being worked through; none when idle.
    std::optional<std::vector<SubAppConfig>> _BGDsubAppList;
    // Index of the entry being fetched; -1 when idle.
    std::int32_t _BGDNowDownloadIndex = -1;
    // DownloadFileEnum bits.
    std::int32_t _BGDdownloadFileType = 0;
    // Folder prefixes (relative to the persistent data folder, ending in
    // "/") of the asset and raw archives; empty when idle.
    std::string _BGDfileExPathAB;
    std::string _BGDfileExPathRaw;

    static bool IsInited() { return HasInstance(); }

    // `argconfig` becomes both server lists; the current server its first record.
    void SetConfigUrl(const std::vector<ConfigUrls>& argconfig);
    // The current entry's name while a list is worked through; "" otherwise.
    std::string getNowDownloadingApp() const;
    const std::optional<std::vector<SubAppConfig>>& getDownloadSubappList() const { return _BGDsubAppList; }

    // Cancels whatever runs, then works through `subAppList` from its first
    // entry that is not installed ("nothing to download" when none).
    void BGDDownloadSonApp(std::vector<SubAppConfig> subAppList, std::int32_t downloadFileType,
                           std::string fileExPathAB, std::string fileExPathRaw);
    // Stops the task (with the tasks nested in it) and the transfers, and
    // becomes idle. The listeners stay.
    void BGDCancelDownload();
    // Stops a task and every task nested in it.
    void StopCoroutineTemp(engine::TaskHandle& ie);

    // "{app}.txt" exists, and for each kind asked for of the asset and raw
    // archives, the folder of its prefix followed by the app.
    static bool BGDCheckSubAppInstalled(const std::string& app, std::int32_t downloadFileType,
                                        const std::string& fileExPathAB, const std::string& fileExPathRaw);

    // "mainapp", or "subapp" followed by the name's fifth and sixth
    // characters read as a number ("demo07" gives "subapp7").
    static std::string SubAppId(std::string_view app);

protected:
    void OnDestroy() override;

private:
    // The pre-cache of the entry at _BGDNowDownloadIndex.
    engine::Task BGDDownloadNextAppZip();
    engine::Task BGDDownloadZip(std::string fileUrl, std::string localUrl, std::int32_t step, std::int32_t total);
    engine::Task BGDCheckURL(std::string app, std::int32_t argversion);
    // After an install: the next entry of the list that is not installed.
    void CheckStartNewDownload();
    // First index from `from` on whose entry is not installed; -1 when none.
    std::int32_t FirstNotInstalled(std::size_t from, std::int32_t kinds, const std::string& ab,
                                   const std::string& raw) const;

    // The event map of the sub-app being fetched ("download_start"'s), which
    // a failed archive download reports with "download_fail".
    std::map<std::string, std::string> _downloadEvent;
    // Raised by every cancel: a task that sees another value after calling a
    // listener knows it was cancelled (or replaced) meanwhile.
    std::uint64_t _generation = 0;
};
