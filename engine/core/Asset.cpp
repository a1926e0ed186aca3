#include "engine/core/Asset.h"

#include "engine/log/Log.h"

namespace engine {

void Asset::DestroyNow() {
    if (m_builtIn) {
        Log::Warning("Destroying the built-in asset '" + Name() + "' is not allowed");
        return;
    }
    Object::DestroyNow();
}

}  // namespace engine
