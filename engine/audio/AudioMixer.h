#pragma once
// Mixes every playing source into one stream and sends it to an output.
//
// Time: at the end of each engine frame the mixer mixes exactly as many
// output frames as the frame's unscaled delta covers at the output
// frequency (the fraction carried to the next frame), and playback advances
// by that much. Unscaled, because sound goes on while the game's time scale
// is 0 (a paused menu keeps its music); AudioListener::pause is the way to
// hold every sound. With a virtual clock this is deterministic: a test that
// steps 0.5 s of frames has mixed 0.5 s of sound.
//
// Outputs: the system's audio device through SDL2, opened the first time a
// sound plays, or the null output, which plays nothing and costs nothing.
// Auto uses the device only on a real-time clock (a virtual clock is not
// real time, so a device would starve or overflow) and falls back to the
// null output, logging why once, when no device opens. Either way the mix
// can be captured and written as a WAV file.
//
// Main thread. The mixer hooks itself into the current engine the first
// time a source is enabled; when that engine ends the device is closed and
// the listener's settings go back to their defaults.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace engine {

class AudioSource;

enum class AudioOutput { Auto, Device, Null };

struct AudioSettings {
    int frequency = 48000;
    int channels = 2;  // 1 or 2
    AudioOutput output = AudioOutput::Auto;
    // Frames per device buffer; the device is kept this many buffers ahead.
    int deviceBufferFrames = 1024;
};

class AudioMixer {
public:
    // Applies at once: an open device is closed (reopened in the new format
    // when sound next plays) and a capture is dropped. Out-of-range values
    // are clamped (channels 1..2, frequency to AudioData's range).
    static void Configure(const AudioSettings& settings);
    static const AudioSettings& Settings();

    // Whether the mix goes to a device now.
    static bool DeviceOpen();

    // Mixes `frames` output frames: what the frame hook does each frame.
    // Sources advance; the result also goes to the device and the capture.
    static void Mix(std::size_t frames);
    // Output frames mixed since the mixer was configured or reset.
    static std::uint64_t FramesMixed();

    // Keeps everything mixed from now on (up to `maxSeconds`) in memory.
    static void StartCapture(double maxSeconds = 600.0);
    static void StopCapture();
    static bool Capturing();
    // Interleaved in the output's channel count and frequency.
    static const std::vector<float>& Captured();
    // The capture as a 32-bit float WAV file.
    static bool WriteCapture(const std::string& path);

    // Hooks the frame loop of the current engine (once per engine).
    static void EnsureInstalled();

    // Default settings, no capture, device closed, listener defaults.
    static void Reset();

private:
    friend class AudioSource;
    static void Register(AudioSource& source);
    static void Unregister(AudioSource& source);
    static bool AnySounding();
    static void MixSource(AudioSource& source, float master, std::size_t frames);
};

}  // namespace engine
