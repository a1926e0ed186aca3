#pragma once
// Plays the app's sounds: one looping background-music channel on the
// manager's own object, music tracks known by a GUID text (and by the path
// they were started from), and fire-and-forget sound effects. Every track
// and effect lives on a child object of the manager, so they all survive
// scene loads with it.
//
// Sounds named by path come from the built-in resources or, with loadPath
// StreamingAssets, from the persistent data folder (when the file is there)
// or the package content folder, always read through the web client.
//
// While the master volume is below 0.01 sound effects are skipped entirely;
// music still starts.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/audio/AudioSource.h"
#include "engine/core/Ref.h"
#include "engine/scene/SingletonComponent.h"
#include "engine/task/Task.h"

namespace engine {
class AudioClip;
}

class AudioManager : public engine::SingletonComponent<AudioManager> {
public:
    static constexpr const char* ClassName = "AudioManager";

    enum class LoadPath { Resources = 0, StreamingAssets = 1 };

    LoadPath loadPath = LoadPath::Resources;
    std::string searchPath;

    engine::AudioSource* BgmAudioSource() const { return m_musicAS.Get(); }
    // The master volume of the engine's listener.
    static float volume();
    static void SetVolume(float value);
    float bgMusicVolume() const;
    void SetBgMusicVolume(float value);

    void PlaySoundEffect(const std::string& resourcePath, float volume = 1.0f, float delay = 0.0f,
                         bool useSearchPath = true);
    void PlaySoundEffect(const std::shared_ptr<engine::AudioClip>& clip, float volume = 1.0f, float delay = 0.0f);
    void StopSoundEffect(const std::string& resourcePath);

    // The GUID of the track, or nothing.
    std::optional<std::string> PlayMusic(const std::string& resourcePath, float volume = 1.0f, bool isLoop = true,
                                         bool dontDestroy = true, bool useSearchPath = true);
    std::optional<std::string> PlayMusic(const std::shared_ptr<engine::AudioClip>& clip, float volume = 1.0f,
                                         bool isLoop = true, bool dontDestroy = true);
    void StopMusicByGUID(const std::string& guid);
    void StopMusicByPath(const std::string& path);
    engine::AudioSource* GetMusicByGUID(const std::string& guid) const;
    engine::AudioSource* GetMusicByPath(const std::string& path) const;

    void PlayBgMusic(const std::string& resourcePath, bool isContinue = true, bool useSearchPath = true);
    void PlayBgMusic(const std::shared_ptr<engine::AudioClip>& clip, bool isContinue = true);
    void StopBgMusic();
    void StopAll(bool stopBgMusic = true);

    // 32 lower-case hexadecimal digits grouped 8-4-4-4-12.
    static std::string NewGuid();

protected:
    void Awake() override;
    void FixedUpdate() override;

private:
    using ClipCallback = std::function<void(const std::shared_ptr<engine::AudioClip>&)>;

    // Loads a clip by path from where loadPath says; built-in resources
    // answer at once (nullptr when missing), files in a later frame (and not
    // at all when missing).
    void LoadClip(const std::string& path, bool useSearchPath, const ClipCallback& onLoaded, bool warnMissing);
    engine::Task LoadFromStreaminAssets(std::string path, ClipCallback onLoaded, bool useSearchPath);
    engine::Task DelayPlayAudio(engine::Ref<engine::AudioSource> audioSource, float delay, float clipLength);
    std::string Prefix(bool useSearchPath) const { return useSearchPath ? searchPath : std::string(); }

    engine::Ref<engine::AudioSource> m_musicAS;
    std::map<std::string, engine::Ref<engine::AudioSource>> m_musicAudio;
    std::map<std::string, engine::Ref<engine::AudioSource>> m_musicPathAudio;
    std::vector<std::string> m_removeGuids;
};
