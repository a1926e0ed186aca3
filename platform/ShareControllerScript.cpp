/*
 * Sends the share variants through one helper to a single bridge call, and saves images through a
 * separate adapter call. The name given to SetGameObjectNameForShare serves two ends: it is
 * registered with the SDK, and SaveImage uses the stored copy to find the scene object it
 * notifies. Off the device only the storing of the name has an effect.
 */
#include "platform/ShareControllerScript.h"

#include "engine/core/SceneObject.h"
#include "engine/scene/SceneManager.h"
#include "platform/KvarInternalAdapter.h"
#include "platform/SdkAnswer.h"

using platform_detail::Answer;
using platform_detail::OnDevice;

namespace {
// The target is not passed on: the ShareTo methods differ only in the subject and in `where`, the
// name under which a failure is logged.
void Share(const char* where, const std::string& subject, const std::string& message, const std::string& imagePath) {
    if (!OnDevice()) return;
    Answer(KvarInternalAdapter::getInstance().Call(KvarInternalAdapter::kSendEmailAndFilePic, subject, message,
                                                   imagePath),
           where);
}
}  // namespace

void ShareControllerScript::SetGameObjectNameForShare(const std::string& gameObjectName) {
    _gameObjectName = gameObjectName;
    if (!OnDevice()) return;
    // This is the same bridge call that RateToolScript::SetGameObjectNameForRT makes, only logged
    // under another name.
    Answer(KvarInternalAdapter::getInstance().Call(KvarInternalAdapter::kSetGameObjectName, gameObjectName),
           "ShareControllerScript.SetGameObjectNameForShare");
}
void ShareControllerScript::ShareToAll(const std::string& message, const std::string& imagePath) {
    Share("ShareControllerScript.ShareToAll", "", message, imagePath);
}
void ShareControllerScript::ShareToEmail(const std::string& subject, const std::string& message,
                                         const std::string& imagePath) {
    Share("ShareControllerScript.ShareToEmail", subject, message, imagePath);
}
void ShareControllerScript::ShareToFacebook(const std::string& message, const std::string& imagePath) {
    Share("ShareControllerScript.ShareToFacebook", "", message, imagePath);
}
void ShareControllerScript::ShareToTwitter(const std::string& message, const std::string& imagePath) {
    Share("ShareControllerScript.ShareToTwitter", "", message, imagePath);
}

std::optional<std::string> ShareControllerScript::SaveImage(const std::string& path,
                                                            const std::vector<std::uint8_t>& imageBytes,
                                                            int /*length*/) {
    if (!OnDevice()) return std::nullopt;
    auto saved = KvarInternalAdapter::getInstance().SaveImageToAlbum(imageBytes, path);
    // The receiver is looked up by name at each save, so no pointer to a scene object is held
    // between calls. With no name set, or no object found under it, the message is left out and
    // the caller still gets the result.
    if (!_gameObjectName.empty()) {
        if (engine::SceneObject* receiver = engine::FindSceneObject(_gameObjectName)) {
            if (saved) receiver->SendMessage("OnSaveImageSuccessed", engine::Value("saved successfully"));
            else receiver->SendMessage("OnSaveImageFailed", engine::Value("saved failed"));
        }
    }
    return saved;
}
