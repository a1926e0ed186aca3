// Script access to the managers of this library: AssetBundleManager,
// ResManager with its nested Asset, AssetPath and AssetType, PoolManager and
// AudioManager, plus the engine's bundle and text assets they hand out.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/audio/AudioClip.h"
#include "engine/audio/AudioSource.h"
#include "engine/bundle/AssetBundle.h"
#include "engine/bundle/TextAsset.h"
#include "engine/core/Reflector.h"
#include "engine/core/Transform.h"
#include "engine/render/Sprite.h"
#include "engine/render/Texture2D.h"
#include "resources/AssetBundleManager.h"
#include "resources/AudioManager.h"
#include "resources/PoolManager.h"
#include "resources/ResManager.h"
#include "resources/ResourcesTypes.h"

using engine::Access;
using engine::Overload;
using engine::Ref;
using engine::Reflector;
using engine::TypeRegistry;
using engine::Value;

namespace {

using LuaFramework::AssetBundleManager;
using AssetPtr = std::shared_ptr<ResManager::Asset>;
using BundlePtr = std::shared_ptr<engine::AssetBundle>;
using AssetFn = std::function<void(AssetPtr)>;
using TextureFn = std::function<void(std::shared_ptr<engine::Texture2D>)>;
using SpriteFn = std::function<void(std::shared_ptr<engine::Sprite>)>;
using AddressFn = std::function<void(std::string)>;

// Turns a missing guid into an empty Value, so a script can tell "nothing was started" from a guid
// it can pass on to StopMusicByGUID or GetMusicByGUID.
Value Guid(const std::optional<std::string>& guid) { return guid ? Value(*guid) : Value(); }

// Both properties can be read but not set by scripts. The text is built into a new std::string, so
// the value a script holds does not depend on the asset staying alive.
void ReflectTextAsset(Reflector<engine::TextAsset>& r) {
    r.Property("text", [](const engine::TextAsset& t) { return std::string(t.Text()); }, Access::ScriptRead)
        .Property("bytes", [](const engine::TextAsset& t) { return t.Bytes(); }, Access::ScriptRead);
}

// The lambdas around Contains and LoadAsset fix the argument to a string name and pass on whatever
// the bundle returns. The other two methods bind directly because their signatures need no
// adapting.
void ReflectAssetBundle(Reflector<engine::AssetBundle>& r) {
    r.Method("Contains", [](const engine::AssetBundle& b, const std::string& name) { return b.Contains(name); })
        .Method("GetAllAssetNames", &engine::AssetBundle::GetAllAssetNames)
        .Method("LoadAsset", [](engine::AssetBundle& b, const std::string& name) { return b.LoadAsset(name); })
        .Method("Unload", &engine::AssetBundle::Unload);
}

// Several methods share one name here, such as LoadAssetBundleManifest with and without a callback
// and DisposeAll with and without a list. Overload names the signature wherever a member pointer
// alone would be ambiguous.
void ReflectAssetBundleManager(Reflector<AssetBundleManager>& r) {
    using M = AssetBundleManager;
    // Scripts receive the manager as a Ref made from the address of the C++ instance, and Instance
    // cannot be assigned. IsInited is exposed beside it so that a script can ask about the manager
    // without going through Instance.
    r.Base<engine::Behaviour>()
        .StaticProperty("Instance", [] { return Ref<M>(&M::Instance()); }, Access::ScriptRead)
        .StaticMethod("IsInited", &M::IsInited)
        .Field("disposeAssetsOnSceneLoad", &M::disposeAssetsOnSceneLoad, Access::All)
        .Field("maxLoadingCount", &M::maxLoadingCount, Access::All)
        .Field("debug", &M::debug, Access::All)
        .Method("GetDependBundles", &M::GetDependBundles)
        .Method("LoadAssetBundleManifest", Overload<void(const std::string&)>(&M::LoadAssetBundleManifest))
        .Method("LoadAssetBundleManifest",
                [](M& m, const std::string& url, std::function<void()> onLoaded) {
                    // The lambda spells out the callback form with a std::function taken by value,
                    // which can then be moved on to the manager without another copy.
                    m.LoadAssetBundleManifest(url, std::move(onLoaded));
                })
        .Method("LoadAsset",
                [](M& m, const std::string& url, std::function<void(BundlePtr)> onLoaded, std::function<void()> onFailed) {
                    // The failure callback takes no arguments, so a script that needs the url has
                    // to keep it itself.
                    m.LoadAsset(url, std::move(onLoaded), std::move(onFailed));
                })
        .Method("GetAssetBundle", &M::GetAssetBundle)
        .Method("DisposeAsset", &M::DisposeAsset)
        .Method("DisposeAll", Overload<void()>(&M::DisposeAll))
        .Method("DisposeAll", Overload<void(const std::vector<std::string>&)>(&M::DisposeAll));
}

// Exposes the asset record that scripts fill in and pass to ResManager. The request settings and
// the loaded results sit side by side as plain fields, so a script can also overwrite a result
// such as texture or text.
void ReflectAsset(Reflector<ResManager::Asset>& r) {
    using A = ResManager::Asset;
    // An asset can be made empty and filled field by field, or built from url, type, path and a
    // flag. The sprite is a property and not a field, so reads and writes go through sprite() and
    // SetSprite; pathName comes from a method and can only be read.
    r.Constructor<>()
        .Constructor<std::string, ResManager::AssetType, ResManager::AssetPath, bool>()
        .Field("url", &A::url, Access::All)
        .Field("type", &A::type, Access::All)
        .Field("path", &A::path, Access::All)
        .Field("sprites", &A::sprites, Access::All)
        .Field("texture", &A::texture, Access::All)
        .Field("audioClip", &A::audioClip, Access::All)
        .Field("text", &A::text, Access::All)
        .Field("bytes", &A::bytes, Access::All)
        .Field("meshType", &A::meshType, Access::All)
        .Field("textureReadonly", &A::textureReadonly, Access::All)
        .Field("warpMode", &A::warpMode, Access::All)
        .Field("useSearchPath", &A::useSearchPath, Access::All)
        .Field("cached", &A::cached, Access::All)
        .Property(
            "sprite", [](A& a) { return a.sprite(); },
            [](A& a, std::shared_ptr<engine::Sprite> s) { a.SetSprite(std::move(s)); }, Access::ScriptRead | Access::ScriptWrite)
        .Property("pathName", &A::pathName, Access::ScriptRead)
        .Method("CreateSprite", &A::CreateSprite)
        .Method("Dispose", &A::Dispose);
}

// Adapts the manager's C++ signatures to ones a script can call. Callbacks take shared pointers by
// value, and the DisposeAsset overloads for a sprite or texture hold a shared pointer for the
// length of the call while passing on the raw one.
void ReflectResManager(Reflector<ResManager>& r) {
    using M = ResManager;
    r.Base<engine::Behaviour>()
        .StaticProperty("Instance", [] { return Ref<M>(&M::Instance()); }, Access::ScriptRead)
        .StaticMethod("IsInited", &M::IsInited)
        // Byte arrays cross by value (a script holds them as strings): the
        // reversed copy is handed back.
        .StaticMethod("ReverseBytes",
                      [](const Value& bytes) -> Value {
                          // Get returns a null pointer when the value is not a byte array, and the
                          // text test below then takes its turn. The reversed copy is built from
                          // the reverse iterators, so the script's own value stays as it was.
                          if (const auto* raw = bytes.Get<engine::ByteArray>())
                              return Value(engine::ByteArray(raw->rbegin(), raw->rend()));
                          if (bytes.Is(engine::ValueKind::Text)) {
                              const std::string& text = bytes.AsText();
                              // Text is treated as raw bytes, and the result is a byte array, not
                              // text: "abc" comes back as the bytes of c, b, a. Reversing works
                              // byte by byte, so a character of several bytes does not survive as
                              // a character.
                              return Value(engine::ByteArray(text.rbegin(), text.rend()));
                          }
                          // A value of another kind gives an empty Value instead of an error, so
                          // the caller has to check the result.
                          return Value();
                      })
        .StaticProperty("streamingAssetPath", &M::streamingAssetPath, Access::ScriptRead)
        .StaticProperty("persistentDataPath", &M::persistentDataPath, Access::ScriptRead)
        .StaticProperty("temporaryCachePath", &M::temporaryCachePath, Access::ScriptRead)
        .Field("searchPath", &M::searchPath, Access::All)
        .Field("disposeAssetsOnSceneLoad", &M::disposeAssetsOnSceneLoad, Access::All)
        .Field("priorityLoadEncrypted", &M::priorityLoadEncrypted, Access::All)
        .Field("maxLoadingCount", &M::maxLoadingCount, Access::All)
        .Field("debug", &M::debug, Access::All)
        .Method("LoadAsset", [](M& m, AssetPtr asset, AssetFn onLoaded, AssetFn onFailed) {
            // The callback may receive an asset other than the one passed in, because a key that
            // is already loaded answers with its registered asset. Scripts should read results
            // from the callback's argument.
            m.LoadAsset(asset, std::move(onLoaded), std::move(onFailed));
        })
        .Method("LoadGroup",
                [](M& m, std::vector<AssetPtr> group, std::function<void(std::vector<AssetPtr>)> onLoaded,
                   std::function<void(std::vector<AssetPtr>, float)> onProgress) {
                    // The wrappers are built only for callbacks that were given. A lambda around
                    // an empty std::function would itself count as set, pass the manager's test
                    // and throw std::bad_function_call when called.
                    M::GroupCallback loaded;
                    // The manager passes its group by reference, but the script callback takes it
                    // by value. A script therefore works on a copy, and changing that list does
                    // not alter the group the manager is still filling.
                    if (onLoaded) loaded = [onLoaded](std::vector<AssetPtr>& g) { onLoaded(g); };
                    M::GroupProgress progress;
                    if (onProgress) progress = [onProgress](std::vector<AssetPtr>& g, float p) { onProgress(g, p); };
                    // The group moves into a shared vector because loads may finish long after
                    // this call has returned. Results are written into that vector and reach the
                    // script through the two callbacks; an empty group produces no callback.
                    m.LoadGroup(std::make_shared<std::vector<AssetPtr>>(std::move(group)), loaded, progress);
                })
        .Method("GetAsset", &M::GetAsset)
        .Method("DisposeAsset", [](M& m, AssetPtr asset) { m.DisposeAsset(asset); })
        .Method("DisposeAsset", [](M& m, std::shared_ptr<engine::Sprite> s) { m.DisposeAsset(s.get()); })
        .Method("DisposeAsset", [](M& m, std::shared_ptr<engine::Texture2D> t) { m.DisposeAsset(t.get()); })
        .Method("DisposeAsset", [](M& m, const std::string& url, M::AssetPath path) { m.DisposeAsset(url, path); })
        .Method("RemoveAssetDontDispose", &M::RemoveAssetDontDispose)
        .Method("RemoveFailedAsset", &M::RemoveFailedAsset)
        .Method("ClearFailedAssets", &M::ClearFailedAssets)
        .Method("DisposeAll", &M::DisposeAll)
        .Method("LoadTexture2DFromStreamingAsset",
                [](M& m, const std::string& url, TextureFn onLoaded, bool isAsyncInIOS, bool readOnly, AddressFn onFailed,
                   bool useSearchPath) {
                    // TextureFn takes its pointer by value and the manager's callback type by
                    // const reference, so the std::function is converted here. An empty one stays
                    // empty through that conversion, and the manager's own tests for a missing
                    // callback still hold.
                    m.LoadTexture2DFromStreamingAsset(url, std::move(onLoaded), isAsyncInIOS, readOnly, std::move(onFailed),
                                                      useSearchPath);
                })
        .Method("LoadSpriteFromStreamingAsset",
                [](M& m, const std::string& url, SpriteFn onLoaded, engine::Vector2 pivot, bool isAsyncInIOS,
                   AddressFn onFailed, bool useSearchPath, int meshType) {
                    // The order of arguments differs from the texture call: the pivot comes before
                    // isAsyncInIOS, and there is no readOnly flag, since the sprite path sets that
                    // itself.
                    m.LoadSpriteFromStreamingAsset(url, std::move(onLoaded), pivot, isAsyncInIOS, std::move(onFailed),
                                                   useSearchPath, meshType);
                })
        .Enum<M::AssetPath>("AssetPath", {{"StreamingAssets", M::AssetPath::StreamingAssets},
                                          {"Resources", M::AssetPath::Resources},
                                          {"PersistentData", M::AssetPath::PersistentData},
                                          {"TemporaryCache", M::AssetPath::TemporaryCache}})
        .Enum<M::AssetType>("AssetType", {{"Sprite", M::AssetType::Sprite},
                                          {"Texture2D", M::AssetType::Texture2D},
                                          {"Sprites", M::AssetType::Sprites},
                                          {"AudioClip", M::AssetType::AudioClip},
                                          {"Text", M::AssetType::Text},
                                          {"Bytes", M::AssetType::Bytes}})
        .Nested<M::Asset>("Asset", &ReflectAsset);
}

// Unlike the other managers here, this one has an Instance that scripts may also assign.
void ReflectPoolManager(Reflector<PoolManager>& r) {
    // Instance() yields a pointer here, so it is wrapped without taking an address, and the setter
    // unwraps the Ref again with Get(). The overloads of BackToPool differ in their arguments: a
    // name with a transform, or a component alone, which is sorted by its type.
    r.Base<engine::Behaviour>()
        .StaticProperty(
            "Instance", [] { return Ref<PoolManager>(PoolManager::Instance()); },
            [](Ref<PoolManager> manager) { PoolManager::SetInstance(manager.Get()); },
            Access::ScriptRead | Access::ScriptWrite)
        .Method("Init", [](PoolManager& p, std::shared_ptr<engine::TextAsset> templ, int size) {
            // Init takes the template by reference, so a missing one is dropped here without any
            // effect instead of being dereferenced.
            if (templ) p.Init(*templ, size);
        })
        .Method("Get",
                [](PoolManager& p, std::shared_ptr<engine::TextAsset> templ) {
                    // A missing template gives an empty Ref, so scripts have one check to make on
                    // the result. The pool's raw pointer is wrapped in a Ref before it reaches the
                    // script.
                    return Ref<engine::Transform>(templ ? p.Get(*templ) : nullptr);
                })
        .Method("BackToPool", [](PoolManager& p, const std::string& name, engine::Transform* tran) { p.BackToPool(name, tran); })
        // BackToPool(t) and BackToPool(tran): one overload, a transform being a component.
        .Method("BackToPool", [](PoolManager& p, engine::Component* t) { p.BackToPoolByItsType(t); });
}

// Sounds can be given as a clip or as a path, so PlaySoundEffect, PlayMusic and PlayBgMusic are
// each registered twice under one name. The path forms carry an extra useSearchPath argument that
// has no meaning for a clip already in hand.
void ReflectAudioManager(Reflector<AudioManager>& r) {
    using M = AudioManager;
    using Clip = std::shared_ptr<engine::AudioClip>;
    // volume is read and set through static functions, so its lambdas ignore the instance they are
    // given. Both PlayMusic forms pass their optional result through Guid, and the audio sources
    // are handed out as Ref instead of raw pointers.
    r.Base<engine::Behaviour>()
        .StaticProperty("Instance", [] { return Ref<M>(&M::Instance()); }, Access::ScriptRead)
        .Property("BgmAudioSource", [](const M& m) { return Ref<engine::AudioSource>(m.BgmAudioSource()); },
                  Access::ScriptRead)
        .Property(
            "volume", [](const M&) { return M::volume(); }, [](M&, float v) { M::SetVolume(v); },
            Access::ScriptRead | Access::ScriptWrite)
        .Property("bgMusicVolume", &M::bgMusicVolume, &M::SetBgMusicVolume, Access::ScriptRead | Access::ScriptWrite)
        .Field("loadPath", &M::loadPath, Access::All)
        .Field("searchPath", &M::searchPath, Access::All)
        .Method("PlaySoundEffect", [](M& m, Clip clip, float volume, float delay) { m.PlaySoundEffect(clip, volume, delay); })
        .Method("PlaySoundEffect", [](M& m, const std::string& path, float volume, float delay, bool useSearchPath) {
            // The overload is told apart from the clip form by its first argument, so both keep
            // the same order for volume and delay.
            m.PlaySoundEffect(path, volume, delay, useSearchPath);
        })
        .Method("StopSoundEffect", &M::StopSoundEffect)
        .Method("PlayMusic", [](M& m, Clip clip, float volume, bool isLoop,
                                bool dontDestroy) { return Guid(m.PlayMusic(clip, volume, isLoop, dontDestroy)); })
        .Method("PlayMusic", [](M& m, const std::string& path, float volume, bool isLoop, bool dontDestroy,
                                bool useSearchPath) { return Guid(m.PlayMusic(path, volume, isLoop, dontDestroy, useSearchPath)); })
        .Method("StopMusicByGUID", &M::StopMusicByGUID)
        .Method("StopMusicByPath", &M::StopMusicByPath)
        .Method("GetMusicByGUID", [](const M& m, const std::string& guid) { return Ref<engine::AudioSource>(m.GetMusicByGUID(guid)); })
        .Method("GetMusicByPath", [](const M& m, const std::string& path) { return Ref<engine::AudioSource>(m.GetMusicByPath(path)); })
        .Method("PlayBgMusic", [](M& m, Clip clip, bool isContinue) { m.PlayBgMusic(clip, isContinue); })
        .Method("PlayBgMusic", [](M& m, const std::string& path, bool isContinue, bool useSearchPath) {
            m.PlayBgMusic(path, isContinue, useSearchPath);
        })
        .Method("StopBgMusic", &M::StopBgMusic)
        .Method("StopAll", &M::StopAll)
        .Enum<M::LoadPath>("LoadPath", {{"Resources", M::LoadPath::Resources}, {"StreamingAssets", M::LoadPath::StreamingAssets}});
}

}  // namespace

