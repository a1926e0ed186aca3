#include "app/RunCommand.h"

#include <stdlib.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <system_error>

#include "app/PlatformHooks.h"
#include "content/ContentTypes.h"
#include "engine/audio/AudioReflection.h"
#include "engine/audio/AudioResources.h"
#include "engine/bundle/Resources.h"
#include "engine/log/Log.h"
#include "engine/log/LogSinks.h"
#include "engine/log/UnhandledException.h"
#include "engine/loop/Clock.h"
#include "engine/loop/Engine.h"
#include "engine/loop/LoopReflection.h"
#include "engine/loop/Time.h"
#include "engine/physics/PhysicsReflection.h"
#include "engine/platform/Application.h"
#include "engine/platform/ApplicationReflection.h"
#include "engine/platform/sdk/JavaBridge.h"
#include "engine/platform/sdk/SimulatedSdk.h"
#include "engine/prefs/Prefs.h"
#include "engine/render/RenderReflection.h"
#include "engine/render/TextureResources.h"
#include "engine/scene/SceneReflection.h"
#include "painting/PaintingReflection.h"
#include "platform/PlatformReflection.h"
#include "resources/ResourcesTypes.h"
#include "scripting/LuaManager.h"
#include "scripting/ScriptBundlePacker.h"
#include "scripting/ScriptingReflection.h"
#include "shell/ShellTypes.h"

namespace app {
namespace {

constexpr float kHeadlessFrameTime = 1.0f / 60.0f;

namespace fs = std::filesystem;

// `run --scripts DIR`: the folder packed into script bundles in the
// persistent data folder (`--data`), or else in a fresh temporary folder
// that is the package content folder too unless `--content` names one;
// the temporary folder is removed when the run ends.
class ScriptFolderRun {
public:
    ~ScriptFolderRun() {
        if (m_temporary.empty()) return;
        std::error_code ignored;
        fs::remove_all(m_temporary, ignored);
    }

    bool Prepare(const RunOptions& options) {
        fs::path folder;
        if (options.data) {
            folder = *options.data;
        } else {
            std::error_code ec;
            std::string pattern = (fs::temp_directory_path(ec) / "crayonbox-scripts-XXXXXX").string();
            if (ec || !::mkdtemp(pattern.data())) {
                std::fprintf(stderr, "crayonbox run: cannot create a temporary data folder\n");
                return false;
            }
            folder = m_temporary = pattern;
        }
        const auto packed = LuaFramework::ScriptBundlePacker::Pack(
            *options.scripts, folder, [](const std::string& line) { engine::Log::Info("crayonbox: packed " + line); });
        if (!packed.ok) {
            std::fprintf(stderr, "crayonbox run: %s\n", packed.error.c_str());
            return false;
        }
        engine::Application::SetStreamingAssetsPath(options.content.value_or(folder.string()));
        engine::Application::SetPersistentDataPath(folder.string());
        // Script output is the run's output; log lines go to standard error.
        LuaFramework::LuaManager::SetPrintSink([](const std::string& line) {
            std::fwrite(line.data(), 1, line.size(), stdout);
            std::fputc('\n', stdout);
            std::fflush(stdout);
        });
        // Every script error reaches the log as an error of the Lua binding
        // or of the host, with its traceback.
        m_subscription = engine::Log::Subscribe(
            [this](const std::string& text, const std::string&, engine::LogKind kind) {
                if (kind == engine::LogKind::Error && (text.rfind("[Lua] ", 0) == 0 || text.rfind("[Scripting] ", 0) == 0))
                    ++m_errors;
            },
            engine::LogDelivery::AnyThread);
        return true;
    }

    void Start() { LuaFramework::LuaManager::Instance(); }

