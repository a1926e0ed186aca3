/*
 * Chooses the content server that later requests use and owns the handles of the transfers in
 * flight. CheckURL may first replace the server lists, then probes the servers in list order and
 * stores the first that answers in _currUrls. Its result is read through Passed() after the task
 * has been awaited.
 */
#include "content/ContentServerSession.h"

#include <optional>

#include "content/ContentAddress.h"
#include "engine/log/Log.h"
#include "platform/InternalSDKManagerScript.h"
#include "shell/AppConst.h"

using LuaFramework::AppConst;

namespace {

// The optional tells "never replaced" from "replaced by an empty list"; an empty override still
// hides the configured servers.
std::optional<std::vector<ConfigUrls>>& BuiltInOverride() {
    static std::optional<std::vector<ConfigUrls>> servers;
    return servers;
}

}  // namespace

void ContentServerSession::SetConfigUrl(const std::vector<ConfigUrls>& servers) {
    // Filling both lists makes the choice independent of debug mode.
    _currRemote.urls = servers;
    _currRemote.test_urls = servers;
    _currUrls = servers.empty() ? ConfigUrls{} : servers.front();
}

std::vector<ConfigUrls> ContentServerSession::BuiltInServers() {
    if (BuiltInOverride()) return *BuiltInOverride();
    InternalSDKManagerScript sdk;
    return RemoteConfig::BuiltIn(AppConst::configText(), sdk.isInCN()).urls;
}

void ContentServerSession::SetBuiltInServers(std::vector<ConfigUrls> servers) { BuiltInOverride() = std::move(servers); }

void ContentServerSession::ClearBuiltInServers() { BuiltInOverride().reset(); }

std::string ContentServerSession::ResRoot(std::int32_t version) { return ContentAddress::GetResRootPath(version); }

void ContentServerSession::ToastServer(const ConfigUrls& server) {
    const std::string text = "Download From:" + server.url;
    if (AppConst::DebugMode) {
        InternalSDKManagerScript sdk;
        sdk.makeToast(text);
    }
    engine::Log::Info(text);
}

// `rules` is taken by value so that it lives in the task's own frame across every wait.
engine::Task ContentServerSession::CheckURL(CheckRules rules) {
    // Cleared first, so a failed check cannot show the success of an earlier one.
    _checkPassed = false;
    const std::string root = ResRoot(rules.version);

    if (!AppConst::config().testLocalUrl) {
        InternalSDKManagerScript sdk;
        if (!sdk.isInCN()) {
            const std::string text = sdk.getMainAppUrls();
            if (!text.empty()) {
                std::string error;
                // Text that does not parse is only logged; _currRemote keeps its previous lists
                // and the probes go on with those.
                if (std::optional<RemoteConfig> remote = RemoteConfig::Parse(text, &error)) {
                    _currRemote = std::move(*remote);
                } else {
                    engine::Log::Error("============RemoteConfig Error==============");
                    engine::Log::Error(text);
                    engine::Log::Error(error);
                    engine::Log::Error("============RemoteConfig Error==============");
                }
            }
        }
    }

    // A copy: the list may be replaced while the probes run.
    const std::vector<ConfigUrls> servers = _currRemote.Servers(AppConst::DebugMode);
    for (const ConfigUrls& server : servers) {
        if (server.url.empty()) continue;
        for (int attempt = 0; attempt < kProbeAttempts; ++attempt) {
            WebURL = ContentAddress::ProbeUrl(server, root, _currentSonApp, rules.probeFileList);
            engine::Log::Info("CheckURL:" + WebURL);
            // Held here too: whatever takes the field meanwhile, this wait
            // keeps its own request.
            const std::shared_ptr<engine::WebRequest> request = engine::WebRequest::Get(WebURL);
            _request = request;
            request->SetTimeout(kProbeTimeoutSeconds);
            request->Send();
            co_await *request;
            // Read before Dispose releases the request.
            const long code = request->ResponseCode();
            request->Dispose();
            // Another operation may have stored its own request during the wait; only this probe's
            // own is cleared.
            if (_request == request) _request.reset();
            if (code == 200) {
                _currUrls = server;
                ToastServer(server);
                _checkPassed = true;
                co_return;
            }
            // The pause also follows the last attempt, so a server that times out each time costs
            // about 3 * (5 + 1) = 18 seconds before the next is tried.
            co_await engine::WaitSeconds(kProbePauseSeconds);
        }
    }
    // _currUrls still holds the server from before the check.
    if (rules.onNoServer) rules.onNoServer();
}

void ContentServerSession::ReleaseTransfers() {
    if (_customReq) {
        _customReq->Dispose();
        _customReq.reset();
    }
    if (_request) {
        _request->Abort();
        _request->Dispose();
        _request.reset();
    }
}
