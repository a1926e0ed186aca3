#pragma once
// The Lua host: the one Lua state all downloaded scripts share. A singleton
// component; the first read of Instance() builds the whole host before it
// returns:
//   loader (bundle mode from AppConst) → Lua state (with cjson) → every
//   registered class exposed → script tasks → "[LuaManager]" kept across
//   scene loads → search path and the eight start bundles → "Comm/Main.lua"
//   and its global "Main" → the per-frame pump → scene-load forwarding.
// A script error in "Comm/Main.lua" or "Main" is logged with its traceback
// and ends the creation there: no pump, no scene-load forwarding; the host
// stays, its state open.
//
// Close() ends the state, the pump and the loader but neither forgets the
// instance nor destroys the object: IsInited() stays true and Instance()
// returns the closed host, whose calls log an error and do nothing. Once
// its object is destroyed, the next Instance() builds a fresh host.
//
// Main thread only.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/Ref.h"
#include "engine/core/Value.h"
#include "engine/lua/LuaState.h"
#include "engine/scene/SceneManager.h"
#include "engine/scene/SingletonComponent.h"
#include "engine/signal/Event.h"

namespace engine {
class LuaLooper;
}

namespace LuaFramework {

class LuaLoader;

class LuaManager : public engine::SingletonComponent<LuaManager> {
public:
    static constexpr const char* ClassName = "LuaManager";
    static constexpr const char* kStartScript = "Comm/Main.lua";
    static constexpr const char* kStartFunction = "Main";
    static constexpr const char* kLevelLoadedFunction = "OnLevelWasLoaded";
    // Added at start, in this order; other script bundles load on demand.
    static const std::vector<std::string>& StartBundles();

    // Where `print` of hosts created from now on goes (the engine log when empty).
    static void SetPrintSink(engine::LuaState::PrintSink sink);

    static bool IsInited() { return HasInstance(); }

    LuaManager();
    ~LuaManager() override;

    // The state; nullptr once closed.
    engine::LuaState* Lua() const { return _lua.get(); }
    LuaLoader* Loader() const { return _loader.get(); }
    engine::LuaLooper* Looper() const { return _loop.Get(); }
    bool IsClosed() const { return m_closed; }
    // Whether creation ran to its end (the start script, "Main", the pump).
    bool IsStarted() const { return m_started; }

    // Each is false after a script error (logged with its traceback) or on a
    // closed host (logged).
    bool DoFile(std::string_view filename);
    // Loads the script as a module (once per state) and leaves its value on
    // the Lua stack on success.
    bool RequireFile(std::string_view filename);
    bool DoLuaString(std::string_view data, std::string_view chunkName);
    // The function at a global name or dotted path ("Game.Start"), called
    // with `args`; its results. Nothing when there is no such function, on
    // an error, or on a closed host.
    std::optional<std::vector<engine::Value>> CallFunction(std::string_view funcName,
                                                           const std::vector<engine::Value>& args = {});
    void LuaGC();
    void Close();
    // Close as a script calls it: the state itself goes at the end of the
    // frame, since the call is running inside it.
    void Close(bool fromScript);

    // Opens the JSON modules again ("cjson", "cjson.safe"). Unused by the
    // host: creation opens them with the state.
    void OpenLibs();

protected:
    void Awake() override;
    void OnDestroy() override;

private:
    bool InitStart();
    void InitLuaPath();
    void InitLuaBundle();
    bool StartMain();
    void StartLooper();
    void OnLevelLoaded(engine::Scene& scene, engine::LoadSceneMode mode);
    bool Closed(std::string_view what) const;

    std::unique_ptr<engine::LuaState> _lua;
    std::unique_ptr<LuaLoader> _loader;
    engine::Ref<engine::LuaLooper> _loop;
    engine::ListenerId m_sceneLoaded = 0;
    bool m_closed = false;
    bool m_started = false;
};

// Lua-only members (LuaManager_lua.cpp): DoFile, DoLuaString, RequireFile
// and CallFunction as scripts call them, raising their errors in the caller.
void OpenLuaManagerFunctions(engine::LuaState& state);

}  // namespace LuaFramework
