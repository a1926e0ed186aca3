/*
 * Hands the receiver's name and the permission requests to KvarPermissionAdapter through one
 * shared instance, created on first use. A request returns nothing to its caller, so the
 * receiver's name has to be registered before the answer can reach an object.
 */
#include "platform/RuntimePermissionScript.h"

#include "engine/log/ProcessState.h"
#include "platform/KvarPermissionAdapter.h"
#include "platform/SdkAnswer.h"

using platform_detail::Answer;
using platform_detail::OnDevice;

namespace {
// The constant exists for its initialiser, which registers the reset while static objects are
// being set up; nothing reads its value.
[[maybe_unused]] const bool kResetRegistered =
    engine::ProcessState::Register(engine::ResetStage::Services, [] { RuntimePermissionScript::ResetInstance(); });
}  // namespace

std::shared_ptr<RuntimePermissionScript> RuntimePermissionScript::getInstance() {
    if (!instance) instance = std::make_shared<RuntimePermissionScript>();
    return instance;
}

// Only the class's own reference is dropped: a caller still holding the pointer keeps the old
// object, while the next getInstance makes a new one with an empty name.
void RuntimePermissionScript::ResetInstance() { instance.reset(); }

void RuntimePermissionScript::setGameObjectName(const std::string& name) {
    _gameObjectName = name;
    if (!OnDevice()) return;
    Answer(KvarPermissionAdapter::getInstance().SetGameObjectName(name), "RuntimePermissionScript.setGameObjectName");
}

void RuntimePermissionScript::requestRuntimePermissions(int requestCode, PERMISSION permission) {
    if (!OnDevice()) return;
    Answer(KvarPermissionAdapter::getInstance().RequestRuntimePermissions(std::int32_t(requestCode),
                                                                          static_cast<std::int64_t>(permission)),
           "RuntimePermissionScript.requestRuntimePermissions");
}
