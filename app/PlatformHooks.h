#pragma once

namespace app {

// Connects the shell's device questions to the platform facades: the
// configuration's test mode (internal SDK), the framework utilities'
// analytics events (analytics facade) and activity call ("setCanShowAd").
// The subsystems do not know each other; the executable joins them.
void InstallPlatformHooks();

}  // namespace app
