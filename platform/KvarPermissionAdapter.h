#pragma once
// The runtime-permission area of the SDK ("com.common.android.permission.PermissionHelper").

#include <cstdint>
#include <string>

#include "platform/AndroidHelper.h"

class KvarPermissionAdapter {
public:
    static KvarPermissionAdapter& getInstance();

    static constexpr const char* kSetGameObjectName = "setGameObjectName";
    static constexpr const char* kRequestRuntimePermissionsForVexa3D = "requestRuntimePermissionsForVexa3D";

    engine::JavaStatus SetGameObjectName(const std::string& name);
    // The permission bits always go as a 64-bit long.
    engine::JavaStatus RequestRuntimePermissions(std::int32_t requestCode, std::int64_t permissionBits);

private:
    KvarPermissionAdapter() = default;
};
