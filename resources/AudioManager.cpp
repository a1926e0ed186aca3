/*
 * Plays clips through audio sources: one background source on the manager's own object, and a new
 * child object for each music track or sound effect. Calls that name a path go through LoadClip,
 * whose callback passes the clip to the overload taking a clip, either inside the call or in a
 * later frame. Tracks are recorded by GUID in m_musicAudio, and those started by path also in
 * m_musicPathAudio, so stopping one has to update both maps. FixedUpdate clears out tracks that
 * have ended, while effects are not recorded and are destroyed on a timer.
 */
#include "resources/AudioManager.h"

#include <cstdio>
#include <random>

#include "engine/audio/AudioClip.h"
#include "engine/audio/AudioListener.h"
#include "engine/bundle/Resources.h"
#include "engine/core/SceneObject.h"
#include "engine/core/Transform.h"
#include "engine/log/Log.h"
#include "engine/net/DownloadHandlerAudioClip.h"
#include "engine/net/WebRequest.h"
#include "resources/ResourcePaths.h"

namespace {

constexpr float kSilentVolume = 0.01f;

}  // namespace

float AudioManager::volume() { return engine::AudioListener::volume; }
void AudioManager::SetVolume(float value) { engine::AudioListener::volume = value; }

float AudioManager::bgMusicVolume() const { return m_musicAS ? m_musicAS->volume : 0.0f; }
void AudioManager::SetBgMusicVolume(float value) {
    if (m_musicAS) m_musicAS->volume = value;
}

// A source already on the object is adopted with its own settings; looping and no play on awake
// are set only on one added here.
void AudioManager::Awake() {
    engine::AudioSource* channel = GetComponent<engine::AudioSource>();
    if (!channel) {
        channel = &GetSceneObject().AddComponent<engine::AudioSource>();
        channel->loop = true;
        channel->playOnAwake = false;
    }
    m_musicAS = engine::Ref<engine::AudioSource>(channel);
}

std::string AudioManager::NewGuid() {
    // Seeded once, on the first call; later calls continue the same sequence.
    static std::mt19937_64 rng{std::random_device{}()};
    std::uint64_t high = rng();
    std::uint64_t low = rng();
    // Version 4, variant 1: a random GUID as other tools print it.
    high = (high & ~0xF000ull) | 0x4000ull;
    // Bits 63 and 62 of low become 1 and 0, so the fourth group begins with 8, 9, a or b: a group
    // of f123 turns into b123.
    low = (low & ~(0xC000ull << 48)) | (0x8000ull << 48);
    // 32 digits, 4 hyphens and the terminating zero make 37.
    char text[37];
    std::snprintf(text, sizeof text, "%08x-%04x-%04x-%04x-%012llx", static_cast<unsigned>(high >> 32),
                  static_cast<unsigned>((high >> 16) & 0xFFFF), static_cast<unsigned>(high & 0xFFFF),
                  static_cast<unsigned>(low >> 48), static_cast<unsigned long long>(low & 0xFFFFFFFFFFFFull));
    return text;
}

void AudioManager::LoadClip(const std::string& path, bool useSearchPath, const ClipCallback& onLoaded,
                            bool warnMissing) {
    // Nothing is put between prefix and path, so searchPath must bring its own trailing slash:
    // "sfx/" and "click" give "sfx/click".
    const std::string full = Prefix(useSearchPath) + path;
    if (loadPath == LoadPath::Resources) {
        auto clip = engine::Resources::Load<engine::AudioClip>(full);
        if (!clip && warnMissing) engine::Log::Warning("Sound not found: " + path);
        onLoaded(clip);
        return;
    }
    // warnMissing is not passed on, because the file route logs a warning for any request error.
    StartTask(LoadFromStreaminAssets(path, onLoaded, useSearchPath));
}

// Path and callback are taken by value because the coroutine goes on after the caller's references
// may have ended.
engine::Task AudioManager::LoadFromStreaminAssets(std::string path, ClipCallback onLoaded, bool useSearchPath) {
    const std::string relative = Prefix(useSearchPath) + path;
    // A file in the persistent data folder wins over a packaged one of the same relative path. The
    // check uses a folder path with a slash added, while the address prefixes below are joined as
    // they come.
    const bool persistent = ResourcePaths::FileExists(ResourcePaths::PersistentDataFolder() + "/" + relative);
    const std::string address =
        (persistent ? ResourcePaths::PersistentDataPath() : ResourcePaths::StreamingAssetPath()) + relative;
    auto handler = std::make_shared<engine::DownloadHandlerAudioClip>(path);
    auto request = engine::WebRequest::Get(address);
    request->SetDownloadHandler(handler);
    request->Send();
    co_await *request;
    const std::string error = request->Error();
    if (!error.empty()) {
        engine::Log::Warning("Sound not found: " + error);
        co_return;
    }
    if (auto clip = handler->GetAudioClip()) onLoaded(clip);
}

