/*
 * Mixes the registered sources into one float buffer per engine frame and hands it to the output
 * device, the capture, or both. Registering a source hooks FrameEnd into the current engine;
 * FrameEnd turns elapsed time into a frame count and calls Mix, which runs MixSource for each
 * source, and that advances voices through MixVoice. Everything shares the single MixerState,
 * which has no lock, so calls must stay on one thread. The hook's end closes the device, while
 * registered sources stay listed.
 */
#include "engine/audio/AudioMixer.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "engine/audio/AudioClip.h"
#include "engine/audio/AudioData.h"
#include "engine/audio/AudioDevice.h"
#include "engine/audio/AudioListener.h"
#include "engine/audio/AudioSource.h"
#include "engine/audio/WavCodec.h"
#include "engine/log/ModuleLog.h"
#include "engine/loop/Engine.h"
#include "engine/loop/Time.h"

namespace engine {
namespace {

// Frames a frame's delta is short of a whole one by float rounding still
// count as whole, so 0.7 s at 10 kHz is 7000 frames and not 6999.
constexpr double kFrameTolerance = 1e-3;
constexpr float kMaxPitch = 3.0f;

// Owned by the listener the mixer adds to an engine's frame end, so it goes
// when that engine's events do.
struct EngineHook {
    EngineHook() = default;
    EngineHook(const EngineHook&) = delete;
    EngineHook& operator=(const EngineHook&) = delete;
    ~EngineHook();
};

struct MixerState {
    AudioSettings settings;
    std::vector<AudioSource*> sources;
    std::vector<float> buffer;
    // The part of a frame carried from one engine frame to the next, so rounding does not make
    // sound drift from the clock.
    double pendingFrames = 0.0;
    std::uint64_t framesMixed = 0;
    bool capturing = false;
    std::size_t captureLimit = 0;  // samples
    std::vector<float> captured;
    AudioDevice device;
    // Set before the first attempt, so a machine without sound is asked and logged once, not every
    // frame. Configure and the end of the hook clear it.
    bool deviceTried = false;
    // Weak, because the engine's listener must be the owner: a strong reference here would keep
    // the hook alive past its engine, and its destructor would not run when the engine's events
    // go.
    std::weak_ptr<EngineHook> hook;
};

MixerState& State() {
    static MixerState state;
    return state;
}

EngineHook::~EngineHook() {
    MixerState& s = State();
    s.device.Close();
    s.deviceTried = false;
    s.pendingFrames = 0.0;
    AudioListener::Reset();
}

AudioSettings Clamped(AudioSettings settings) {
    settings.channels = std::clamp(settings.channels, 1, 2);
    settings.frequency = std::clamp(settings.frequency, AudioData::kMinFrequency, AudioData::kMaxFrequency);
    settings.deviceBufferFrames = std::clamp(settings.deviceBufferFrames, 64, 8192);
    return settings;
}

// Adds `frames` output frames of one voice into `out`, from `position` (in
// clip frames) onwards by `step` clip frames per output frame, with linear
// interpolation; at a whole position and step 1 the clip's samples come
// through unchanged. True when a voice that does not loop has reached its
// end.
bool MixVoice(const AudioClip& clip, double& position, bool loop, float gain, double step, float* out,
              std::size_t frames, int outChannels) {
    const std::vector<float>& data = clip.Data();
    const int channels = clip.Channels();
    const std::size_t length = static_cast<std::size_t>(clip.Samples());
    // A destroyed clip has no samples either, so its voice ends here before anything is indexed.
    if (length == 0) return true;
    const double end = static_cast<double>(length);
    for (std::size_t f = 0; f < frames; ++f) {
        if (position >= end) {
            if (!loop) return true;
            // Keeps the overshoot so a loop stays in time: position 1002.5 in a clip of 1000
            // frames goes on at 2.5.
            position = std::fmod(position, end);
        }
        const std::size_t i = static_cast<std::size_t>(position);
        const float frac = static_cast<float>(position - static_cast<double>(i));
        // The last frame has no successor: a loop blends it towards frame 0 for a smooth seam, any
        // other voice towards itself.
        const std::size_t j = i + 1 < length ? i + 1 : (loop ? 0 : i);
        const float* a = &data[i * static_cast<std::size_t>(channels)];
        const float* b = &data[j * static_cast<std::size_t>(channels)];
        float* o = out + f * static_cast<std::size_t>(outChannels);
        if (outChannels == 1 && channels > 1) {
            float sum = 0.0f;
            // Mono output takes the average of the clip's channels, so 0.4 and 0.2 give 0.3 and a
            // wide clip gets no louder than a mono one.
            for (int c = 0; c < channels; ++c) sum += a[c] + (b[c] - a[c]) * frac;
            o[0] += sum / static_cast<float>(channels) * gain;
        } else {
            for (int c = 0; c < outChannels; ++c) {
                // Wraps around the clip's channels, so a mono clip feeds both outputs. A clip with
                // more channels than the output gives just its first ones.
                const int sc = c % channels;
                o[c] += (a[sc] + (b[sc] - a[sc]) * frac) * gain;
            }
        }
        position += step;
    }
    // Checked again after the block, so a voice that ends exactly on its last frame is reported
    // now and not one block later.
    if (position >= end) {
        if (!loop) return true;
        position = std::fmod(position, end);
    }
    return false;
}

// Volumes outside 0..1 are clamped; NaN is silence.
float Unit(float value) { return std::isfinite(value) ? std::clamp(value, 0.0f, 1.0f) : 0.0f; }

// Clip frames to advance per output frame: a 22050 Hz clip at pitch 1 on a 44100 Hz output moves
// by 0.5, and pitch 2 makes that 1. Pitches above kMaxPitch play at kMaxPitch.
double Step(const AudioClip& clip, float pitch, int outFrequency) {
    return static_cast<double>(clip.Frequency()) / outFrequency * std::min(pitch, kMaxPitch);
}

bool WantsDevice(const AudioSettings& settings) {
    switch (settings.output) {
        case AudioOutput::Null: return false;
        case AudioOutput::Device: return true;
        case AudioOutput::Auto: break;
    }
    // Auto opens a device just for an engine whose clock is not virtual; without an engine, or on
    // a virtual clock, the mix has no output.
    const Engine* engine = Engine::Current();
    return engine && !engine->GetClock().IsVirtual();
}

void FrameEnd() {
    MixerState& s = State();
    s.pendingFrames += static_cast<double>(Time::unscaledDeltaTime) * s.settings.frequency;
    const double whole = std::floor(s.pendingFrames + kFrameTolerance);
    if (whole < 1.0) return;
    // The tolerance can round up, leaving a tiny negative rest, which is set to 0. A delta worth
    // 800.4 frames mixes 800 and carries 0.4.
    s.pendingFrames = std::max(0.0, s.pendingFrames - whole);
    AudioMixer::Mix(static_cast<std::size_t>(whole));
}

}  // namespace

// Closes the device so that the next Mix can open one with the new settings. The capture is
// dropped too, since WriteCapture describes the samples by the current settings and old ones could
// have another rate or channel count. Sources and the engine hook are left alone.
void AudioMixer::Configure(const AudioSettings& settings) {
    MixerState& s = State();
    s.device.Close();
    s.deviceTried = false;
    s.settings = Clamped(settings);
    s.pendingFrames = 0.0;
    s.framesMixed = 0;
    s.capturing = false;
    std::vector<float>().swap(s.captured);
}

const AudioSettings& AudioMixer::Settings() { return State().settings; }

bool AudioMixer::DeviceOpen() { return State().device.IsOpen(); }

std::uint64_t AudioMixer::FramesMixed() { return State().framesMixed; }

void AudioMixer::Mix(std::size_t frames) {
    MixerState& s = State();
    if (frames == 0) return;
    const int channels = s.settings.channels;
    // The device is opened late, by the first block in which a source is sounding, so an app that
    // plays nothing never claims the hardware.
    if (!s.device.IsOpen() && !s.deviceTried && WantsDevice(s.settings) && AnySounding()) {
        s.deviceTried = true;
        std::string error;
        if (!s.device.Open(s.settings.frequency, channels, s.settings.deviceBufferFrames, error)) {
            ModuleLog::Info("no output device (" + error + "); sound is mixed without output");
        }
    }
    // Voices add into the buffer, so it must start at zero. While the listener is paused it stays
    // so, and this silence is still counted, queued and captured.
    s.buffer.assign(frames * static_cast<std::size_t>(channels), 0.0f);
    if (!AudioListener::pause) {
        const float master = Unit(AudioListener::volume);
        for (AudioSource* source : s.sources) MixSource(*source, master, frames);
    }
    // Clamped after the sum, so two voices at 0.8 give 1.0 and not 1.6. The device and the capture
    // receive the same clamped samples.
    for (float& sample : s.buffer) sample = std::clamp(sample, -1.0f, 1.0f);
    s.framesMixed += frames;
    if (s.device.IsOpen()) s.device.Queue(s.buffer.data(), frames);
    if (s.capturing && s.captured.size() < s.captureLimit) {
        const std::size_t take = std::min(s.buffer.size(), s.captureLimit - s.captured.size());
        s.captured.insert(s.captured.end(), s.buffer.begin(), s.buffer.begin() + static_cast<std::ptrdiff_t>(take));
    }
}

void AudioMixer::StartCapture(double maxSeconds) {
    MixerState& s = State();
    s.capturing = true;
    std::vector<float>().swap(s.captured);
    const double limit = std::max(0.0, maxSeconds) * s.settings.frequency * s.settings.channels;
    // Capped while still a double, so a huge duration cannot overflow the conversion. Two seconds
    // of 48 kHz stereo are 192000 samples; a negative duration captures nothing.
    s.captureLimit = static_cast<std::size_t>(std::min(limit, static_cast<double>(AudioData::kMaxSamples)));
}

void AudioMixer::StopCapture() { State().capturing = false; }

bool AudioMixer::Capturing() { return State().capturing; }

const std::vector<float>& AudioMixer::Captured() { return State().captured; }

bool AudioMixer::WriteCapture(const std::string& path) {
    const MixerState& s = State();
    if (!WavCodec::WriteFloat(path, s.captured, s.settings.channels, s.settings.frequency)) {
        ModuleLog::Error("cannot write the captured mix to " + path);
        return false;
    }
    return true;
}

void AudioMixer::EnsureInstalled() {
    MixerState& s = State();
    Engine* engine = Engine::Current();
    // An expired hook means the engine it served has dropped its listener, so a new one may be
    // added. A live hook stops a second one, which would mix each frame twice.
    if (!engine || !s.hook.expired()) return;
    auto hook = std::make_shared<EngineHook>();
    // The copy held by this lambda is what keeps the hook alive once the function returns.
    engine->OnFrameEnd.Add([hook] { FrameEnd(); });
    s.hook = hook;
}

void AudioMixer::Reset() {
    Configure(AudioSettings{});
    AudioListener::Reset();
}

bool AudioMixer::AnySounding() {
    for (const AudioSource* source : State().sources)
        if ((source->m_playing || !source->m_oneShots.empty()) && !source->m_paused) return true;
    return false;
}

void AudioMixer::MixSource(AudioSource& source, float master, std::size_t frames) {
    if (source.m_paused) return;
    MixerState& s = State();
    const int outFrequency = s.settings.frequency;
    const int outChannels = s.settings.channels;
    // A muted source is still mixed at gain 0, so its position moves on and unmuting resumes where
    // the sound would have been.
    const float gain = source.mute ? 0.0f : Unit(source.volume) * master;
    // A pitch of 0 (or NaN) holds the place, silently.
    const bool moving = source.pitch > 0.0f;
    if (source.m_playing) {
        if (!source.m_clip || !source.m_clip->IsAlive()) {
            source.m_playing = false;
            source.m_position = 0.0;
        } else if (moving && MixVoice(*source.m_clip, source.m_position, source.loop, gain,
                                      Step(*source.m_clip, source.pitch, outFrequency), s.buffer.data(), frames,
                                      outChannels)) {
            source.m_playing = false;
            source.m_position = 0.0;
        }
    }
    // One-shots hold their place along with the main voice.
    if (!moving) return;
    auto& shots = source.m_oneShots;
    // The predicate does the mixing as well as the test. remove_if calls it exactly once per
    // element, so each shot is added and advanced once per block. Shots never loop, and they
    // follow the source's pitch and volume with their own scale on top.
    shots.erase(std::remove_if(shots.begin(), shots.end(),
                               [&](AudioSource::OneShot& shot) {
                                   if (!shot.clip->IsAlive()) return true;
                                   return MixVoice(*shot.clip, shot.position, false, gain * shot.volumeScale,
                                                   Step(*shot.clip, source.pitch, outFrequency), s.buffer.data(),
                                                   frames, outChannels);
                               }),
                shots.end());
}

void AudioMixer::Register(AudioSource& source) {
    auto& sources = State().sources;
    if (std::find(sources.begin(), sources.end(), &source) == sources.end()) sources.push_back(&source);
    // Also runs for a source already listed, so registering again under a new engine hooks the
    // mixer into that one.
    EnsureInstalled();
}

// The list holds bare pointers that Mix follows, so a source must be taken off before its memory
// goes. An unlisted source changes nothing.
void AudioMixer::Unregister(AudioSource& source) {
    auto& sources = State().sources;
    sources.erase(std::remove(sources.begin(), sources.end(), &source), sources.end());
}

}  // namespace engine
