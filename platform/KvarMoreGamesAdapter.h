/*
 * Calls the more-games part of the SDK by Java method name and returns the bridge's result. Call
 * is the general route; GetIconsPath uses it for one text and passes the answer through
 * SplitIconList, so a bridge failure comes back as a failed result while a missing list is a
 * success without a value.
 */
#pragma once
// The more-games area of the SDK ("com.common.android.moregame.MoreGames").

#include <optional>
#include <string>
#include <vector>

#include "platform/AndroidHelper.h"

class KvarMoreGamesAdapter {
public:
    static KvarMoreGamesAdapter& getInstance();

    static constexpr const char* kSetGameObjName = "setGameObjName";
    static constexpr const char* kGetIconsPathForVxea3D = "getIconsPathForVxea3D";
    static constexpr const char* kGetButtonImagePath = "getButtonImagePath";
    static constexpr const char* kGetDefaultAppIconPath = "getDefaultAppIconPath";
    static constexpr const char* kGetFirstAppIconPath = "getFirstAppIconPath";
    static constexpr const char* kGetSmallButtonImagePath = "getSmallButtonImagePath";
    // MoreGameManagerScript::refresh sends this one.
    static constexpr const char* kInit = "init";
    static constexpr const char* kShow = "show";
    static constexpr const char* kClickedMoreGameButton = "clickedMoreGameButton";
    static constexpr const char* kMoreGameIconChanged = "moreGameIconChanged";

    template <typename R = void, typename... A>
    engine::JavaResult<R> Call(const char* method, A&&... args) {
        return platform_detail::CallOn<R>(AndroidHelper::getMoregamesManagerAndroidObject(), method,
                                          std::forward<A>(args)...);
    }
    // The icon answer split at ","; empty pieces dropped; no list for a
    // null or empty answer.
    engine::JavaResult<std::optional<std::vector<std::string>>> GetIconsPath();

    // Static and free of Java calls, so it can be run on any text. An answer of just commas gives
    // an empty list, not a missing one.
    static std::optional<std::vector<std::string>> SplitIconList(const engine::JavaString& answer);

private:
    KvarMoreGamesAdapter() = default;
};
