#pragma once
// The system's audio output through SDL2, fed from the main thread: each
// frame's mix is queued (SDL_QueueAudio), so no callback thread ever reads
// engine state. The queue is kept a couple of device buffers ahead; when it
// runs low (at start, or after a long frame) silence fills the gap, and when
// frames run ahead of the device the excess is dropped rather than let the
// delay grow.

#include <cstddef>
#include <cstdint>
#include <string>

namespace engine {

class AudioDevice {
public:
    AudioDevice() = default;
    AudioDevice(const AudioDevice&) = delete;
    AudioDevice& operator=(const AudioDevice&) = delete;
    ~AudioDevice() { Close(); }

    // Opens the default output for interleaved float samples; SDL converts
    // to whatever the hardware takes. False with a reason when no device
    // opens (no audio system, no card, a headless machine).
    bool Open(int frequency, int channels, int bufferFrames, std::string& error);
    void Close();
    bool IsOpen() const { return m_device != 0; }

    void Queue(const float* samples, std::size_t frames);
    std::size_t QueuedFrames() const;

private:
    std::uint32_t m_device = 0;
    int m_channels = 0;
    std::size_t m_bufferFrames = 0;
};

}  // namespace engine
