/*
 * Exposes the more-games calls as plain methods that do nothing, or give an empty answer, when
 * OnDevice() is false. On the device they go through the shared KvarMoreGamesAdapter, and Answer
 * or Text takes the bridge's result. Send serves the calls without an answer and AskText those
 * that return text; the icon list has its own path because it comes back as a list.
 */
#include "platform/MoreGameManagerScript.h"

#include "platform/KvarMoreGamesAdapter.h"
#include "platform/SdkAnswer.h"

using platform_detail::Answer;
using platform_detail::OnDevice;
using platform_detail::Text;

namespace {
KvarMoreGamesAdapter& Adapter() { return KvarMoreGamesAdapter::getInstance(); }

// The first argument is the name of the public method, passed along with the result; the second is
// the Java name.
template <typename... A>
void Send(const char* where, const char* method, A&&... args) {
    if (!OnDevice()) return;
    Answer(Adapter().Call(method, std::forward<A>(args)...), where);
}

std::string AskText(const char* where, const char* method) {
    if (!OnDevice()) return {};
    return Text(Adapter().Call<engine::JavaString>(method), where);
}
}  // namespace

void MoreGameManagerScript::setGameObjectNameForMGM(const std::string& gameObjectName) {
    Send("MoreGameManagerScript.setGameObjectNameForMGM", KvarMoreGamesAdapter::kSetGameObjName, gameObjectName);
}
std::optional<std::vector<std::string>> MoreGameManagerScript::getIconsPath() {
    // Checked here since this call goes past Send and AskText, which make the same check for the
    // other methods.
    if (!OnDevice()) return std::nullopt;
    return Answer(Adapter().GetIconsPath(), std::optional<std::vector<std::string>>(),
                  "MoreGameManagerScript.getIconsPath");
}
std::string MoreGameManagerScript::getButtonImagePath() {
    return AskText("MoreGameManagerScript.getButtonImagePath", KvarMoreGamesAdapter::kGetButtonImagePath);
}
std::string MoreGameManagerScript::getDefaultAppIconPath() {
    return AskText("MoreGameManagerScript.getDefaultAppIconPath", KvarMoreGamesAdapter::kGetDefaultAppIconPath);
}
std::string MoreGameManagerScript::getFirstAppIconPath() {
    return AskText("MoreGameManagerScript.getFirstAppIconPath", KvarMoreGamesAdapter::kGetFirstAppIconPath);
}
std::string MoreGameManagerScript::getSmallButtonImagePath() {
    return AskText("MoreGameManagerScript.getSmallButtonImagePath", KvarMoreGamesAdapter::kGetSmallButtonImagePath);
}
// Sends init; the adapter has no constant for a separate refresh.
void MoreGameManagerScript::refresh() { Send("MoreGameManagerScript.refresh", KvarMoreGamesAdapter::kInit); }
void MoreGameManagerScript::show(int animation) {
    // The explicit int32_t fixes the argument type that the template deduces.
    Send("MoreGameManagerScript.show", KvarMoreGamesAdapter::kShow, std::int32_t(animation));
}
void MoreGameManagerScript::clickedMoreGameButton(int index) {
    Send("MoreGameManagerScript.clickedMoreGameButton", KvarMoreGamesAdapter::kClickedMoreGameButton,
         std::int32_t(index));
}
void MoreGameManagerScript::moreGameIconChanged(int index) {
    Send("MoreGameManagerScript.moreGameIconChanged", KvarMoreGamesAdapter::kMoreGameIconChanged, std::int32_t(index));
}
