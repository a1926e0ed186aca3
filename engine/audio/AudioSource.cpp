/*
 * Holds the playback state of a source: a clip with a fractional frame position, the playing and
 * paused flags, and a list of one-shots. The methods here change only that state and mix nothing
 * themselves; AudioMixer, a friend, is told of the source while it is enabled.
 */
#include "engine/audio/AudioSource.h"

#include <algorithm>
#include <cmath>

#include "engine/audio/AudioClip.h"
#include "engine/audio/AudioMixer.h"
#include "engine/log/ModuleLog.h"

namespace engine {
namespace {

bool Live(const std::shared_ptr<AudioClip>& clip) { return clip && clip->IsAlive() && clip->Samples() > 0; }

}  // namespace

AudioSource::AudioSource() { SetReceivesFrameCalls(false); }

// Also runs for a source that was never enabled or is already unregistered, so Unregister has to
// accept both.
AudioSource::~AudioSource() { AudioMixer::Unregister(*this); }

void AudioSource::OnEnable() {
    AudioMixer::Register(*this);
    if (playOnAwake && Live(m_clip)) Play();
}

void AudioSource::OnDisable() {
    Stop();
    AudioMixer::Unregister(*this);
}

void AudioSource::SetClip(std::shared_ptr<AudioClip> clip) {
    if (clip == m_clip) return;
    m_clip = std::move(clip);
    m_playing = false;
    // The pause outlives the old clip only while one-shots are held by it. Left set with nothing
    // to hold, it would keep a later PlayOneShot silent, as that does not clear it.
    m_paused = m_paused && !m_oneShots.empty();
    m_position = 0.0;
}

void AudioSource::Play() {
    if (!IsActiveAndEnabled()) {
        ModuleLog::Warning("AudioSource on '" + GetSceneObject().Name() + "' cannot play while it is disabled");
        return;
    }
    if (!Live(m_clip)) return;
    if (m_playing) m_position = 0.0;
    m_playing = true;
    m_paused = false;
}

void AudioSource::Stop() {
    m_playing = false;
    m_paused = false;
    m_position = 0.0;
    m_oneShots.clear();
}

void AudioSource::Pause() {
    // m_playing stays set, which is how Play knows to restart a paused source.
    if (m_playing || !m_oneShots.empty()) m_paused = true;
}

void AudioSource::UnPause() { m_paused = false; }

void AudioSource::PlayOneShot(std::shared_ptr<AudioClip> clip, float volumeScale) {
    if (!IsActiveAndEnabled()) {
        ModuleLog::Warning("AudioSource on '" + GetSceneObject().Name() + "' cannot play while it is disabled");
        return;
    }
    if (!Live(clip)) return;
    // NaN, infinity and negative scales become 0; there is no upper limit.
    const float scale = std::isfinite(volumeScale) ? std::max(volumeScale, 0.0f) : 0.0f;
    m_oneShots.push_back(OneShot{std::move(clip), scale, 0.0});
}

bool AudioSource::IsPlaying() const { return (m_playing || !m_oneShots.empty()) && !m_paused; }

float AudioSource::GetTime() const {
    if (!m_clip || m_clip->Frequency() <= 0) return 0.0f;
    return static_cast<float>(m_position / m_clip->Frequency());
}

void AudioSource::SetTime(float seconds) {
    if (!m_clip || !std::isfinite(seconds)) return;
    // For example, 0.5 s at 48000 Hz is frame 24000.
    m_position = std::clamp(static_cast<double>(seconds) * m_clip->Frequency(), 0.0,
                            static_cast<double>(m_clip->Samples()));
}

int AudioSource::GetTimeSamples() const { return static_cast<int>(m_position); }

void AudioSource::SetTimeSamples(int frames) {
    if (!m_clip) return;
    m_position = std::clamp(static_cast<double>(frames), 0.0, static_cast<double>(m_clip->Samples()));
}

}  // namespace engine
