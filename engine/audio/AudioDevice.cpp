/*
 * Opens the default SDL output and feeds it by queueing samples. Open must succeed before Queue
 * has an effect; without a device Queue does nothing and QueuedFrames is 0. Each successful Open
 * holds one reference to SDL's audio subsystem, which Close gives back.
 */
#include "engine/audio/AudioDevice.h"

#include <algorithm>
#include <vector>

#include <SDL.h>

namespace engine {

bool AudioDevice::Open(int frequency, int channels, int bufferFrames, std::string& error) {
    Close();
    // SDL would otherwise turn Ctrl+C into a quit event nobody may be polling.
    if (!SDL_GetHint(SDL_HINT_NO_SIGNAL_HANDLERS)) SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // Reference-counted by SDL, so a window using SDL too is not disturbed.
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        error = SDL_GetError();
        return false;
    }
    SDL_AudioSpec want{};
    want.freq = frequency;
    want.format = AUDIO_F32SYS;
    want.channels = static_cast<Uint8>(channels);
    want.samples = static_cast<Uint16>(std::clamp(bufferFrames, 64, 8192));
    SDL_AudioSpec have{};
    const SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (device == 0) {
        error = SDL_GetError();
        // Balances the init above, as Close returns early when no device was stored.
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    m_device = device;
    m_channels = channels;
    m_bufferFrames = want.samples;
    // SDL opens devices paused, so nothing would play without this.
    SDL_PauseAudioDevice(device, 0);
    return true;
}

void AudioDevice::Close() {
    if (m_device == 0) return;
    SDL_CloseAudioDevice(m_device);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    m_device = 0;
}

std::size_t AudioDevice::QueuedFrames() const {
    if (m_device == 0) return 0;
    return SDL_GetQueuedAudioSize(m_device) / (sizeof(float) * static_cast<std::size_t>(m_channels));
}

void AudioDevice::Queue(const float* samples, std::size_t frames) {
    if (m_device == 0 || frames == 0) return;
    const std::size_t frameBytes = sizeof(float) * static_cast<std::size_t>(m_channels);
    const std::size_t queued = QueuedFrames();
    // With 1024-frame buffers and 300 frames queued, 1748 frames of silence bring the queue to
    // 2048 before the mix is added. Above 8192 queued frames the new block is dropped whole.
    const std::size_t cushion = 2 * m_bufferFrames;
    if (queued > 8 * m_bufferFrames) return;
    if (queued < m_bufferFrames) {
        const std::vector<float> silence((cushion - queued) * static_cast<std::size_t>(m_channels), 0.0f);
        SDL_QueueAudio(m_device, silence.data(), static_cast<Uint32>(silence.size() * sizeof(float)));
    }
    SDL_QueueAudio(m_device, samples, static_cast<Uint32>(frames * frameBytes));
}

}  // namespace engine
