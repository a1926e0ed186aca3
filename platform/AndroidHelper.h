#pragma once
// Finds and keeps the SDK's Java objects, one per area, and turns text maps
// into java.util.HashMap objects. An area's object is looked up on first use
// and kept for the rest of the process; while the lookup fails it is tried
// again at the next call. The current activity is looked up at every call.

#include <map>
#include <string>

#include "engine/platform/sdk/JavaValue.h"

// The text-to-text map the SDK calls take (adverts with info, analytics
// events with data).
using TextMap = std::map<std::string, std::string>;

class AndroidHelper {
public:
    static constexpr const char* kInternalClass = "com.common.android.InternalInterfaceManager";
    static constexpr const char* kAdsClass = "com.common.android.ads.AdsManager";
    static constexpr const char* kAnalyticsClass = "com.common.android.analyticscenter.AnalyticsManager";
    static constexpr const char* kPermissionClass = "com.common.android.permission.PermissionHelper";
    static constexpr const char* kMoreGamesClass = "com.common.android.moregame.MoreGames";
    // Not kept: asked anew at each use.
    static constexpr const char* kReadyClass = "com.common.android.utils.TolbSDK";
    static constexpr const char* kInstanceField = "instance";
    static constexpr const char* kHashMapClass = "java.util.HashMap";
    static constexpr const char* kStringClass = "java.lang.String";
    static constexpr const char* kPutMethod = "put";
    static constexpr const char* kPutSignature = "(Ljava/lang/Object;Ljava/lang/Object;)Ljava/lang/Object;";

    static engine::JavaResult<engine::JavaObject> getObj();
    static engine::JavaResult<engine::JavaObject> getInternalAndroidObject();
    static engine::JavaResult<engine::JavaObject> getAdsManagerAndroidObject();
    static engine::JavaResult<engine::JavaObject> getAnalyticsManagerAndroidObject();
    static engine::JavaResult<engine::JavaObject> getPermissionManagerAndroidObject();
    static engine::JavaResult<engine::JavaObject> getMoregamesManagerAndroidObject();
    // "instance" of the ready-notification class, not kept.
    static engine::JavaResult<engine::JavaObject> getReadyNotifierObject();

    // A new java.util.HashMap with one "put" per entry, in the map's order.
    static engine::JavaResult<engine::JavaObject> javaMapFromDic(const TextMap& dic);

    // Forgets the kept objects (the process-state reset calls it).
    static void Reset();
};

namespace platform_detail {
// Calls `method` on an area object, passing a lookup failure on.
template <typename R, typename... A>
engine::JavaResult<R> CallOn(const engine::JavaResult<engine::JavaObject>& object, const char* method, A&&... args) {
    if (!object.Ok()) return engine::JavaResult<R>::FailureOf(object);
    return object.Get().template Call<R>(method, std::forward<A>(args)...);
}
}  // namespace platform_detail