void AudioManager::PlaySoundEffect(const std::string& resourcePath, float volume, float delay, bool useSearchPath) {
    // Tested before loading to save the work, and again in the clip overload, since the volume can
    // change while a file is being read.
    if (engine::AudioListener::volume < kSilentVolume) return;
    LoadClip(
        resourcePath, useSearchPath,
        [this, resourcePath, volume, delay](const std::shared_ptr<engine::AudioClip>& clip) {
            if (!clip) return;
            // This must come before playing: the clip overload names the child object after the
            // clip, and StopSoundEffect finds effects by that name.
            clip->SetName(resourcePath);
            PlaySoundEffect(clip, volume, delay);
        },
        true);
}

void AudioManager::PlaySoundEffect(const std::shared_ptr<engine::AudioClip>& clip, float volume, float delay) {
    if (!clip || !clip->IsAlive() || engine::AudioListener::volume < kSilentVolume) return;
    engine::SceneObject& object = GetSceneObject().CreateChild(clip->Name());
    object.GetTransform().SetPosition({0.0f, 0.0f, 0.0f});
    auto& source = object.AddComponent<engine::AudioSource>();
    source.playOnAwake = false;
    source.loop = false;
    source.volume = volume;
    source.SetClip(clip);
    if (delay <= 0.0f) {
        source.Play();
        engine::Destroy(object, clip->Length());
        return;
    }
    // The delayed start gets a Ref and not a plain pointer, because the child may be destroyed
    // while the task waits.
    StartTask(DelayPlayAudio(engine::Ref<engine::AudioSource>(&source), delay, clip->Length()));
}

// The Ref is tested after each wait, since StopSoundEffect or StopAll can remove the child in
// between. With a delay of 2 and a clip of 3 seconds, the child goes about 5 seconds after the
// call.
engine::Task AudioManager::DelayPlayAudio(engine::Ref<engine::AudioSource> audioSource, float delay,
                                          float clipLength) {
    co_await engine::WaitSeconds(delay);
    if (audioSource) audioSource->Play();
    co_await engine::WaitSeconds(clipLength);
    if (audioSource) engine::Destroy(audioSource->GetSceneObject());
}

// Stops at most one effect per call, the first match in child order. The name only has to contain
// the text, so "hit" also finds "sfx/hit_big". Looping sources are passed over, which keeps
// looping music tracks out.
void AudioManager::StopSoundEffect(const std::string& resourcePath) {
    engine::SceneObject& self = GetSceneObject();
    for (std::size_t i = 0; i < self.ChildCount(); ++i) {
        engine::SceneObject& child = self.Child(i);
        for (engine::AudioSource* source : child.GetComponents<engine::AudioSource>()) {
            if (source == m_musicAS.Get() || !source->IsActiveAndEnabled() || source->loop) continue;
            if (child.Name().find(resourcePath) == std::string::npos) continue;
            engine::Destroy(child);
            return;
        }
    }
}

// Each call starts another track, even for a clip that is already playing; only the path overload
// looks for an existing one.
std::optional<std::string> AudioManager::PlayMusic(const std::shared_ptr<engine::AudioClip>& clip, float volume,
                                                   bool isLoop, bool dontDestroy) {
    if (!clip || !clip->IsAlive()) return std::nullopt;
    std::string guid = NewGuid();
    // Created as a root first so that the survive-scene-loads mark applies
    // to the track itself; under the manager it survives them anyway.
    engine::SceneObject& object = engine::CreateSceneObject("Music_" + guid);
    if (dontDestroy) engine::DontDestroyOnLoad(object);
    object.SetParent(&GetSceneObject());
    object.GetTransform().SetPosition({0.0f, 0.0f, 0.0f});
    auto& source = object.AddComponent<engine::AudioSource>();
    source.playOnAwake = false;
    source.loop = isLoop;
    source.volume = volume;
    source.SetClip(clip);
    source.Play();
    m_musicAudio[guid] = engine::Ref<engine::AudioSource>(&source);
    return guid;
}

std::optional<std::string> AudioManager::PlayMusic(const std::string& resourcePath, float volume, bool isLoop,
                                                   bool dontDestroy, bool useSearchPath) {
    if (resourcePath.empty()) {
        engine::Log::Warning("PlayMusic got Null or empty resourcePath");
        return std::nullopt;
    }
    // A path whose track still exists is not started twice. A playing track is left as it is, and
    // a silent one restarts with this call's isLoop; the volume and dontDestroy arguments have no
    // effect on either.
    if (const auto it = m_musicPathAudio.find(resourcePath); it != m_musicPathAudio.end() && it->second) {
        engine::AudioSource* source = it->second.Get();
        if (!source->IsPlaying()) {
            source->loop = isLoop;
            source->Play();
        }
        // The path map holds no GUID, so it is recovered by finding the same source in the other
        // map.
        for (const auto& [guid, stored] : m_musicAudio) {
            if (stored.Get() == source) return guid;
        }
        return std::nullopt;
    }
    // Built-in clips answer during LoadClip, files in a later frame: only
    // the first kind reports its GUID to this caller.
    auto result = std::make_shared<std::optional<std::string>>();
    // The callback shares ownership of result because, for a file, it may run after this function
    // has returned.
    LoadClip(
        resourcePath, useSearchPath,
        [this, result, resourcePath, volume, isLoop, dontDestroy](const std::shared_ptr<engine::AudioClip>& clip) {
            if (!clip) return;
            const auto guid = PlayMusic(clip, volume, isLoop, dontDestroy);
            if (!guid) return;
            // Both maps refer to the same source, which is how the stop methods find the matching
            // record by pointer.
            m_musicPathAudio[resourcePath] = m_musicAudio[*guid];
            *result = guid;
        },
        false);
    if (loadPath == LoadPath::StreamingAssets) return std::nullopt;
    return *result;
}

