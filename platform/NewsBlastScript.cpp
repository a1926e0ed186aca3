/*
 * Starts the news pop-up and passes on a game object name through KvarInternalAdapter, doing
 * nothing when OnDevice() is false; the bridge's results end in Answer and nothing is returned to
 * the caller.
 */
#include "platform/NewsBlastScript.h"

#include "platform/KvarInternalAdapter.h"
#include "platform/SdkAnswer.h"

using platform_detail::Answer;
using platform_detail::OnDevice;

void NewsBlastScript::SetGameObjectNameForNB(const std::string& gameObjectName) {
    if (!OnDevice()) return;
    Answer(KvarInternalAdapter::getInstance().Call(KvarInternalAdapter::kSetGameObjectName, gameObjectName),
           "NewsBlastScript.SetGameObjectNameForNB");
}
void NewsBlastScript::StartNews(bool /*isDebugMode*/) {
    if (!OnDevice()) return;
    Answer(KvarInternalAdapter::getInstance().Call(KvarInternalAdapter::kDoNewsBlast), "NewsBlastScript.StartNews");
}
