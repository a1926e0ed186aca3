/*
 * Maps the audio classes' members to the names that scripts and object templates use. Each Reflect
 * function describes one class to a Reflector, and RegisterAudioTypes hands those functions to the
 * type registry along with the class names.
 */
#include "engine/audio/AudioReflection.h"

#include "engine/audio/AudioClip.h"
#include "engine/audio/AudioListener.h"
#include "engine/audio/AudioSource.h"
#include "engine/core/Reflector.h"

namespace engine {
namespace {

// Getters alone are given, so a clip's shape can be read but not changed through reflection.
void ReflectAudioClip(Reflector<AudioClip>& r) {
    r.Property("length", &AudioClip::Length, Access::ScriptRead)
        .Property("samples", &AudioClip::Samples, Access::ScriptRead)
        .Property("channels", &AudioClip::Channels, Access::ScriptRead)
        .Property("frequency", &AudioClip::Frequency, Access::ScriptRead);
}

// The clip goes through SetClip, so assigning a different one also stops and rewinds the source.
// PlayOneShot is registered twice because a member pointer carries no default argument: the lambda
// supplies the one-argument form, which plays at scale 1.
void ReflectAudioSource(Reflector<AudioSource>& r) {
    r.Base<Behaviour>()
        .Field("volume", &AudioSource::volume, Access::All)
        .Field("pitch", &AudioSource::pitch, Access::All)
        .Field("loop", &AudioSource::loop, Access::All)
        .Field("playOnAwake", &AudioSource::playOnAwake, Access::All)
        .Field("mute", &AudioSource::mute, Access::All)
        .Property("clip", &AudioSource::GetClip, &AudioSource::SetClip, Access::All)
        .Property("time", &AudioSource::GetTime, &AudioSource::SetTime, Access::Script)
        .Property("timeSamples", &AudioSource::GetTimeSamples, &AudioSource::SetTimeSamples, Access::Script)
        .Property("isPlaying", &AudioSource::IsPlaying, Access::ScriptRead)
        .Method("Play", &AudioSource::Play)
        .Method("Stop", &AudioSource::Stop)
        .Method("Pause", &AudioSource::Pause)
        .Method("UnPause", &AudioSource::UnPause)
        .Method("PlayOneShot", &AudioSource::PlayOneShot)
        .Method("PlayOneShot",
                [](AudioSource& source, std::shared_ptr<AudioClip> clip) { source.PlayOneShot(std::move(clip)); });
}

void ReflectAudioListener(Reflector<AudioListener>& r) {
    r.StaticField("volume", &AudioListener::volume, Access::Script)
        .StaticField("pause", &AudioListener::pause, Access::Script);
}

}  // namespace

void RegisterAudioTypes() {
    TypeRegistry::Register<AudioClip>("AudioClip", &ReflectAudioClip);
    TypeRegistry::Register<AudioSource>("AudioSource", &ReflectAudioSource);
    TypeRegistry::Register<AudioListener>("AudioListener", &ReflectAudioListener);
}

}  // namespace engine
