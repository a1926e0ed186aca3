#pragma once
// What an updater component holds about "its" content server and the
// transfer in flight: the server lists, the server that last answered, the
// app and version being worked on, the plain request and the streaming
// download. The foreground updater and the background downloader each hold
// one, so both can run at once without sharing a field.
//
// The server check lives here too; the two components differ only in the
// version they probe, the file they probe and what happens when no server
// answers, which the caller passes in.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "content/ConfigUrls.h"
#include "content/RemoteConfig.h"
#include "content/SingleStreamingWebRequest.h"
#include "engine/net/WebRequest.h"
#include "engine/task/Task.h"

class ContentServerSession {
public:
    static constexpr std::string_view MAINAPP = "mainapp";
    // Seconds one probe may take, and the pause after a failed one.
    static constexpr int kProbeTimeoutSeconds = 5;
    static constexpr float kProbePauseSeconds = 1.0f;
    static constexpr int kProbeAttempts = 3;

    // Reused to build every address.
    std::string WebURL;
    // Current server lists.
    RemoteConfig _currRemote;
    // The server that last answered a probe.
    ConfigUrls _currUrls;
    // App and version of the running operation.
    std::string _currentSonApp;
    std::int32_t _currentVersion = 1;
    // The plain request in flight (probe, list, archive description).
    // Shared: the task awaiting a request holds it too, so that a second
    // operation taking the field (a single-file download beside an install)
    // never destroys the first one's request under it.
    std::shared_ptr<engine::WebRequest> _request;
    // The streaming file download in flight (shared likewise).
    std::shared_ptr<CustomDownloader::SingleStreamingWebRequest> _customReq;
    // Expected size of the archive being downloaded (from its description);
    // 0 when no description was read.
    std::int32_t _totalSize = 0;
    // The last archive description fetched.
    std::string _zipMeta;

    // Both lists become `servers`; the current server is its first record
    // (an empty record when there is none).
    void SetConfigUrl(const std::vector<ConfigUrls>& servers);

    // The built-in servers for this device's region: the "contentServers"
    // setting of the package configuration (see RemoteConfig::BuiltIn),
    // unless SetBuiltInServers replaced it (command line, tests).
    static std::vector<ConfigUrls> BuiltInServers();
    static void SetBuiltInServers(std::vector<ConfigUrls> servers);
    static void ClearBuiltInServers();

    // The version root of `version` for the running platform and mode.
    static std::string ResRoot(std::int32_t version);

    // How one component runs the server check.
    struct CheckRules {
        // The version whose root is probed.
        std::int32_t version = 0;
        // Probe the app's file list instead of its archive description.
        bool probeFileList = false;
        // Called when no server answered; it is expected to stop the task
        // that awaits the check (the check ends right after the call).
        std::function<void()> onNoServer;
    };

    // Takes the native SDK's server list when it offers one (unless the
    // package tests a local server or the device is in mainland China),
    // then probes each server of the mode's list up to 3 times, 5 seconds
    // each with 1 second pauses. The first to answer 200 becomes _currUrls
    // and is announced (ToastServer); Passed() then reads true. When none
    // answers, rules.onNoServer runs.
    engine::Task CheckURL(CheckRules rules);
    // Whether the last check found a server.
    bool Passed() const { return _checkPassed; }

    // Logs (and, in debug mode, toasts) "Download From:" + the server's url.
    static void ToastServer(const ConfigUrls& server);

    // Releases and forgets the streaming download, then aborts, releases
    // and forgets the plain request.
    void ReleaseTransfers();

    // --- file download of a version root (defined in ArchiveFetch.cpp) -----
    // Fetches `{archive}.txt` beside `zipUrl` into _zipMeta.
    engine::Task CheckZipFileMeta(std::string zipUrl);
    // One file of the version root of _currentVersion, streamed to
    // `localUrl` (or `localUrl` + "_" when autoMoveFile, renamed over
    // `localUrl` once whole). With isZip the archive's description is read
    // first: a local file matching it is not fetched again, a fetched one
    // must match it, and an unreadable one fails the download (the target
    // deleted). `description` (when given) gets the description text read.
    engine::Task _DownLoad(std::string fileUrl, std::string localUrl, std::function<void(float)> loadProgress,
                           std::function<void()> loadComplete, std::function<void()> loadFail, bool isZip,
                           bool autoMoveFile, std::string* description = nullptr);

private:
    bool _checkPassed = false;
};
