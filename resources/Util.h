#pragma once
// Small static helpers that scripts call (LuaFramework.Util) and that shell
// code uses for time stamps, file digests, file loading and texture capture.
//
// Helpers whose failures "reach the caller" (the file-system wrappers,
// GetFileText, md5file's open, Int/Long/Float of a text that is no number)
// throw std::exception subclasses; a script sees them as Lua errors.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "engine/core/Behaviour.h"
#include "engine/core/SceneObject.h"
#include "engine/core/Transform.h"
#include "engine/core/Value.h"
#include "engine/math/Rect.h"

namespace engine {
class Font;
class RenderTexture;
class Texture2D;
}  // namespace engine

namespace LuaFramework {

// What the helpers need of the Lua host, which sits above this library and
// installs itself when it starts (and removes itself when it closes).
struct ScriptHostHooks {
    // A host exists and is running.
    std::function<bool()> isAlive;
    // Its full Lua collection.
    std::function<void()> collect;
    // Calls the Lua function named by a path ("Module.func") with the values.
    std::function<std::vector<engine::Value>(const std::string& name, engine::ValueArgs args)> callFunction;
};

// Where SendEventMap sends its analytics events (the analytics facade sits
// above this library and installs itself).
struct AnalyticsHooks {
    std::function<void(const std::string& action, const std::string& label)> sendEvent;
    std::function<void(const std::string& eventName, const std::map<std::string, std::string>& data)> sendEventData;
};

class Util {
public:
    // Scratch space of SendEventMap (main thread only).
    static std::map<std::string, std::string> map;

    // --- conversions (numbers round to nearest, halves to even; texts are parsed) ---
    static std::int32_t Int(const engine::Value& o);
    static std::int64_t Long(const engine::Value& o);
    // Rounded to 2 decimal places.
    static float Float(const engine::Value& o);

    // From `min` inclusive to `max` exclusive (`min` when the range is empty).
    static int RandomInt(int min, int max);
    // From `min` to `max`, both inclusive.
    static float Random(float min, float max);
    // Reseeds the generator both draw from (tests, replays).
    static void SeedRandom(std::uint32_t seed);

    static std::string Uid(std::string_view uid);
    static std::string GUID();

    // Milliseconds since 1970-01-01 UTC as decimal text.
    static std::string GetTimeString();
    // The same for a time given in 100-nanosecond ticks since 1970-01-01 UTC.
    static std::string TimeStringFromTicks(std::int64_t ticks);

    // --- scene objects ---
    static engine::SceneObject* Child(engine::SceneObject* go, std::string_view subnode);
    static engine::SceneObject* Child(engine::Transform* go, std::string_view subnode);
    static engine::SceneObject* Peer(engine::SceneObject* go, std::string_view subnode);
    static engine::SceneObject* Peer(engine::Transform* go, std::string_view subnode);
    // Destroys every component of type T on the object and adds a new one.
    template <typename T>
    static T* Add(engine::SceneObject* go);
    template <typename T>
    static T* Add(engine::Transform* go) {
        return go ? Add<T>(&go->GetSceneObject()) : nullptr;
    }
    // The T on the object at `subnode` below `go`.
    template <typename T>
    static T* Get(engine::SceneObject* go, std::string_view subnode) {
        engine::SceneObject* child = Child(go, subnode);
        return child ? child->GetComponent<T>() : nullptr;
    }
    template <typename T>
    static T* Get(engine::Transform* go, std::string_view subnode) {
        return go ? Get<T>(&go->GetSceneObject(), subnode) : nullptr;
    }
    template <typename T>
    static T* Get(engine::Component* go, std::string_view subnode) {
        return go ? Get<T>(&go->GetSceneObject(), subnode) : nullptr;
    }
    // A behaviour's (or renderer's) enabled flag.
    static void Enable(engine::Behaviour* behaviour, bool enable);
    // Destroys every child of `go`, last child first.
    static void ClearChild(engine::Transform* go);