// Registers each type only if the registry does not know it yet. Calling this twice is therefore
// harmless, and a type that other code registered earlier keeps that registration.
void RegisterResourceManagerTypes() {
    if (!TypeRegistry::Find<engine::TextAsset>()) TypeRegistry::Register<engine::TextAsset>("TextAsset", &ReflectTextAsset);
    if (!TypeRegistry::Find<engine::AssetBundle>())
        TypeRegistry::Register<engine::AssetBundle>("AssetBundle", &ReflectAssetBundle);
    // Registered under a dotted name that includes the namespace, so scripts have to look it up by
    // the full name, unlike the other managers.
    if (!TypeRegistry::Find<AssetBundleManager>())
        TypeRegistry::Register<AssetBundleManager>("LuaFramework.AssetBundleManager", &ReflectAssetBundleManager);
    // Asset, AssetPath and AssetType come in with this type, because ReflectResManager declares
    // them as nested. If ResManager is already registered, that function is not passed on and they
    // are not added here.
    if (!TypeRegistry::Find<ResManager>()) TypeRegistry::Register<ResManager>("ResManager", &ReflectResManager);
    if (!TypeRegistry::Find<PoolManager>()) TypeRegistry::Register<PoolManager>("PoolManager", &ReflectPoolManager);
    if (!TypeRegistry::Find<AudioManager>()) TypeRegistry::Register<AudioManager>("AudioManager", &ReflectAudioManager);
}
