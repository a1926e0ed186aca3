/*
 * Builds test input as plain byte strings and float lists. The sample helpers produce raw data,
 * FmtChunk and Chunk put an id and a length in front of it, and Riff sets the outer header before
 * the joined chunks, so a test can leave out, reorder or falsify one piece at a time. MakeClip
 * needs no file: it hands floats straight to AudioClip::Create, and Constant and Ramp go through
 * it. MixerScope works on the static AudioMixer, so two scopes must not overlap: the inner one
 * would reset the outer one's state.
 */
#pragma once
// Shared pieces of the audio tests: WAV files written byte by byte (apart
// from the codec under test), clips made from sample lists, the fixtures.

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/audio/AudioClip.h"
#include "engine/audio/AudioListener.h"
#include "engine/audio/AudioMixer.h"
#include "tests/support/RealTime.h"
#include "tests/support/TempDir.h"

namespace audiotest {

inline std::filesystem::path Fixture(const std::string& name) {
    return std::filesystem::path(CRAYON_TEST_DIR) / "fixtures" / name;
}

// The length comes from the string, so zero bytes inside it survive; a literal holding them must
// be passed as std::string with a count.
inline std::vector<std::uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

inline void Put16(std::string& out, unsigned v) {
    out.push_back(static_cast<char>(v & 0xff));
    out.push_back(static_cast<char>((v >> 8) & 0xff));
}
inline void Put32(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

// Tests fill this by position, so the field order matters: {1, 2, 8000, 16, 1, 6} sets subTag 1
// and blockAlign 6.
struct WavFormat {
    unsigned tag = 1;  // 1 PCM, 3 float, 0xFFFE extensible
    unsigned channels = 1;
    std::uint32_t frequency = 8000;
    unsigned bits = 16;
    unsigned subTag = 1;  // the sub-format of the extensible layout
    unsigned blockAlign = 0;  // 0: channels * bits / 8
};

inline std::string FmtChunk(const WavFormat& f) {
    // The division rounds down: mono at 12 bits would give 1 and at 4 bits 0, so such cases pass
    // blockAlign themselves.
    const unsigned align = f.blockAlign ? f.blockAlign : f.channels * f.bits / 8;
    std::string body;
    Put16(body, f.tag);
    Put16(body, f.channels);
    Put32(body, f.frequency);
    Put32(body, f.frequency * align);
    Put16(body, align);
    Put16(body, f.bits);
    if (f.tag == 0xFFFE) {
        // Counts the bytes that follow it: 2 for the bits, 4, 2 for subTag and the 14 of the tail.
        // The body grows from 16 to 40 bytes, both even, so no padding is needed.
        Put16(body, 22);
        Put16(body, f.bits);
        Put32(body, f.channels == 2 ? 3u : 4u);
        Put16(body, f.subTag);
        const unsigned char tail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                        0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
        body.append(reinterpret_cast<const char*>(tail), sizeof tail);
    }
    std::string chunk = "fmt ";
    Put32(chunk, static_cast<std::uint32_t>(body.size()));
    return chunk + body;
}

inline std::string Chunk(const std::string& id, const std::string& body, std::uint32_t declared = UINT32_MAX) {
    std::string chunk = id;
    // UINT32_MAX means "use the real size", so that value cannot be declared through this
    // parameter.
    Put32(chunk, declared == UINT32_MAX ? static_cast<std::uint32_t>(body.size()) : declared);
    chunk += body;
    // The pad byte is not counted in the length: "abc" declares 3 but takes 4 bytes.
    if (body.size() % 2) chunk.push_back('\0');
    return chunk;
}

inline std::string Riff(const std::string& chunks) {
    std::string out = "RIFF";
    // The 4 is for "WAVE"; the "RIFF" id and this length field are not counted.
    Put32(out, static_cast<std::uint32_t>(4 + chunks.size()));
    return out + "WAVE" + chunks;
}

inline std::string Wav(const WavFormat& f, const std::string& data) { return Riff(FmtChunk(f) + Chunk("data", data)); }

// Little-endian integers of `bits` bits.
inline std::string IntSamples(const std::vector<std::int64_t>& values, unsigned bits) {
    std::string out;
    // Going through uint64 gives two's complement bytes, so -1 at 24 bits becomes ff ff ff. Higher
    // bits are dropped without a check.
    for (std::int64_t v : values)
        for (unsigned b = 0; b < bits / 8; ++b) out.push_back(static_cast<char>((static_cast<std::uint64_t>(v) >> (8 * b)) & 0xff));
    return out;
}
inline std::string FloatSamples(const std::vector<float>& values) {
    std::string out(values.size() * 4, '\0');
    // Copies the host's own layout, which matches the file only on a little-endian machine.
    std::memcpy(out.data(), values.data(), out.size());
    return out;
}
inline std::string DoubleSamples(const std::vector<double>& values) {
    std::string out(values.size() * 8, '\0');
    std::memcpy(out.data(), values.data(), out.size());
    return out;
}

inline std::shared_ptr<engine::AudioClip> MakeClip(std::vector<float> samples, int channels = 1,
                                                   int frequency = 8000, std::string name = "clip") {
    engine::AudioData data;
    data.channels = channels;
    data.frequency = frequency;
    data.samples = std::move(samples);
    return engine::AudioClip::Create(std::move(name), std::move(data));
}

// `frames` frames of one constant value.
inline std::shared_ptr<engine::AudioClip> Constant(float value, int frames, int frequency = 8000) {
    return MakeClip(std::vector<float>(static_cast<std::size_t>(frames), value), 1, frequency);
}

// A rising line below 1: every frame tells where in the clip it came from.
inline std::shared_ptr<engine::AudioClip> Ramp(int frames, int frequency = 8000, float scale = 0.0f) {
    // Zero stands for "choose one": 9 frames give a step of 0.1 and end at 0.9. Counting from i +
    // 1 keeps the first frame apart from silence.
    if (scale == 0.0f) scale = 0.9f / static_cast<float>(frames);
    std::vector<float> samples(static_cast<std::size_t>(frames));
    for (int i = 0; i < frames; ++i) samples[static_cast<std::size_t>(i)] = scale * static_cast<float>(i + 1);
    return MakeClip(std::move(samples), 1, frequency, "ramp");
}

// Puts the mixer into a known state for one test and back afterwards.
struct MixerScope {
    explicit MixerScope(int frequency = 8000, int channels = 1,
                        engine::AudioOutput output = engine::AudioOutput::Null) {
        engine::AudioMixer::Reset();
        engine::AudioSettings settings;
        settings.frequency = frequency;
        settings.channels = channels;
        settings.output = output;
        engine::AudioMixer::Configure(settings);
        engine::AudioMixer::StartCapture();
    }
    // Runs also when a failed ASSERT leaves the test early, so the next test does not inherit
    // these settings.
    ~MixerScope() { engine::AudioMixer::Reset(); }
    MixerScope(const MixerScope&) = delete;
    MixerScope& operator=(const MixerScope&) = delete;
};

}  // namespace audiotest
