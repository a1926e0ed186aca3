/*
 * Turns WAV bytes into float samples and float samples into WAV bytes. Decode walks the RIFF
 * chunks, noting the format fields and where the data lies, checks them together once the walk is
 * over, and only then converts sample by sample through ReadSample. EncodeFloat goes the other
 * way, filling a buffer of exact size through Writer, and WriteFloat puts the result on disk.
 */
#include "engine/audio/WavCodec.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>

namespace engine {
namespace {

constexpr std::uint16_t kFormatPcm = 1;
constexpr std::uint16_t kFormatFloat = 3;
constexpr std::uint16_t kFormatExtensible = 0xFFFE;
// The sub-format GUID of the extensible layout is the format tag followed
// by these fourteen bytes.
constexpr std::uint8_t kGuidTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                        0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

std::uint16_t U16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
// Built byte by byte, so the result depends on neither the host's byte order nor the pointer's
// alignment.
std::uint32_t U32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// The finite test comes first because std::clamp would let NaN through. Infinity becomes 0 rather
// than full scale.
float Clean(double value) {
    if (!std::isfinite(value)) return 0.0f;
    return static_cast<float>(std::clamp(value, -1.0, 1.0));
}

// Expects a format and bit depth that Decode has accepted, with that many bytes readable at p.
// Integers are divided by half their range: 16-bit -32768 gives -1.0 and 32767 gives about
// 0.99997.
float ReadSample(const std::uint8_t* p, std::uint16_t format, int bits) {
    if (format == kFormatFloat) {
        if (bits == 32) {
            const std::uint32_t raw = U32(p);
            float value;
            std::memcpy(&value, &raw, sizeof value);
            return Clean(value);
        }
        const std::uint64_t raw = U32(p) | (static_cast<std::uint64_t>(U32(p + 4)) << 32);
        double value;
        std::memcpy(&value, &raw, sizeof value);
        return Clean(value);
    }
    switch (bits) {
        // 8-bit WAV samples are unsigned with silence at 128, so 0 gives -1.0 and 255 gives about
        // 0.992.
        case 8: return (static_cast<int>(p[0]) - 128) / 128.0f;
        case 16: return static_cast<std::int16_t>(U16(p)) / 32768.0f;
        case 24: {
            // Sign-extend through the top byte of a 32-bit value.
            const std::int32_t value = static_cast<std::int32_t>(
                (static_cast<std::uint32_t>(p[0]) << 8) | (static_cast<std::uint32_t>(p[1]) << 16) |
                (static_cast<std::uint32_t>(p[2]) << 24));
            // The shift brings the value back down with its sign: bytes FF FF FF make 0xFFFFFF00,
            // which is -256, and then -1.
            return static_cast<float>((value >> 8) / 8388608.0);
        }
        // Divided as double, which holds every 32-bit integer exactly, so rounding happens once,
        // in the cast to float.
        default: return static_cast<float>(static_cast<std::int32_t>(U32(p)) / 2147483648.0);
    }
}

// Writes little-endian fields at a cursor into a buffer sized beforehand.
struct Writer {
    // Nothing checks the end of the buffer; the caller must have made room for every field it
    // writes.
    std::uint8_t* at;
    void U16(std::uint16_t v) {
        at[0] = static_cast<std::uint8_t>(v & 0xff);
        at[1] = static_cast<std::uint8_t>(v >> 8);
        at += 2;
    }
    void U32(std::uint32_t v) {
        for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>((v >> (8 * i)) & 0xff);
        at += 4;
    }
    // The array type accepts a four-letter literal with its terminator, which is not copied.
    void Tag(const char (&tag)[5]) {
        std::memcpy(at, tag, 4);
        at += 4;
    }
};

}  // namespace

bool WavCodec::IsWav(std::span<const std::uint8_t> bytes) {
    return bytes.size() >= 12 && std::memcmp(bytes.data(), "RIFF", 4) == 0 &&
           std::memcmp(bytes.data() + 8, "WAVE", 4) == 0;
}

// `out` is assigned only after every check has passed, so a failure leaves it as it was.
bool WavCodec::Decode(std::span<const std::uint8_t> bytes, AudioData& out, std::string& error) {
    if (!IsWav(bytes)) {
        error = "not a RIFF WAVE file";
        return false;
    }
    const std::uint8_t* base = bytes.data();
    const std::size_t size = bytes.size();

    bool haveFormat = false, haveData = false;
    std::uint16_t format = 0, channels = 0, blockAlign = 0, bits = 0;
    std::uint32_t frequency = 0;
    std::size_t dataOffset = 0, dataSize = 0;

    std::size_t offset = 12;
    // Room for the eight-byte chunk header keeps `size - body` below from wrapping. The data chunk
    // may come before the format, since only its place is recorded here.
    while (offset + 8 <= size && !(haveFormat && haveData)) {
        const std::uint8_t* header = base + offset;
        const std::size_t declared = U32(header + 4);
        const std::size_t body = offset + 8;
        // A chunk that claims more than the file holds is cut to what is there: 1000 declared with
        // 600 left gives 600.
        const std::size_t available = std::min(declared, size - body);
        if (std::memcmp(header, "fmt ", 4) == 0 && !haveFormat) {
            if (available < 16) {
                error = "format chunk too short";
                return false;
            }
            const std::uint8_t* f = base + body;
            format = U16(f);
            channels = U16(f + 2);
            frequency = U32(f + 4);
            blockAlign = U16(f + 12);
            bits = U16(f + 14);
            if (format == kFormatExtensible) {
                // The 40 bytes are the 16 basic ones, a two-byte extension size and the 22-byte
                // extension.
                if (available < 40 || U16(f + 16) < 22) {
                    error = "extensible format chunk too short";
                    return false;
                }
                if (std::memcmp(f + 26, kGuidTail, sizeof kGuidTail) != 0) {
                    error = "unsupported extensible sub-format";
                    return false;
                }
                // The real tag replaces the extensible one, so the checks below treat both layouts
                // alike.
                format = U16(f + 24);
            }
            haveFormat = true;
        } else if (std::memcmp(header, "data", 4) == 0 && !haveData) {
            dataOffset = body;
            dataSize = available;
            haveData = true;
        }
        // Chunks are padded to an even length; a size past the end ends the walk.
        if (declared > size - body) break;
        // A format chunk of 16 bytes at offset 12 leads to 36; an odd size of 5 is stepped over as
        // 6.
        offset = body + declared + (declared & 1);
    }
    if (!haveFormat) {
        error = "no format chunk";
        return false;
    }
    if (!haveData) {
        error = "no data chunk";
        return false;
    }
    const bool pcm = format == kFormatPcm && (bits == 8 || bits == 16 || bits == 24 || bits == 32);
    const bool ieee = format == kFormatFloat && (bits == 32 || bits == 64);
    if (!pcm && !ieee) {
        error = "unsupported sample format " + std::to_string(format) + " with " + std::to_string(bits) + " bits";
        return false;
    }

    // Must precede the division by frameBytes: zero channels with a block alignment of 0 would
    // pass the alignment test and divide by zero.
    if (channels < 1 || channels > AudioData::kMaxChannels) {
        error = AudioData::ShapeProblem(channels, frequency, 0);
        return false;
    }
    const std::size_t sampleBytes = bits / 8u;
    const std::size_t frameBytes = sampleBytes * channels;
    // The conversion loop steps by sampleBytes alone, so frames must be packed without gaps:
    // 24-bit stereo needs exactly 6.
    if (blockAlign != frameBytes) {
        error = "block alignment " + std::to_string(blockAlign) + " does not match " + std::to_string(channels) +
                " channels of " + std::to_string(bits) + " bits";
        return false;
    }
    // Dividing first drops an incomplete last frame: 1003 bytes of 16-bit stereo make 250 frames,
    // so 500 samples.
    const std::size_t count = dataSize / frameBytes * channels;
    // Checked before the frequency is narrowed to int and the samples are allocated.
    if (std::string problem = AudioData::ShapeProblem(channels, frequency, count); !problem.empty()) {
        error = std::move(problem);
        return false;
    }
    AudioData data;
    data.channels = channels;
    data.frequency = static_cast<int>(frequency);
    data.samples.resize(count);
    const std::uint8_t* p = base + dataOffset;
    for (std::size_t i = 0; i < count; ++i, p += sampleBytes) data.samples[i] = ReadSample(p, format, bits);
    out = std::move(data);
    return true;
}

std::vector<std::uint8_t> WavCodec::EncodeFloat(std::span<const float> samples, int channels, int frequency) {
    // 12 bytes of RIFF header, 26 of format chunk, 12 of fact chunk and 8 of data header.
    constexpr std::uint32_t kHeaderBytes = 58;
    const std::uint32_t channelCount = static_cast<std::uint32_t>(std::max(channels, 1));
    // Samples short of a whole frame are left out: 5 samples in stereo give 2 frames and 16 data
    // bytes.
    const std::uint32_t frames = static_cast<std::uint32_t>(samples.size() / channelCount);
    const std::uint32_t dataBytes = frames * channelCount * 4u;
    std::vector<std::uint8_t> out(kHeaderBytes + static_cast<std::size_t>(dataBytes));
    Writer w{out.data()};
    w.Tag("RIFF");
    // The RIFF size does not count its own tag and size field, hence the 8.
    w.U32(kHeaderBytes - 8 + dataBytes);
    w.Tag("WAVE");
    w.Tag("fmt ");
    w.U32(18);
    w.U16(kFormatFloat);
    w.U16(static_cast<std::uint16_t>(channelCount));
    w.U32(static_cast<std::uint32_t>(frequency));
    w.U32(static_cast<std::uint32_t>(frequency) * channelCount * 4u);
    w.U16(static_cast<std::uint16_t>(channelCount * 4u));
    w.U16(32);
    // No extension follows, but its size field is what makes this chunk 18 bytes rather than 16.
    w.U16(0);
    // Readers expect a frame count with non-PCM data.
    w.Tag("fact");
    w.U32(4);
    w.U32(frames);
    w.Tag("data");
    w.U32(dataBytes);
    // Bits are copied unclamped, so peaks beyond 1.0 survive in the file, though Decode would
    // clamp them.
    for (std::size_t i = 0; i < static_cast<std::size_t>(frames) * channelCount; ++i) {
        std::uint32_t raw;
        std::memcpy(&raw, &samples[i], sizeof raw);
        w.U32(raw);
    }
    return out;
}

bool WavCodec::WriteFloat(const std::string& path, std::span<const float> samples, int channels, int frequency) {
    const std::vector<std::uint8_t> bytes = EncodeFloat(samples, channels, frequency);
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    if (!file) return false;
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Flushing here lets a failed write show in the result; the destructor's own flush could not
    // report it.
    return static_cast<bool>(file.flush());
}

}  // namespace engine
