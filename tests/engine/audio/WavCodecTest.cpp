/*
 * Feeds hand-built WAV images to WavCodec::Decode and checks either the samples, channels and
 * frequency or the text of the refusal. Decoded and Refusal stand for these two outcomes, and the
 * table tests send their rows through them under a SCOPED_TRACE label, so a failure names its row.
 * The remaining tests cover EncodeFloat by a round trip and AudioClip::Decode by the clip it
 * returns and the errors it logs.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/audio/WavCodec.h"
#include "engine/log/LogSinks.h"
#include "tests/engine/audio/AudioTestSupport.h"

namespace {

using audiotest::Bytes;
using audiotest::Chunk;
using audiotest::FmtChunk;
using audiotest::Riff;
using audiotest::Wav;
using audiotest::WavFormat;

engine::AudioData Decoded(const std::string& file) {
    engine::AudioData data;
    std::string error;
    // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and do not
    // compile in a function that returns one. After a failure the caller still gets whatever data
    // holds.
    EXPECT_TRUE(engine::WavCodec::Decode(Bytes(file), data, error)) << error;
    return data;
}

std::string Refusal(const std::string& file) {
    engine::AudioData data;
    // No file in these tests declares 7 channels, so a decoder that stored the header before
    // finding the fault would show up.
    data.channels = 7;  // must stay untouched
    std::string error;
    EXPECT_FALSE(engine::WavCodec::Decode(Bytes(file), data, error));
    EXPECT_EQ(data.channels, 7);
    EXPECT_TRUE(data.samples.empty());
    return error;
}

// One row of the format table: data holds the raw sample bytes without any chunk header, expected
// the floats they must decode to. The loop expects mono at 8000 Hz for each row, so format has to
// say the same.
struct FormatCase {
    const char* label;
    WavFormat format;
    std::string data;
    std::vector<float> expected;
};

TEST(WavCodec, DecodesEverySampleFormatToTheSameScale) {
    using audiotest::DoubleSamples;
    using audiotest::FloatSamples;
    using audiotest::IntSamples;
    // Integers are divided by half their range: 4194304 / 8388608 is 0.5 at 24 bits. 8-bit samples
    // are centred on 128 first, so 64 gives (64 - 128) / 128 = -0.5. The lowest value reaches -1
    // exactly, while the highest stays one step short of 1. In the float overs row infinity
    // becomes 0 like NaN, although the finite 2.5 clips to 1.
    const std::vector<FormatCase> cases = {
        {"8-bit unsigned", {1, 1, 8000, 8}, IntSamples({0, 64, 128, 192, 255}, 8),
         {-1.0f, -0.5f, 0.0f, 0.5f, 127.0f / 128}},
        {"16-bit", {1, 1, 8000, 16}, IntSamples({-32768, -16384, 0, 16384, 32767}, 16),
         {-1.0f, -0.5f, 0.0f, 0.5f, 32767.0f / 32768}},
        {"24-bit", {1, 1, 8000, 24}, IntSamples({-8388608, -4194304, 0, 4194304, 8388607, -1}, 24),
         {-1.0f, -0.5f, 0.0f, 0.5f, 8388607.0f / 8388608, -1.0f / 8388608}},
        {"32-bit", {1, 1, 8000, 32}, IntSamples({INT32_MIN, -(1ll << 30), 0, 1ll << 30, -1}, 32),
         {-1.0f, -0.5f, 0.0f, 0.5f, static_cast<float>(-1.0 / 2147483648.0)}},
        {"32-bit float", {3, 1, 8000, 32}, FloatSamples({-1.0f, -0.25f, 0.0f, 0.75f}), {-1.0f, -0.25f, 0.0f, 0.75f}},
        {"64-bit float", {3, 1, 8000, 64}, DoubleSamples({-0.5, 0.125, 1.0}), {-0.5f, 0.125f, 1.0f}},
        // Out-of-range floats clip, and what is not a number is silence.
        {"float overs", {3, 1, 8000, 32},
         FloatSamples({2.5f, -7.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}),
         {1.0f, -1.0f, 0.0f, 0.0f}},
        {"extensible 16-bit", {0xFFFE, 1, 8000, 16, 1}, IntSamples({-16384, 16384}, 16), {-0.5f, 0.5f}},
        {"extensible float", {0xFFFE, 1, 8000, 32, 3}, FloatSamples({0.25f, -0.25f}), {0.25f, -0.25f}},
    };
    for (const FormatCase& c : cases) {
        SCOPED_TRACE(c.label);
        const engine::AudioData data = Decoded(Wav(c.format, c.data));
        EXPECT_EQ(data.channels, 1);
        EXPECT_EQ(data.frequency, 8000);
        // Must stop the test on a mismatch, as the loop below indexes data.samples by the expected
        // size.
        ASSERT_EQ(data.samples.size(), c.expected.size());
        for (std::size_t i = 0; i < c.expected.size(); ++i) EXPECT_FLOAT_EQ(data.samples[i], c.expected[i]) << i;
    }
}

TEST(WavCodec, KeepsStereoInterleavedAndReadsTheFrequency) {
    WavFormat stereo{1, 2, 44100, 16};
    const engine::AudioData data =
        Decoded(Wav(stereo, audiotest::IntSamples({16384, -16384, 8192, -8192, 0, 32767}, 16)));
    EXPECT_EQ(data.channels, 2);
    EXPECT_EQ(data.frequency, 44100);
    // Six samples over two channels make three frames. The sample of channel c in frame f sits at
    // 2 * f + c, so index 3 is the right of frame 1: -8192 / 32768 = -0.25.
    EXPECT_EQ(data.Frames(), 3u);
    EXPECT_FLOAT_EQ(data.samples[0], 0.5f);    // left of frame 0
    EXPECT_FLOAT_EQ(data.samples[1], -0.5f);   // right of frame 0
    EXPECT_FLOAT_EQ(data.samples[3], -0.25f);  // right of frame 1
}

TEST(WavCodec, WalksOtherChunksAndToleratesStreamedLengths) {
    const WavFormat mono{1, 1, 8000, 16};
    const std::string samples = audiotest::IntSamples({16384, -16384, 8192}, 16);

    // An odd-sized chunk before "fmt " is padded to an even length, and the
    // data may come before the format.
    const std::string padded = Riff(Chunk("LIST", "abc") + Chunk("data", samples) + FmtChunk(mono));
    // A reader that skipped only the 3 declared bytes of "abc" would look for the next id on the
    // pad byte and miss the data chunk.
    EXPECT_EQ(Decoded(padded).samples, (std::vector<float>{0.5f, -0.5f, 0.25f}));

    // A writer that never came back to fill in the sizes: the data runs to
    // the end of the file, in whole frames (the odd byte at the end is not
    // a sample).
    const std::string streamed = Riff(FmtChunk(mono) + "data" + std::string("\xff\xff\xff\xff", 4) + samples + "x");
    // The declared 0xffffffff runs far past the end. Seven bytes are really there, and at 2 bytes
    // a frame they give three samples with one byte left over. The chunk header is written by hand
    // because Chunk takes that length as a request for the real size.
    EXPECT_EQ(Decoded(streamed).samples, (std::vector<float>{0.5f, -0.5f, 0.25f}));
}

TEST(WavCodec, RefusesWhatItCannotPlayWithAReason) {
    const std::string samples = audiotest::IntSamples({1, 2, 3, 4}, 16);
    // Apart from the first rows, which break the file's structure, a row spoils one property of an
    // otherwise plausible file. ADPCM, 12-bit and "no channels" pass a block alignment of 2, since
    // the derived one would be 0 or 1 and add a second fault. The extensible row must report its
    // sub-format 2, not 0xFFFE. In the last row 5 bytes are fewer than the 6 of one stereo 24-bit
    // frame, so no whole frame remains.
    const struct {
        const char* label;
        std::string file;
        const char* reason;
    } cases[] = {
        {"empty", "", "not a RIFF WAVE file"},
        {"not RIFF", std::string("RIFX\x10\0\0\0WAVE", 12), "not a RIFF WAVE file"},
        {"no format", Riff(Chunk("data", samples)), "no format chunk"},
        {"no data", Riff(FmtChunk({1, 1, 8000, 16})), "no data chunk"},
        {"short format", Riff(Chunk("fmt ", std::string("\x01\0\x01\0", 4)) + Chunk("data", samples)), "format chunk too short"},
        {"ADPCM", Wav({2, 1, 8000, 4, 1, 2}, samples), "unsupported sample format 2 with 4 bits"},
        {"12-bit", Wav({1, 1, 8000, 12, 1, 2}, samples), "unsupported sample format 1 with 12 bits"},
        {"16-bit float", Wav({3, 1, 8000, 16}, samples), "unsupported sample format 3 with 16 bits"},
        {"extensible of something else", Wav({0xFFFE, 1, 8000, 16, 2}, samples),
         "unsupported sample format 2 with 16 bits"},
        {"no channels", Wav({1, 0, 8000, 16, 1, 2}, samples), "unsupported channel count 0"},
        {"nine channels", Wav({1, 9, 8000, 16}, samples), "unsupported channel count 9"},
        {"zero frequency", Wav({1, 1, 0, 16}, samples), "unsupported frequency 0 Hz"},
        {"absurd frequency", Wav({1, 1, 4000000000u, 16}, samples), "unsupported frequency 4000000000 Hz"},
        {"block alignment", Wav({1, 2, 8000, 16, 1, 6}, samples), "block alignment 6 does not match"},
        {"empty data", Wav({1, 1, 8000, 16}, ""), "no samples"},
        {"less than one frame", Wav({1, 2, 8000, 24}, "abcde"), "no samples"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // The reason need only be part of the message. The second Refusal call runs only on
        // failure, to print the full text.
        EXPECT_NE(Refusal(c.file).find(c.reason), std::string::npos) << Refusal(c.file);
    }
}

TEST(WavCodec, FloatFilesItWritesReadBackExactly) {
    // The values stay within -1 to 1, as decoding clips beyond that. 1e-30f would vanish in an
    // integer format, so it shows that floats are stored.
    const std::vector<float> samples = {0.0f, 1.0f, -1.0f, 0.123456789f, -0.5f, 1e-30f};
    const engine::AudioData data = Decoded([&] {
        const auto bytes = engine::WavCodec::EncodeFloat(samples, 2, 22050);
        return std::string(bytes.begin(), bytes.end());
    }());
    EXPECT_EQ(data.channels, 2);
    EXPECT_EQ(data.frequency, 22050);
    // Compares the floats exactly, without the tolerance of EXPECT_FLOAT_EQ.
    EXPECT_EQ(data.samples, samples);
}

TEST(WavCodec, AClipThatDoesNotDecodeIsNoClipAndOneLoggedError) {
    engine::MemorySink log;
    // This input has a valid RIFF header and fails inside the codec, whose reason is passed on;
    // the next matches neither signature. Each adds one error, hence the count of 2.
    EXPECT_EQ(engine::AudioClip::Decode(Bytes(Riff(Chunk("data", "abcd"))), "Sounds/broken"), nullptr);
    EXPECT_EQ(engine::AudioClip::Decode(Bytes("<html>404</html>"), "Sounds/page"), nullptr);
    ASSERT_EQ(log.Count(engine::LogKind::Error), 2u);
    EXPECT_TRUE(log.Contains("[Audio] AudioClip 'Sounds/broken' could not be decoded: no format chunk"));
    EXPECT_TRUE(log.Contains("AudioClip 'Sounds/page' could not be decoded: neither a WAV file nor an Ogg Vorbis stream"));

    log.Clear();
    // Two channels of 2 bytes make 4 bytes a frame, so this is 8000 frames, one second at 8000 Hz.
    // Samples() counts frames, not the 16000 single values.
    const auto clip = engine::AudioClip::Decode(Bytes(Wav({1, 2, 8000, 16}, std::string(8000 * 4, '\0'))), "Sounds/ok");
    ASSERT_NE(clip, nullptr);
    EXPECT_EQ(log.Size(), 0u);
    EXPECT_EQ(clip->Name(), "Sounds/ok");
    EXPECT_EQ(clip->Channels(), 2);
    EXPECT_EQ(clip->Frequency(), 8000);
    EXPECT_EQ(clip->Samples(), 8000);
    EXPECT_FLOAT_EQ(clip->Length(), 1.0f);

    // Destroying the clip frees its samples.
    engine::DestroyImmediate(clip);
    // The shared pointer still holds the object after DestroyImmediate, so it can be asked.
    EXPECT_TRUE(clip->Data().empty());
    EXPECT_EQ(clip->Samples(), 0);
}

}  // namespace
