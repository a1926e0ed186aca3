// The native callbacks the SDK sends to the hub's object, by method name.

#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <utility>
#include <vector>

#include "engine/log/Log.h"
#include "platform/PluginManager.h"
#include "platform/PluginRecords.h"

namespace {

constexpr std::string_view kLog = "PluginManager>>";

void LogInfo(std::string_view text) { engine::Log::Info(std::string(kLog) + std::string(text)); }

// Every "//" replaced by "/", left to right, as the SDK's paths need.
std::string SingleSlashes(const std::string& path) {
    std::string result;
    result.reserve(path.size());
    for (std::size_t i = 0; i < path.size(); ++i) {
        result += path[i];
        // Skips the second slash of a pair, and the character after it starts afresh. "a//b"
        // becomes "a/b", but "a///b" becomes "a//b", because the result is not scanned again.
        if (path[i] == '/' && i + 1 < path.size() && path[i + 1] == '/') ++i;
    }
    return result;
}

// Returns null whenever no picture can be made, and the caller hands that null on to its listener.
std::shared_ptr<engine::Texture2D> DecodePicture(const std::string& path) {
    // Only a file can hold a picture; a pipe or a device could block the
    // main thread or never end.
    std::error_code error;
    // The overload with an error code reports a missing or unreachable path as false instead of
    // throwing.
    if (!std::filesystem::is_regular_file(path, error)) {
        engine::Log::Error(std::string(kLog) + "OnPickImageFinished: cannot read \"" + path + "\"");
        return nullptr;
    }
    std::ifstream file(path, std::ios::binary);
    // A regular file may still refuse to open, for instance for lack of read permission.
    if (!file) {
        engine::Log::Error(std::string(kLog) + "OnPickImageFinished: cannot read \"" + path + "\"");
        return nullptr;
    }
    // The extra parentheses around the first iterator are needed: without them the line would
    // declare a function instead of a vector.
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (file.bad()) {
        engine::Log::Error(std::string(kLog) + "OnPickImageFinished: cannot read \"" + path + "\"");
        return nullptr;
    }
    // The picture gives the texture its size.
    auto texture = std::make_shared<engine::Texture2D>(2, 2, engine::TextureFormat::ARGB32, false);
    // Bytes that do not decode give null as well, without a log line from here.
    if (!texture->LoadImage(bytes)) return nullptr;
    return texture;
}

}  // namespace

// Binds each message name to its handler; Awake calls it before anything else.
void PluginManager::RegisterCallbacks() {
    using Handler = void (*)(PluginManager&, const std::string&);
    // Plain functions rather than member pointers: half of the handlers live
    // in the AdPresenter base.
#define CRAYON_HUB_CALLBACK(name) {#name, [](PluginManager& hub, const std::string& text) { hub.name(text); }}
    // The macro makes the message name from the method's own name, so renaming a handler also
    // changes the message it answers to. The lambdas capture nothing and therefore convert to
    // plain function pointers, and the static table is built once. A new callback needs its entry
    // here, or its message reaches no handler.
    static const std::pair<const char*, Handler> kCallbacks[] = {
        CRAYON_HUB_CALLBACK(NBViewDidShow),
        CRAYON_HUB_CALLBACK(NBViewDidNotShow),
        CRAYON_HUB_CALLBACK(NBViewDidClickCancel),
        CRAYON_HUB_CALLBACK(viewDidClickOK),
        CRAYON_HUB_CALLBACK(willShowStoreProductViewController),
        CRAYON_HUB_CALLBACK(dismissedStoreProductViewController),
        CRAYON_HUB_CALLBACK(MicrophoneStatusInfo),
        CRAYON_HUB_CALLBACK(OnNetworkIsReady),
        CRAYON_HUB_CALLBACK(OnUserDataIsReady),
        CRAYON_HUB_CALLBACK(OnRestoreUserDataSuccessfully),
        CRAYON_HUB_CALLBACK(OnRestoreUserDataFailed),
        CRAYON_HUB_CALLBACK(OnAdsLoaded),
        CRAYON_HUB_CALLBACK(OnAdsFailed),
        CRAYON_HUB_CALLBACK(OnAdsWillCollapse),
        CRAYON_HUB_CALLBACK(OnAdsCollapsed),
        CRAYON_HUB_CALLBACK(OnAdsExpanded),
        CRAYON_HUB_CALLBACK(OnAdsClicked),
        CRAYON_HUB_CALLBACK(OnRewarded),
        CRAYON_HUB_CALLBACK(OnShareSuccessed),
        CRAYON_HUB_CALLBACK(OnShareFailed),
        CRAYON_HUB_CALLBACK(OnSaveImageSuccessed),
        CRAYON_HUB_CALLBACK(OnSaveImageFailed),
        CRAYON_HUB_CALLBACK(OnPickImageFinished),
        CRAYON_HUB_CALLBACK(onPermissionGranted),
        CRAYON_HUB_CALLBACK(onPermissionDenied),
        CRAYON_HUB_CALLBACK(OnNeedUpgradeVersion),
    };
#undef CRAYON_HUB_CALLBACK
    for (const auto& [method, handler] : kCallbacks) {
        // Name and handler are copied into the lambda because the loop variables are gone when a
        // message arrives. The name points to a string literal, so the copied pointer stays valid.
        OnMessage(method, [this, method = method, handler = handler](const engine::Value& arg) {
            // The SDK sends one text; anything else reads as "". A throw from a
            // callback field stays here, logged with the method's name.
            try {
                handler(*this, arg.AsText());
            } catch (const std::exception& e) {
                engine::Log::Error(std::string(kLog) + method + ": " + e.what());
            } catch (...) {
                engine::Log::Error(std::string(kLog) + method + ": unknown exception");
            }
        });
    }
}