// GUIDs are collected first because StopMusicByGUID erases from the map being walked, which would
// invalidate the loop's iterator. A looping track stays until it is stopped or its source is gone;
// a non-looping one is removed as soon as it is not playing.
void AudioManager::FixedUpdate() {
    if (m_musicAudio.empty()) return;
    m_removeGuids.clear();
    for (const auto& [guid, source] : m_musicAudio) {
        if (!source || (!source->loop && !source->IsPlaying())) m_removeGuids.push_back(guid);
    }
    for (const auto& guid : m_removeGuids) StopMusicByGUID(guid);
    m_removeGuids.clear();
}

// An unknown GUID does nothing. If the source is already gone, only the GUID record is erased; a
// path record may remain, and PlayMusic tests its Ref before reusing it.
void AudioManager::StopMusicByGUID(const std::string& guid) {
    const auto it = m_musicAudio.find(guid);
    if (it == m_musicAudio.end()) return;
    if (engine::AudioSource* source = it->second.Get()) {
        source->Stop();
        for (auto path = m_musicPathAudio.begin(); path != m_musicPathAudio.end(); ++path) {
            if (path->second.Get() == source) {
                m_musicPathAudio.erase(path);
                break;
            }
        }
        engine::Destroy(source->GetSceneObject());
    }
    m_musicAudio.erase(it);
}

// Mirror of StopMusicByGUID: the GUID record is found by comparing sources. Erasing it leaves the
// path iterator valid, as that belongs to the other map.
void AudioManager::StopMusicByPath(const std::string& path) {
    const auto it = m_musicPathAudio.find(path);
    if (it == m_musicPathAudio.end()) return;
    if (engine::AudioSource* source = it->second.Get()) {
        source->Stop();
        for (auto guid = m_musicAudio.begin(); guid != m_musicAudio.end(); ++guid) {
            if (guid->second.Get() == source) {
                m_musicAudio.erase(guid);
                break;
            }
        }
        engine::Destroy(source->GetSceneObject());
    }
    m_musicPathAudio.erase(it);
}

engine::AudioSource* AudioManager::GetMusicByGUID(const std::string& guid) const {
    const auto it = m_musicAudio.find(guid);
    return it != m_musicAudio.end() ? it->second.Get() : nullptr;
}

engine::AudioSource* AudioManager::GetMusicByPath(const std::string& path) const {
    const auto it = m_musicPathAudio.find(path);
    return it != m_musicPathAudio.end() ? it->second.Get() : nullptr;
}

// The clip is loaded before anything is compared, so isContinue can save a restart but not the
// load.
void AudioManager::PlayBgMusic(const std::string& resourcePath, bool isContinue, bool useSearchPath) {
    LoadClip(
        resourcePath, useSearchPath,
        [this, isContinue](const std::shared_ptr<engine::AudioClip>& clip) { PlayBgMusic(clip, isContinue); }, false);
}

void AudioManager::PlayBgMusic(const std::shared_ptr<engine::AudioClip>& clip, bool isContinue) {
    if (!clip || !clip->IsAlive() || !m_musicAS) return;
    // Continuing depends on it being the same clip object, not the same path. With isContinue
    // false, the same clip starts again from the beginning.
    if (isContinue && m_musicAS->IsPlaying() && m_musicAS->GetClip() == clip) return;
    m_musicAS->SetClip(clip);
    m_musicAS->SetTime(0.0f);
    m_musicAS->Play();
}

void AudioManager::StopBgMusic() {
    if (m_musicAS) m_musicAS->Stop();
}

// Tracks are stopped and both maps emptied before the children go, so no record outlives this
// call. The index loop relies on Destroy leaving the child list unchanged while it runs. The
// background source sits on the manager's own object, not on a child, and therefore needs its own
// stop.
void AudioManager::StopAll(bool stopBgMusic) {
    for (const auto& [guid, source] : m_musicAudio) {
        if (!source) continue;
        source->Stop();
        engine::Destroy(source->GetSceneObject());
    }
    m_musicAudio.clear();
    m_musicPathAudio.clear();
    engine::SceneObject& self = GetSceneObject();
    for (std::size_t i = 0; i < self.ChildCount(); ++i) engine::Destroy(self.Child(i));
    if (stopBgMusic) StopBgMusic();
}
