#pragma once
// A sound held in memory as interleaved float PCM (see AudioData), decoded
// from WAV or Ogg Vorbis. An asset: held by std::shared_ptr; destroying it
// frees the samples, and sources playing it stop.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/audio/AudioData.h"
#include "engine/core/Asset.h"

namespace engine {

class AudioClip : public Asset {
    struct Key {};

public:
    // Null (with a logged error) when the data breaks AudioData's limits.
    static std::shared_ptr<AudioClip> Create(std::string name, AudioData data);
    // Decodes WAV or Ogg Vorbis, told apart by their signatures. A file that
    // does not decode is no clip: null, with a logged error naming the clip
    // and the reason.
    static std::shared_ptr<AudioClip> Decode(std::span<const std::uint8_t> bytes, std::string name);
    // The decoding alone, without a clip or a log line; safe on any thread.
    static bool DecodeData(std::span<const std::uint8_t> bytes, AudioData& out, std::string& error);
    // The clip from what DecodeData gave (on the main thread): with an
    // error, null and the same logged error as Decode.
    static std::shared_ptr<AudioClip> FromDecoded(std::string name, AudioData data, const std::string& error);

    AudioClip(Key, std::string name, AudioData data);

    int Channels() const { return m_data.channels; }
    int Frequency() const { return m_data.frequency; }
    // Frames (samples per channel); 0 once destroyed.
    int Samples() const { return static_cast<int>(m_data.Frames()); }
    // Seconds.
    float Length() const;
    // Interleaved samples; empty once destroyed.
    const std::vector<float>& Data() const { return m_data.samples; }

protected:
    void OnObjectDestroyed() override { std::vector<float>().swap(m_data.samples); }

private:
    AudioData m_data;
};

}  // namespace engine
