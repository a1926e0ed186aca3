// Placeholders for the whole-app install, removal, single-file download and
// pre-cache entry points, so that the updater links before they exist.
// AppUpdateAndDownloaderInstall.cpp replaces this file (delete it then).

#include "content/AppUpdateAndDownloader.h"

// The request ends here silently: neither OnComplete nor OnFail is called, so a script waiting for
// one of them gets no answer.
void AppUpdateAndDownloader::DownloadSonApp(const std::string&, std::int32_t) {}
void AppUpdateAndDownloader::DeleteApp(const std::string&) {}
// Each app is reported as not installed, whatever is on disk.
bool AppUpdateAndDownloader::IsAppIsInstalled(const std::string&) { return false; }
void AppUpdateAndDownloader::DownloadAFile(const std::string&, const std::string&, const std::string&,
                                           std::function<void(float)>, std::function<void()>,
                                           std::function<void()>, bool) {}
// The co_return is what makes an otherwise empty body a coroutine. Without it the function would
// end without returning its Task; with it an awaiting caller simply continues.
engine::Task AppUpdateAndDownloader::DownloadZip(std::string, std::string, std::int32_t, std::int32_t) { co_return; }
engine::Task AppUpdateAndDownloader::UnZip(std::string, std::string) { co_return; }
engine::Task AppUpdateAndDownloader::CheckZipFileMeta(std::string) { co_return; }
// Neither the completion nor the failure callback is called, so a caller can rely only on the task
// ending.
engine::Task AppUpdateAndDownloader::_DownLoad(std::string, std::string, std::function<void(float)>,
                                               std::function<void()>, std::function<void()>, bool, bool) {
    co_return;
}
void AppUpdateAndDownloader::BGDDownloadSonApp(const engine::ValueList&, const engine::ValueList&, std::int32_t,
                                               const std::string&, const std::string&) {}
void AppUpdateAndDownloader::BGDCancelDownload() {}
engine::Task AppUpdateAndDownloader::DownloadNextAppZip() { co_return; }
void AppUpdateAndDownloader::ShareServersWithBackground(const std::vector<ConfigUrls>&) {}

// ArchiveFetch.cpp defines this same session member with a real body, so linking both files gives
// a duplicate definition.
engine::Task ContentServerSession::CheckZipFileMeta(std::string) { co_return; }
engine::Task ContentServerSession::_DownLoad(std::string, std::string, std::function<void(float)>,
                                             std::function<void()>, std::function<void()>, bool, bool) {
    co_return;
}
