/*
 * Keeps the Java objects of five SDK areas and builds Java maps for calls that take one. Each area
 * getter goes through Cached, which asks JavaBridge only while that area's slot is empty; the
 * activity and the ready notifier bypass the slots. The slots are process-wide, so a registered
 * reset hook empties them and the next getter call looks the object up again.
 */
#include "platform/AndroidHelper.h"

#include "engine/log/ProcessState.h"
#include "engine/platform/sdk/JavaBridge.h"

namespace {

struct Area {
    const char* className;
    engine::JavaObject object;  // kept once found
};

Area g_internal{AndroidHelper::kInternalClass, {}};
Area g_ads{AndroidHelper::kAdsClass, {}};
Area g_analytics{AndroidHelper::kAnalyticsClass, {}};
Area g_permission{AndroidHelper::kPermissionClass, {}};
Area g_moreGames{AndroidHelper::kMoreGamesClass, {}};

// A failed or empty lookup is not kept, so the next call asks again.
engine::JavaResult<engine::JavaObject> Cached(Area& area) {
    if (area.object) return engine::JavaResult<engine::JavaObject>::Success(area.object);
    auto found = engine::JavaBridge::GetStatic(area.className, AndroidHelper::kInstanceField);
    if (found.Ok()) area.object = found.Get();
    return found;
}

// Nothing reads this constant; it exists for its initializer, which registers the reset hook
// during static initialization, without an explicit setup call.
[[maybe_unused]] const bool kResetRegistered =
    engine::ProcessState::Register(engine::ResetStage::Services, [] { AndroidHelper::Reset(); });

}  // namespace

engine::JavaResult<engine::JavaObject> AndroidHelper::getObj() { return engine::JavaBridge::CurrentActivity(); }

engine::JavaResult<engine::JavaObject> AndroidHelper::getInternalAndroidObject() { return Cached(g_internal); }
engine::JavaResult<engine::JavaObject> AndroidHelper::getAdsManagerAndroidObject() { return Cached(g_ads); }
engine::JavaResult<engine::JavaObject> AndroidHelper::getAnalyticsManagerAndroidObject() {
    return Cached(g_analytics);
}
engine::JavaResult<engine::JavaObject> AndroidHelper::getPermissionManagerAndroidObject() {
    return Cached(g_permission);
}
engine::JavaResult<engine::JavaObject> AndroidHelper::getMoregamesManagerAndroidObject() {
    return Cached(g_moreGames);
}

engine::JavaResult<engine::JavaObject> AndroidHelper::getReadyNotifierObject() {
    return engine::JavaBridge::GetStatic(kReadyClass, kInstanceField);
}

// Keys are unique and sorted, so no put replaces another: {b:2, a:1} gives put(a, 1), then put(b,
// 2). An empty map gives an empty HashMap, not a failure. The first failing step ends the build,
// and its failure is returned instead of a half-filled map.
engine::JavaResult<engine::JavaObject> AndroidHelper::javaMapFromDic(const TextMap& dic) {
    auto map = engine::JavaBridge::NewObject(kHashMapClass);
    if (!map.Ok()) return map;
    for (const auto& [key, value] : dic) {
        // Both wrappers are released at the end of each entry.
        auto javaKey = engine::JavaBridge::NewObject(kStringClass, {engine::JavaValue(key)});
        if (!javaKey.Ok()) return javaKey;
        auto javaValue = engine::JavaBridge::NewObject(kStringClass, {engine::JavaValue(value)});
        if (!javaValue.Ok()) return javaValue;
        // "put" answers the previous value (an Object); it is not wanted.
        const auto put = map.Get().CallDynamic({kPutMethod, kPutSignature}, {javaKey.Get(), javaValue.Get()},
                                               engine::JavaType::Void);
        if (!put.Ok()) return engine::JavaResult<engine::JavaObject>::FailureOf(put);
    }
    return map;
}

// A new Area has to be added to this list too, or its object would survive the reset.
void AndroidHelper::Reset() {
    for (Area* area : {&g_internal, &g_ads, &g_analytics, &g_permission, &g_moreGames}) area->object = {};
}
