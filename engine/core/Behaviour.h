#pragma once
// A component with an enabled flag: disabling runs OnDisable, stops its tasks
// and takes it out of the frame calls; enabling runs OnEnable again.

#include "engine/core/Component.h"

namespace engine {

class Behaviour : public Component {
public:
    bool Enabled() const { return EnabledFlag(); }
    void SetEnabled(bool enabled) { SetEnabledFlag(enabled); }
};

}  // namespace engine
