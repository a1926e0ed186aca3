/*
 * Builds the shared analytics adapter on first use and sends events whose data is a map, turning
 * it into a Java map first.
 */
#include "platform/KvarAnalyticsAdapter.h"

KvarAnalyticsAdapter& KvarAnalyticsAdapter::getInstance() {
    static KvarAnalyticsAdapter instance;
    return instance;
}

engine::JavaStatus KvarAnalyticsAdapter::SendEventByMap(const std::string& eventName,
                                                        const std::optional<TextMap>& data) {
    if (!data) return engine::JavaStatus::Failure("sendEventByMap needs a map");
    auto object = AndroidHelper::getAnalyticsManagerAndroidObject();
    if (!object.Ok()) return engine::JavaStatus::FailureOf(object);
    // The map is converted after the object is known to exist, so an earlier failure skips
    // building it.
    auto map = AndroidHelper::javaMapFromDic(*data);
    if (!map.Ok()) return engine::JavaStatus::FailureOf(map);
    return object.Get().Call(kSendEventByMap, eventName, map.Get());
}
