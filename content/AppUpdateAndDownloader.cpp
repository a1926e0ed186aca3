#include "content/AppUpdateAndDownloader.h"

void AppUpdateAndDownloader::Awake() {}
void AppUpdateAndDownloader::OnDestroy() {}
void AppUpdateAndDownloader::InitGame() {}
void AppUpdateAndDownloader::InitSubApp() {}
engine::Task AppUpdateAndDownloader::CopyFile(std::string, std::string) { co_return; }
void AppUpdateAndDownloader::UpdateGame(const std::string&, std::int32_t) {}
void AppUpdateAndDownloader::CancelDownload() {}
void AppUpdateAndDownloader::SaveEventName(const std::string&, const std::string&) {}
std::string AppUpdateAndDownloader::SubAppId(std::string_view) { return {}; }
engine::Task AppUpdateAndDownloader::OnExtractResource() { co_return; }
engine::Task AppUpdateAndDownloader::OnUpdateResource(std::string) { co_return; }
engine::Task AppUpdateAndDownloader::CheckURL() { co_return; }
