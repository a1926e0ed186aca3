/*
 * Sends the object name and the runtime-permission requests to the SDK's permission object, which
 * is looked up again for each call; the bridge's status goes back unchanged.
 */
#include "platform/KvarPermissionAdapter.h"

KvarPermissionAdapter& KvarPermissionAdapter::getInstance() {
    static KvarPermissionAdapter instance;
    return instance;
}

engine::JavaStatus KvarPermissionAdapter::SetGameObjectName(const std::string& name) {
    return platform_detail::CallOn<void>(AndroidHelper::getPermissionManagerAndroidObject(), kSetGameObjectName, name);
}

// Both parameters are integers, so a caller that swaps them can still compile.
engine::JavaStatus KvarPermissionAdapter::RequestRuntimePermissions(std::int32_t requestCode,
                                                                    std::int64_t permissionBits) {
    return platform_detail::CallOn<void>(AndroidHelper::getPermissionManagerAndroidObject(),
                                         kRequestRuntimePermissionsForVexa3D, requestCode, permissionBits);
}