    // --- files ---
    static bool HaveDirectory(const std::string& dir);
    static void DeleteDirectory(const std::string& dir, bool recursive);
    static void DeleteFile(const std::string& path);
    // The whole file as UTF-8 (a byte-order mark is honoured); throws when missing.
    static std::string GetFileText(const std::string& path);
    // Creates the folder when missing, then replaces the file.
    static void WriteBytes(const std::string& path, const std::vector<std::uint8_t>& bytes);

    // --- digests ---
    static std::string md5(std::string_view source);
    // Throws when the file cannot be opened; "" (and a log line) when reading fails.
    static std::string md5file(const std::string& file);

    // --- platform ---
    static bool IsMobile();
    static bool IsAndroid();
    static bool IsIOS();
    static bool IsEditor();
    // The script root: the persistent data folder on a phone or tablet,
    // the package content folder elsewhere, with a trailing "/".
    static std::string DataPath();
    static std::string GetRelativePath();
    static std::string AppContentPath();
    // 0, or -1 / -2 for missing runtime files in the editor.
    static int CheckRuntimeFile();
    static bool CheckEnvironment() { return true; }

    static void Log(std::string_view str);
    static void LogWarning(std::string_view str);
    static void LogError(std::string_view str);

    // --- loaders: the persistent data folder first, then the package content folder ---
    static std::shared_ptr<engine::Texture2D> LoadTexture2D(const std::string& relativePath, bool readOnly);
    static std::optional<std::string> LoadFileString(const std::string& relativePath);
    // The engine's built-in font, "Arial.ttf".
    static std::shared_ptr<engine::Font> GetDefaultFont();

    // --- textures ---
    static std::shared_ptr<engine::Texture2D> RenderTextureToTexture2D(engine::RenderTexture* rt, engine::Rect rect);
    static void SaveRenderTexture(const std::string& filePath, engine::RenderTexture* rt);
    static void SaveTexture2D(const std::string& filePath, engine::Texture2D* t);
    // Undoes premultiplied colour on partly transparent pixels; the caller applies.
    static engine::Texture2D* RenderTextureCaptureRemoveWeirdOutline(engine::Texture2D* texture);

    // --- host, analytics, events ---
    static void ClearMemory();
    // The host's results of "module.func"; empty when no host runs.
    static std::vector<engine::Value> CallMethod(const std::string& module, const std::string& func,
                                                 engine::ValueArgs args);
    // The pairs of a script's table arrive as texts. With no table: the event
    // with an empty label; otherwise `map` filled with the pairs, sent as data.
    static void SendEventMap(const std::string& eventName, const std::map<std::string, std::string>* table);
    // A new map of the pairs; empty for no table.
    static std::map<std::string, std::string> ConvertTableToDic(const std::map<std::string, std::string>* table);
    // Removes the listeners of the object's event `eventName` / of all its events.
    static void ClearEvents(engine::Object* objectHasEvents, std::string_view eventName);
    static void ClearAllEvents(engine::Object* objectHasEvents);
    // On Android: tells the activity whether interstitials may show.
    static void SendCanShowInterstitialAd(bool b);

    static void SetScriptHost(ScriptHostHooks hooks);
    static void SetAnalytics(AnalyticsHooks hooks);
    // The Android activity call; `setCanShowAd` goes through it.
    static void SetActivityCall(std::function<void(const std::string& method, bool value)> call);
    // Back to first use (map, hooks, generator).
    static void Reset();
};

template <typename T>
T* Util::Add(engine::SceneObject* go) {
    static_assert(std::is_base_of_v<engine::Component, T>, "Util::Add needs a component type");
    if (!go) return nullptr;
    for (T* existing : go->GetComponents<T>()) engine::DestroyImmediate(*existing);
    return &go->AddComponent<T>();
}

}  // namespace LuaFramework
