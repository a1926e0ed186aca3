/*
 * Turns WAV or Ogg Vorbis bytes into playable clips and refuses data that cannot be played. Decode
 * runs DecodeData and passes its outcome to FromDecoded, so a caller can also run the two halves
 * apart. Successful paths end in Create, which checks the shape before a clip exists.
 */
#include "engine/audio/AudioClip.h"

#include "engine/audio/OggDecoder.h"
#include "engine/audio/WavCodec.h"
#include "engine/log/ModuleLog.h"

namespace engine {

AudioClip::AudioClip(Key, std::string name, AudioData data) : Asset(std::move(name)), m_data(std::move(data)) {}

std::shared_ptr<AudioClip> AudioClip::Create(std::string name, AudioData data) {
    if (std::string problem = data.Problem(); !problem.empty()) {
        ModuleLog::Error("AudioClip '" + name + "' cannot be created: " + problem);
        return nullptr;
    }
    return std::make_shared<AudioClip>(Key{}, std::move(name), std::move(data));
}

bool AudioClip::DecodeData(std::span<const std::uint8_t> bytes, AudioData& out, std::string& error) {
    if (WavCodec::IsWav(bytes)) return WavCodec::Decode(bytes, out, error);
    if (OggDecoder::IsOgg(bytes)) return OggDecoder::Decode(bytes, out, error);
    error = bytes.empty() ? "no data" : "neither a WAV file nor an Ogg Vorbis stream";
    return false;
}

std::shared_ptr<AudioClip> AudioClip::FromDecoded(std::string name, AudioData data, const std::string& error) {
    if (!error.empty()) {
        ModuleLog::Error("AudioClip '" + name + "' could not be decoded: " + error);
        return nullptr;
    }
    return Create(std::move(name), std::move(data));
}

std::shared_ptr<AudioClip> AudioClip::Decode(std::span<const std::uint8_t> bytes, std::string name) {
    AudioData data;
    std::string error;
    // FromDecoded tells failure by the text alone, so a decoder that fails without a reason is
    // given one here.
    if (!DecodeData(bytes, data, error) && error.empty()) error = "unknown error";
    return FromDecoded(std::move(name), std::move(data), error);
}

float AudioClip::Length() const {
    // Divides in double before narrowing: 96000 stereo samples at 48000 Hz are 48000 frames, 1
    // second.
    return m_data.frequency > 0 ? static_cast<float>(static_cast<double>(m_data.Frames()) / m_data.frequency) : 0.0f;
}

}  // namespace engine
