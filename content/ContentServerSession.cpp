#include "content/ContentServerSession.h"

void ContentServerSession::SetConfigUrl(const std::vector<ConfigUrls>& servers) {
    _currRemote.urls = servers;
    _currRemote.test_urls = servers;
    _currUrls = servers.empty() ? ConfigUrls{} : servers.front();
}

std::vector<ConfigUrls> ContentServerSession::BuiltInServers() { return {}; }
void ContentServerSession::SetBuiltInServers(std::vector<ConfigUrls>) {}
void ContentServerSession::ClearBuiltInServers() {}
std::string ContentServerSession::ResRoot(std::int32_t) { return {}; }
engine::Task ContentServerSession::CheckURL(CheckRules) { co_return; }
void ContentServerSession::ToastServer(const ConfigUrls&) {}
void ContentServerSession::ReleaseTransfers() {}
