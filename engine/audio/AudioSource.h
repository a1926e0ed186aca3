#pragma once
// Plays a clip through the mixer. Playback advances only as the mixer mixes,
// which the engine's frame loop drives with unscaled time (see AudioMixer),
// so GetTime() and IsPlaying() follow engine time, virtual time in tests.
//
// A source plays while it is active and enabled: disabling it stops it, and
// with playOnAwake it starts whenever it becomes enabled with a clip (for an
// object built from a template, on creation). A clip that ends stops the
// source and rewinds it, unless the source loops. PlayOneShot sounds a clip
// on top of the source's own, at the source's volume times a scale; Stop and
// Pause act on those sounds too.

#include <memory>
#include <vector>

#include "engine/core/Behaviour.h"

namespace engine {

class AudioClip;

class AudioSource : public Behaviour {
public:
    AudioSource();
    ~AudioSource() override;

    float volume = 1.0f;  // 0..1
    // Playback speed, which also shifts the pitch; clamped to 0..3 (0 holds).
    float pitch = 1.0f;
    bool loop = false;
    bool playOnAwake = true;
    // Silences the source; it goes on advancing.
    bool mute = false;

    const std::shared_ptr<AudioClip>& GetClip() const { return m_clip; }
    // A different clip stops the source and rewinds it.
    void SetClip(std::shared_ptr<AudioClip> clip);

    // From the current time when stopped (0 unless SetTime moved it); a
    // playing or paused source starts over. Nothing without a live clip or
    // while the source is not active and enabled.
    void Play();
    void Stop();
    void Pause();
    void UnPause();
    void PlayOneShot(std::shared_ptr<AudioClip> clip, float volumeScale = 1.0f);

    // Playing (its clip or a one-shot) and not paused. The listener's global
    // pause does not change it.
    bool IsPlaying() const;
    // Seconds into the clip.
    float GetTime() const;
    // Clamped to the clip's length.
    void SetTime(float seconds);
    // Frames into the clip.
    int GetTimeSamples() const;
    void SetTimeSamples(int frames);

protected:
    void OnEnable() override;
    void OnDisable() override;

private:
    friend class AudioMixer;

    struct OneShot {
        std::shared_ptr<AudioClip> clip;
        float volumeScale;
        double position;
    };

    std::shared_ptr<AudioClip> m_clip;
    double m_position = 0.0;  // in clip frames
    bool m_playing = false;
    bool m_paused = false;
    std::vector<OneShot> m_oneShots;
};

}  // namespace engine