// --- news pop-up and rating page --------------------------------------------

void PluginManager::NBViewDidShow(const std::string&) { m_newsblastIsShow = true; }
void PluginManager::NBViewDidNotShow(const std::string&) { m_newsblastIsShow = false; }
void PluginManager::NBViewDidClickCancel(const std::string&) { m_newsblastIsShow = false; }
// Despite its general name this belongs to the news pop-up: pressing OK closes it, just as
// cancelling does.
void PluginManager::viewDidClickOK(const std::string&) { m_newsblastIsShow = false; }
// The rating flag stays true from this message until the dismissed message below.
void PluginManager::willShowStoreProductViewController(const std::string&) { m_isShowRate = true; }
void PluginManager::dismissedStoreProductViewController(const std::string&) { m_isShowRate = false; }

// --- microphone ----------------------------------------------------------------

void PluginManager::MicrophoneStatusInfo(const std::string& text) {
    LogInfo("MicrophoneStatusInfo: " + text);
    std::string error;
    // On malformed text the result is empty and the reason is in error; no listener is called
    // then.
    const auto info = MicrophoneStatus::FromJson(text, error);
    if (!info) {
        engine::Log::Error(std::string(kLog) + "MicrophoneStatusInfo: " + error);
        return;
    }
    LogInfo("info.volume: " + std::to_string(info->volume));
    // A report without a state carries no outcome, so it ends here with only its volume logged.
    if (info->state.empty()) return;
    LogInfo("info.state: " + info->state);
    // "OK" passes on the current volume and "BLOWED" reports success; neither stops the check
    // here. Every other non-empty state is a failure, and the comparison is case-sensitive, so
    // "ok" would fail too.
    if (info->state == "OK") {
        OnBlowing(info->volume);
    } else if (info->state == "BLOWED") {
        OnBlowSuccessfully();
    } else {
        LogInfo("info.error: " + info->error);
        // Stopped before the listener runs, so a listener that starts a new check from inside does
        // not have it stopped right afterwards.
        StopCheckingMicrophone();
        OnBlowFailed(info->error);
    }
}

// --- network, user data ---------------------------------------------------------

void PluginManager::OnNetworkIsReady(const std::string& text) {
    // With nobody waiting the answer is dropped; a listener added later does not get it.
    if (!_OnNetworkSuccess) return;
    // Cleared first: the listener may wait again from inside.
    auto listener = std::move(_OnNetworkSuccess);
    // Leaves the field empty whatever the move left in it, which keeps the listener one-shot.
    _OnNetworkSuccess.Clear();
    listener(text);
}

void PluginManager::OnUserDataIsReady(const std::string& text) {
    if (!_OnUserSuccess) return;
    // Taken out before the call for the same reason as in OnNetworkIsReady: a listener added from
    // inside must not be wiped.
    auto listener = std::move(_OnUserSuccess);
    _OnUserSuccess.Clear();
    listener(text);
}

// Unlike the two ready listeners above, the restore fields stay set and serve later messages too.
void PluginManager::OnRestoreUserDataSuccessfully(const std::string& text) { OnRestoreUserSuccess(text); }
void PluginManager::OnRestoreUserDataFailed(const std::string& text) { OnRestoreUserFail(text); }

// --- share and save -----------------------------------------------------------------

void PluginManager::OnShareSuccessed(const std::string&) { OnShareDidSuccessed.Raise(); }
void PluginManager::OnShareFailed(const std::string&) { OnShareDidFailed.Raise(); }
void PluginManager::OnSaveImageSuccessed(const std::string&) { OnImageSaveSuccessed.Raise(); }
void PluginManager::OnSaveImageFailed(const std::string&) { OnImageSaveFailed.Raise(); }

// --- picked image -------------------------------------------------------------------

void PluginManager::OnPickImageFinished(const std::string& text) {
    // Empty text means there is no picture: the texture listener gets null and the path listener
    // is not called.
    if (text.empty()) {
        OnPickTextureFromAlbum(nullptr);
        return;
    }
    std::string error;
    const auto picked = PickImageFinished::FromJson(text, error);
    if (!picked) {
        engine::Log::Error(std::string(kLog) + "OnPickImageFinished: " + error);
        return;
    }
    const std::string path = SingleSlashes(picked->path);
    // The path listener may destroy the hub. This reference is tested before the next field is
    // touched, so no member of a dead object is read.
    const engine::Ref<PluginManager> self(this);
    OnPickImageFromAlbum(path);
    // The file is read and decoded only if somebody wants the texture. The field is checked after
    // the path listener has run, so one set from inside it is served as well.
    if (self && OnPickTextureFromAlbum) OnPickTextureFromAlbum(DecodePicture(path));
}

// --- permissions and version check ----------------------------------------------------

void PluginManager::onPermissionGranted(const std::string& text) { OnPermissionAction(true, text); }
// Both answers share one field and differ in the flag; the text is passed on unchanged.
void PluginManager::onPermissionDenied(const std::string& text) { OnPermissionAction(false, text); }

// Only the exact text "true" counts as a needed upgrade; "True", "1" and "" all give false.
void PluginManager::OnNeedUpgradeVersion(const std::string& text) { OnUpgradeAction(text == "true"); }
