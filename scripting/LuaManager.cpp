/*
 * Builds, runs and shuts down the Lua host. Awake creates the loader, then the state, binds the
 * classes and installs the loader before the first script runs; the start script, its entry
 * function, the per-frame pump and scene-load forwarding follow, and a failure on the way ends the
 * sequence there. Later script calls go through Closed, which logs and refuses once _lua is empty
 * or not open. A script may close the host from inside its own call, so the start sequence tests
 * _lua again after script code has run.
 */
#include "scripting/LuaManager.h"

#include <lua.hpp>

#include "engine/log/ModuleLog.h"
#include "engine/lua/LuaLooper.h"
#include "engine/platform/Application.h"
#include "engine/task/TaskScheduler.h"
#include "resources/Util.h"
#include "engine/lua/LuaStack.h"
#include "scripting/LuaConst.h"
#include "scripting/LuaLoader.h"
#include "shell/AppConst.h"

namespace LuaFramework {

using engine::ModuleLog;

namespace {

// One sink for the whole process, built on first use, so it can be set before a host exists. Awake
// hands it on only while it builds a state.
engine::LuaState::PrintSink& PrintSink() {
    static engine::LuaState::PrintSink sink;
    return sink;
}

// Whether the global at `name` (a dotted path) is a function.
bool HasFunction(engine::LuaState& state, std::string_view name) {
    // Takes one name segment per turn: "Game.Start" (10 characters) looks up "Game", then "Start",
    // and leaves start at 11. A middle segment that is not a table stops the loop with start still
    // within the name, so the result is false. lua_rawget skips metamethods: no script code runs
    // here, and a function reachable only through __index is not found.
    lua_State* L = state.L();
    if (!L) return false;
    const int top = lua_gettop(L);
    lua_pushvalue(L, LUA_GLOBALSINDEX);
    std::size_t start = 0;
    while (start <= name.size() && lua_istable(L, -1)) {
        const std::size_t dot = std::min(name.find('.', start), name.size());
        lua_pushlstring(L, name.data() + start, dot - start);
        lua_rawget(L, -2);
        lua_remove(L, -2);
        start = dot + 1;
    }
    const bool found = start > name.size() && lua_isfunction(L, -1);
    lua_settop(L, top);
    return found;
}

// Calls the function at `name` (known to exist) with `args`; all its
// results, nothing after an error (logged by the state).
std::optional<std::vector<engine::Value>> CallAndCollect(engine::LuaState& state, std::string_view name,
                                                         const std::vector<engine::Value>& args) {
    lua_State* L = state.L();
    const int top = lua_gettop(L);
    // Lua does not grow its stack on a push, so room for the arguments and the name walk is
    // reserved first.
    if (!lua_checkstack(L, static_cast<int>(args.size()) + 8)) {
        state.ReportError("too many arguments for \"" + std::string(name) + "\"");
        return std::nullopt;
    }
    lua_pushvalue(L, LUA_GLOBALSINDEX);
    std::size_t start = 0;
    // The walk of HasFunction without its table test: lua_rawget on a non-table is not caught
    // here, so HasFunction must have accepted the same name just before.
    while (start <= name.size()) {
        const std::size_t dot = std::min(name.find('.', start), name.size());
        lua_pushlstring(L, name.data() + start, dot - start);
        lua_rawget(L, -2);
        lua_remove(L, -2);
        start = dot + 1;
    }
    for (const engine::Value& arg : args) engine::luabind::PushValue(L, arg);
    if (!state.Call(static_cast<int>(args.size()), LUA_MULTRET)) {
        lua_settop(L, top);
        return std::nullopt;
    }
    std::vector<engine::Value> results;
    // The results replace the function and its arguments, so the first one is at top + 1: with top
    // at 2, three results are at 3 to 5. An unreadable result still takes its place, which keeps
    // the positions right.
    for (int i = top + 1; i <= lua_gettop(L); ++i) {
        engine::Value value;
        // What cannot be a value (a function) reads as nil.
        if (!engine::luabind::ReadValue(L, i, value)) value = engine::Value();
        results.push_back(std::move(value));
    }
    lua_settop(L, top);
    return results;
}

// A state closed from inside one of its own calls is closed at the end of
// the frame, once no script of it runs.
engine::Task CloseAtEndOfFrame(std::shared_ptr<engine::LuaState> state) {
    // The by-value parameter lives in the coroutine and keeps the state alive across this wait,
    // after LuaManager has given it up.
    co_await engine::WaitEndOfFrame{};
    state->Close();
}

}  // namespace

const std::vector<std::string>& LuaManager::StartBundles() {
    static const std::vector<std::string> names = {
        "lua/lua.bndl",        "lua/lua_math.bndl", "lua/lua_system.bndl", "lua/lua_system_reflection.bndl",
        "lua/lua_vexaengine.bndl", "lua/lua_misc.bndl", "lua/lua_cjson.bndl",  "lua/lua_comm.bndl",
    };
    return names;
}

void LuaManager::SetPrintSink(engine::LuaState::PrintSink sink) { PrintSink() = std::move(sink); }

LuaManager::LuaManager() = default;
LuaManager::~LuaManager() { Close(); }

void LuaManager::Awake() {
    // The singleton rule has run (BeforeAwake): this is the instance, named
    // "[LuaManager]" and kept across scene loads.
    _loader = std::make_unique<LuaLoader>();
    _lua = std::make_unique<engine::LuaState>();  // with "cjson" and "cjson.safe" opened
    if (!_lua->IsOpen()) {
        ModuleLog::Error("LuaManager: the Lua state could not be created");
        return;
    }
    if (PrintSink()) _lua->SetPrintSink(PrintSink());
    lua_settop(_lua->L(), 0);
    _lua->ExposeAll();
    OpenLuaManagerFunctions(*_lua);
    // Must precede InitStart, because the start script may already require modules, and `require`
    // reaches the loader only through this searcher.
    _loader->Install(*_lua);
    // Script tasks (Tasks.*) come with the state, which owns and stops them.
    if (!InitStart()) return;
    // The listener captures this, so Close must remove it by the id kept here before the object is
    // gone.
    m_sceneLoaded = engine::SceneManager::SceneLoaded().Add(
        [this](engine::Scene& scene, engine::LoadSceneMode mode) { OnLevelLoaded(scene, mode); });
}

void LuaManager::OnDestroy() { Close(); }

// Paths and bundles come first because StartMain reads its script through them. m_started is set
// last, so a start that failed or was closed midway never reports as started.
bool LuaManager::InitStart() {
    InitLuaPath();
    InitLuaBundle();
    if (!StartMain()) return false;
    // "Main" may have closed the host.
    if (!_lua) return false;
    StartLooper();
    m_started = true;
    return true;
}

void LuaManager::InitLuaPath() {
    if (_loader->beZip() || engine::Application::IsMobilePlatform()) {
        _loader->AddSearchPath(Util::DataPath() + "lua");
    } else {
        // Order matters: the first search path holding a file wins, so a script here hides one of
        // the same name in the binding folder.
        _loader->AddSearchPath(engine::Application::DataPath() + "/Lua");
        _loader->AddSearchPath(LuaConst::bindingLuaDir());
    }
}

void LuaManager::InitLuaBundle() {
    if (!_loader->beZip()) return;
    for (const std::string& name : StartBundles()) _loader->AddBundle(name);
}

// A missing entry function only warns and lets the start go on; a script that fails to load or
// run, or an error in the function, stops it.
bool LuaManager::StartMain() {
    if (!DoFile(kStartScript)) return false;
    // The script just run may have closed the host, and HasFunction below dereferences _lua.
    if (!_lua) return false;
    if (!HasFunction(*_lua, kStartFunction)) {
        ModuleLog::Warning(std::string("LuaManager: no Lua function \"") + kStartFunction + "\"");
        return true;
    }
    return _lua->CallGlobal(kStartFunction, {});
}

void LuaManager::StartLooper() {
    auto& looper = GetSceneObject().AddComponent<engine::LuaLooper>();
    looper.SetLuaState(*_lua);
    _loop = engine::Ref<engine::LuaLooper>(&looper);
}

void LuaManager::OnLevelLoaded(engine::Scene& scene, engine::LoadSceneMode mode) {
    // Additive loads are not forwarded, only those that replace the current scene.
    if (mode != engine::LoadSceneMode::Single || !_lua) return;
    if (!HasFunction(*_lua, kLevelLoadedFunction)) {
        ModuleLog::Warning(std::string("LuaManager: no Lua function \"") + kLevelLoadedFunction + "\"");
        return;
    }
    const engine::Value name[] = {engine::Value(scene.Name())};
    _lua->CallGlobal(kLevelLoadedFunction, name);
}

// Returns true when the caller must give up, with the error already logged. The IsOpen test also
// covers a state that could not be created in Awake.
bool LuaManager::Closed(std::string_view what) const {
    if (_lua && _lua->IsOpen()) return false;
    ModuleLog::Error("LuaManager: " + std::string(what) + " on a closed host");
    return true;
}

bool LuaManager::DoFile(std::string_view filename) {
    if (Closed("DoFile(\"" + std::string(filename) + "\")")) return false;
    lua_State* L = _lua->L();
    switch (detail::PushScriptChunk(L, *_loader, filename)) {
        case detail::ChunkStatus::Loaded: return _lua->Call(0, 0);
        case detail::ChunkStatus::Missing:
        case detail::ChunkStatus::Broken: {
            // Copied before the pop, since the text belongs to Lua and may be collected once it is
            // off the stack.
            std::string message = lua_tostring(L, -1) ? lua_tostring(L, -1) : "cannot load the script";
            lua_pop(L, 1);
            _lua->ReportError(std::move(message));
            return false;
        }
    }
    return false;
}

bool LuaManager::RequireFile(std::string_view filename) {
    if (Closed("RequireFile(\"" + std::string(filename) + "\")")) return false;
    lua_State* L = _lua->L();
    lua_getglobal(L, "require");
    lua_pushlstring(L, filename.data(), filename.size());
    // The one result stays on the stack, so the caller has to pop it after a success.
    return _lua->Call(1, 1);
}

bool LuaManager::DoLuaString(std::string_view data, std::string_view chunkName) {
    if (Closed("DoLuaString(\"" + std::string(chunkName) + "\")")) return false;
    return _lua->DoString(data, chunkName);
}

std::optional<std::vector<engine::Value>> LuaManager::CallFunction(std::string_view funcName,
                                                                   const std::vector<engine::Value>& args) {
    if (Closed("CallFunction(\"" + std::string(funcName) + "\")")) return std::nullopt;
    // An unknown function gives nullopt without a log entry; a function that returns nothing gives
    // an empty vector instead.
    if (!HasFunction(*_lua, funcName)) return std::nullopt;
    return CallAndCollect(*_lua, funcName, args);
}

void LuaManager::LuaGC() {
    if (Closed("LuaGC()")) return;
    _lua->CollectGarbage(LUA_GCCOLLECT);
}

void LuaManager::OpenLibs() {
    if (Closed("OpenLibs()")) return;
    _lua->OpenCJson();
}

void LuaManager::Close() { Close(false); }

// Can run more than once, as OnDestroy and the destructor both call it: each step tests its own
// field and clears it. The listener and the pump go first, so neither calls into a state that is
// closing.
void LuaManager::Close(bool fromScript) {
    if (m_sceneLoaded) engine::SceneManager::SceneLoaded().Remove(m_sceneLoaded);
    m_sceneLoaded = 0;
    if (engine::LuaLooper* looper = _loop.Get()) engine::Destroy(*looper);
    _loop = {};
    if (_lua && fromScript) {
        // Its handles and tasks must not run meanwhile: the pump is gone,
        // the tasks are stopped, every handle into the state is quiet and
        // every host call checks _lua, which is empty from now on.
        _lua->BeginClose();
        engine::TaskScheduler::Instance().Start(CloseAtEndOfFrame(std::shared_ptr<engine::LuaState>(std::move(_lua))),
                                                nullptr, "LuaManager.Close");
    } else if (_lua) {
        _lua->Close();
        _lua.reset();
    }
    // When a script closes the host, its state is still open here. Releasing the loader expires
    // the token its searcher holds, so a later `require` that reaches the searcher is told that
    // the host is closed instead of using a dead loader.
    if (_loader) {
        _loader->Dispose();
        _loader.reset();
    }
    m_closed = true;
}

}  // namespace LuaFramework