    int Finish() {
        engine::Log::Unsubscribe(m_subscription);
        LuaFramework::LuaManager::SetPrintSink({});
        return m_errors > 0 ? 1 : 0;
    }

private:
    fs::path m_temporary;
    engine::Log::SubscriptionId m_subscription = 0;
    std::atomic<int> m_errors = 0;
};

}  // namespace

int Run(const RunOptions& options) {
    engine::StderrSink logToStderr(engine::LogKind::Info);
    engine::UnhandledException::InstallTerminateHandler();

    engine::RegisterTextureResources();
    engine::RegisterAudioResources();
    // Templates (and scripts) build cameras, sprites and renderers by name.
    engine::RegisterSceneTypes();  // scripts make objects and add components
    engine::RegisterLoopTypes();
    engine::RegisterApplicationTypes();
    engine::RegisterRenderTypes();
    engine::RegisterPhysicsTypes();  // colliders come with the templates' sprites and meshes
    engine::RegisterAudioTypes();
    RegisterPaintingTypes();
    RegisterShellTypes();
    RegisterResourcesTypes();
    LuaFramework::RegisterScriptingTypes();
    RegisterPlatformTypes();
    RegisterContentTypes();
    if (const auto profile = engine::ParseDeviceProfile(options.device))
        engine::Application::SetDeviceProfile(*profile);
    InstallPlatformHooks();

    // The device profiles get their SDK: the given script, or one that
    // answers every call with its default.
    std::shared_ptr<engine::SimulatedSdk> sdk;
    if (engine::Application::IsMobilePlatform()) {
        if (options.sdk.empty()) {
            sdk = std::make_shared<engine::SimulatedSdk>();
        } else {
            std::string error;
            sdk = engine::SimulatedSdk::FromFile(options.sdk, error);
            if (!sdk) {
                std::fprintf(stderr, "crayonbox: SDK script %s\n", error.c_str());
                return 2;
            }
        }
    }

    // Built-in resources (the hub's message files among them) ship with the
    // executable, not with the content: they stay where they are when the
    // run names its own content folders.
    engine::Resources::SetFolder(engine::Resources::Folder());
    if (options.content) engine::Application::SetStreamingAssetsPath(*options.content);
    if (options.data) {
        std::error_code ec;
        fs::create_directories(*options.data, ec);
        if (ec || !fs::is_directory(*options.data)) {
            std::fprintf(stderr, "crayonbox run: cannot use %s as the data folder\n", options.data->c_str());
            return 1;
        }
        engine::Application::SetPersistentDataPath(*options.data);
    }
    ScriptFolderRun scripts;
    if (options.scripts && !scripts.Prepare(options)) return 1;

    // The window comes with the UI toolkit; until then every run is headless.
    if (!options.headless) engine::Log::Info("crayonbox: no window yet, running headless");
    const long frames = options.frames.value_or(kDefaultHeadlessFrames);

    // Headless runs step a virtual clock by whole frames, so a run with the
    // same arguments is the same run every time.
    engine::Engine engine(std::make_unique<engine::VirtualClock>());
    if (sdk) engine::JavaBridge::Install(sdk);
    const auto pauseListener = engine::Application::PauseChanged().Add(
        [&engine](bool paused) { engine.SetApplicationPaused(paused); });
    const auto focusListener = engine::Application::FocusChanged().Add(
        [&engine](bool focused) { engine.SetApplicationFocused(focused); });

    engine::Log::Info(std::string("crayonbox: headless run on the ") +
                      engine::DeviceProfileName(engine::Application::GetDeviceProfile()) + " profile");
    if (options.scripts) scripts.Start();
    for (long frame = 0; frame < frames && !engine.QuitRequested(); ++frame) engine.Step(kHeadlessFrameTime);
    engine::Log::Info("crayonbox: ran " + std::to_string(engine::Time::frameCount) + " frames");
    if (sdk && !options.sdk.empty()) {
        std::printf("SDK calls: %zu\n", sdk->Calls().size());
        for (const engine::SdkCallRecord& call : sdk->Calls()) std::printf("  %s\n", call.ToString().c_str());
        std::fflush(stdout);
    }

    // Preferences are written once, when the app quits.
    engine::Prefs::Save();
    engine::Application::PauseChanged().Remove(pauseListener);
    engine::Application::FocusChanged().Remove(focusListener);
    if (options.scripts) {
        // The host goes with its state before the engine does.
        if (auto* host = LuaFramework::LuaManager::InstanceIfExists()) host->Close();
        return scripts.Finish();
    }
    return 0;
}

}  // namespace app
