#include <gtest/gtest.h>

#include <cmath>

#include "engine/audio/OggDecoder.h"
#include "engine/log/LogSinks.h"
#include "tests/engine/audio/AudioTestSupport.h"

namespace {

std::vector<std::uint8_t> ReadFixture(const std::string& name) {
    const std::string text = engine::test::ReadFile(audiotest::Fixture(name));
    return {text.begin(), text.end()};
}

struct ChannelStats {
    double rms = 0.0;
    int zeroCrossings = 0;
};

ChannelStats Stats(const engine::AudioData& data, int channel) {
    ChannelStats stats;
    double sum = 0.0;
    float previous = 0.0f;
    const std::size_t frames = data.Frames();
    for (std::size_t i = 0; i < frames; ++i) {
        const float v = data.samples[i * static_cast<std::size_t>(data.channels) + static_cast<std::size_t>(channel)];
        sum += static_cast<double>(v) * v;
        if (i > 0 && ((previous < 0.0f) != (v < 0.0f))) ++stats.zeroCrossings;
        previous = v;
    }
    stats.rms = std::sqrt(sum / static_cast<double>(frames));
    return stats;
}

// Ogg pages carry a CRC-32 (polynomial 0x04C11DB7, not reflected) over the
// page with its CRC field zeroed.
void FixPageCrc(std::vector<std::uint8_t>& file, std::size_t page, std::size_t length) {
    for (int i = 0; i < 4; ++i) file[page + 22 + static_cast<std::size_t>(i)] = 0;
    std::uint32_t crc = 0;
    for (std::size_t i = page; i < page + length; ++i) {
        crc ^= static_cast<std::uint32_t>(file[i]) << 24;
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
    }
    for (int i = 0; i < 4; ++i) file[page + 22 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(crc >> (8 * i));
}

// tone.ogg (made by fixtures/make_ogg.py): 0.5 s of stereo at 22050 Hz, a
// 440 Hz sine of amplitude 0.5 on the left and 880 Hz of 0.25 on the right.
TEST(OggDecoder, DecodesTheToneFixtureWithItsChannelsInPlace) {
    engine::AudioData data;
    std::string error;
    ASSERT_TRUE(engine::OggDecoder::Decode(ReadFixture("tone.ogg"), data, error)) << error;
    EXPECT_EQ(data.channels, 2);
    EXPECT_EQ(data.frequency, 22050);
    EXPECT_NEAR(static_cast<double>(data.Frames()) / data.frequency, 0.5, 0.01);

    const ChannelStats left = Stats(data, 0), right = Stats(data, 1);
    EXPECT_NEAR(left.rms, 0.5 / std::sqrt(2.0), 0.03);
    EXPECT_NEAR(right.rms, 0.25 / std::sqrt(2.0), 0.02);
    // Two crossings per period over half a second.
    EXPECT_NEAR(left.zeroCrossings, 440, 8);
    EXPECT_NEAR(right.zeroCrossings, 880, 12);
    for (float v : data.samples) ASSERT_TRUE(v >= -1.0f && v <= 1.0f);
}

TEST(OggDecoder, DoesNotBelieveALengthThatTheLastPageLiesAbout) {
    std::vector<std::uint8_t> file = ReadFixture("tone.ogg");
    engine::AudioData honest;
    std::string error;
    ASSERT_TRUE(engine::OggDecoder::Decode(file, honest, error)) << error;

    std::size_t last = 0;
    for (std::size_t i = 0; i + 27 <= file.size(); ++i)
        if (std::memcmp(&file[i], "OggS", 4) == 0) last = i;
    std::size_t length = 27 + file[last + 26];
    for (std::size_t s = 0; s < file[last + 26]; ++s) length += file[last + 27 + s];
    ASSERT_EQ(last + length, file.size());
    // Two thousand million frames per channel: 16 GiB of floats if believed.
    const std::uint64_t granule = 0x7ffffff0u;
    for (int i = 0; i < 8; ++i) file[last + 6 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(granule >> (8 * i));
    FixPageCrc(file, last, length);

    engine::AudioData lied;
    ASSERT_TRUE(engine::OggDecoder::Decode(file, lied, error)) << error;
    // The end of the last block is no longer trimmed, nothing more.
    EXPECT_GE(lied.Frames(), honest.Frames());
    EXPECT_LE(lied.Frames(), honest.Frames() + 2048);
    EXPECT_LE(lied.samples.capacity(), file.size() * 32);
}

TEST(OggDecoder, RefusesBrokenStreamsWithAReason) {
    const std::vector<std::uint8_t> good = ReadFixture("mono-short.ogg");
    const struct {
        const char* label;
        std::vector<std::uint8_t> bytes;
        const char* reason;
    } cases[] = {
        {"not Ogg", audiotest::Bytes("RIFF...."), "not an Ogg stream"},
        {"only the signature", audiotest::Bytes("OggS"), "no Vorbis stream"},
        {"garbage after the signature", audiotest::Bytes("OggS" + engine::test::RandomBytes(3000)), "no Vorbis stream"},
        {"headers cut off", std::vector<std::uint8_t>(good.begin(), good.begin() + 200), "no Vorbis stream"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        engine::AudioData data;
        std::string error;
        EXPECT_FALSE(engine::OggDecoder::Decode(c.bytes, data, error));
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        EXPECT_TRUE(data.samples.empty());
    }
}

// Two inputs the fuzzer found: a setup header whose codebook claims
// millions of entries (stb_vorbis allocates them, then leaks them when it
// refuses the stream), and a comment header whose counts run past its
// packet (stb_vorbis then reads entries it never made). Both are refused;
// the sanitizer build checks that nothing leaks or is read out of bounds.
TEST(OggDecoder, RefusesHostileHeadersWithoutLeakingOrOverrunning) {
    const struct {
        const char* fixture;
        const char* reason;
    } cases[] = {
        {"huge-codebook.ogg", "no Vorbis stream"},
        {"comment-overrun.ogg", "no Vorbis stream: comment header claims more than it holds"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fixture);
        engine::AudioData data;
        std::string error;
        EXPECT_FALSE(engine::OggDecoder::Decode(ReadFixture(c.fixture), data, error));
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }
}

TEST(OggDecoder, AClipDecodesFromOggByItsSignature) {
    engine::MemorySink log;
    const auto clip = engine::AudioClip::Decode(ReadFixture("mono-short.ogg"), "Sounds/beep");
    ASSERT_NE(clip, nullptr);
    EXPECT_EQ(clip->Channels(), 1);
    EXPECT_EQ(clip->Frequency(), 8000);
    EXPECT_NEAR(clip->Length(), 0.1f, 0.01f);
    EXPECT_EQ(log.Count(engine::LogKind::Error), 0u);

    std::vector<std::uint8_t> corrupt = ReadFixture("mono-short.ogg");
    corrupt.resize(100);
    EXPECT_EQ(engine::AudioClip::Decode(corrupt, "Sounds/cut"), nullptr);
    EXPECT_EQ(log.Count(engine::LogKind::Error), 1u);
    EXPECT_TRUE(log.Contains("AudioClip 'Sounds/cut' could not be decoded: no Vorbis stream"));
}

}  // namespace
