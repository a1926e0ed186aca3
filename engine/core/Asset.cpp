/*
 * Refuses to destroy an asset marked built-in, with a warning; others go on to Object.
 */
#include "engine/core/Asset.h"

#include "engine/log/ModuleLog.h"

namespace engine {

void Asset::DestroyNow() {
    if (m_builtIn) {
        ModuleLog::Warning("Destroying the built-in asset '" + Name() + "' is not allowed");
        return;
    }
    Object::DestroyNow();
}

}  // namespace engine
