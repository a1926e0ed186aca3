#pragma once
// The runtime-permission facade (one class-wide instance). Answers come back
// to the registered receiver as "onPermissionGranted" / "onPermissionDenied"
// with the request code as text.

#include <cstdint>
#include <memory>
#include <string>

#include "engine/core/Asset.h"
#include "platform/PERMISSION.h"

class RuntimePermissionScript : public engine::Asset {
public:
    RuntimePermissionScript() : engine::Asset("RuntimePermissionScript") {}

    static std::shared_ptr<RuntimePermissionScript> getInstance();

    // Stores the name (always), then registers it on the device.
    void setGameObjectName(const std::string& name);
    const std::string& GameObjectName() const { return _gameObjectName; }

    void requestRuntimePermissions(int requestCode, PERMISSION permission);

    // Drops the class-wide instance (the process-state reset calls it).
    static void ResetInstance();

private:
    static inline std::shared_ptr<RuntimePermissionScript> instance;
    std::string _gameObjectName;
};
