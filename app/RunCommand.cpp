#include "app/RunCommand.h"

#include <cstdio>
#include <memory>

#include "engine/audio/AudioReflection.h"
#include "engine/audio/AudioResources.h"
#include "engine/log/Log.h"
#include "engine/log/LogSinks.h"
#include "engine/log/UnhandledException.h"
#include "engine/loop/Clock.h"
#include "engine/loop/Engine.h"
#include "engine/loop/Time.h"
#include "engine/physics/PhysicsReflection.h"
#include "engine/platform/Application.h"
#include "engine/prefs/Prefs.h"
#include "engine/render/RenderReflection.h"
#include "engine/render/TextureResources.h"
#include "painting/PaintingReflection.h"
#include "resources/ResourcesTypes.h"
#include "shell/ShellTypes.h"

namespace app {
namespace {

constexpr float kHeadlessFrameTime = 1.0f / 60.0f;

}  // namespace

int Run(const RunOptions& options) {
    engine::StderrSink logToStderr(engine::LogKind::Info);
    engine::UnhandledException::InstallTerminateHandler();

    engine::RegisterTextureResources();
    engine::RegisterAudioResources();
    // Templates (and scripts) build cameras, sprites and renderers by name.
    engine::RegisterRenderTypes();
    engine::RegisterPhysicsTypes();  // colliders come with the templates' sprites and meshes
    engine::RegisterAudioTypes();
    RegisterPaintingTypes();
    RegisterShellTypes();
    RegisterResourcesTypes();
    if (const auto profile = engine::ParseDeviceProfile(options.device))
        engine::Application::SetDeviceProfile(*profile);

    // The window comes with the UI toolkit; until then every run is headless.
    if (!options.headless) engine::Log::Info("crayonbox: no window yet, running headless");
    const long frames = options.frames.value_or(kDefaultHeadlessFrames);

    // Headless runs step a virtual clock by whole frames, so a run with the
    // same arguments is the same run every time.
    engine::Engine engine(std::make_unique<engine::VirtualClock>());
    const auto pauseListener = engine::Application::PauseChanged().Add(
        [&engine](bool paused) { engine.SetApplicationPaused(paused); });
    const auto focusListener = engine::Application::FocusChanged().Add(
        [&engine](bool focused) { engine.SetApplicationFocused(focused); });

    engine::Log::Info(std::string("crayonbox: headless run on the ") +
                      engine::DeviceProfileName(engine::Application::GetDeviceProfile()) + " profile");
    for (long frame = 0; frame < frames && !engine.QuitRequested(); ++frame) engine.Step(kHeadlessFrameTime);
    engine::Log::Info("crayonbox: ran " + std::to_string(engine::Time::frameCount) + " frames");

    // Preferences are written once, when the app quits.
    engine::Prefs::Save();
    engine::Application::PauseChanged().Remove(pauseListener);
    engine::Application::FocusChanged().Remove(focusListener);
    return 0;
}

}  // namespace app
