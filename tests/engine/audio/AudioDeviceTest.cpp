#include <gtest/gtest.h>

#include <stdlib.h>

#include <cstring>

#include "engine/audio/AudioSource.h"
#include "engine/log/LogSinks.h"
#include "tests/engine/audio/AudioTestSupport.h"
#include "tests/support/RealTime.h"
#include "tests/support/World.h"

namespace {

using engine::AudioMixer;
using engine::AudioOutput;
using engine::AudioSource;

// SDL picks its audio driver from the environment when its audio starts,
// which the mixer does each time it opens the device. SDL's own "dummy"
// (discards) and "disk" (writes a raw file) drivers stand in for a sound
// card here.
class AudioDriverEnv {
public:
    explicit AudioDriverEnv(const char* driver) { ::setenv("SDL_AUDIODRIVER", driver, 1); }
    ~AudioDriverEnv() {
        ::unsetenv("SDL_AUDIODRIVER");
        ::unsetenv("SDL_DISKAUDIOFILE");
        ::unsetenv("SDL_DISKAUDIODELAY");
    }
    AudioDriverEnv(const AudioDriverEnv&) = delete;
    AudioDriverEnv& operator=(const AudioDriverEnv&) = delete;
};

AudioSource& Speaker(engine::test::World& world, std::shared_ptr<engine::AudioClip> clip) {
    auto& source = world.Spawn("Speaker").AddComponent<AudioSource>();
    source.SetClip(std::move(clip));
    return source;
}

TEST(AudioDevice, OpensOnlyOnceASoundPlaysAndOnlyOnARealClockUnlessAsked) {
    AudioDriverEnv driver("dummy");
    engine::test::World world;
    audiotest::MixerScope mixer{8000, 1, AudioOutput::Auto};
    AudioSource& source = Speaker(world, audiotest::Constant(0.5f, 8000));
    source.Play();
    world.RunFrames(3, 0.1f);
    // A virtual clock is not real time: Auto keeps to the null output.
    EXPECT_FALSE(AudioMixer::DeviceOpen());

    audiotest::MixerScope device{8000, 1, AudioOutput::Device};
    source.Stop();
    world.RunFrames(1, 0.1f);
    EXPECT_FALSE(AudioMixer::DeviceOpen());  // nothing sounds yet
    source.Play();
    world.RunFrames(2, 0.1f);
    EXPECT_TRUE(AudioMixer::DeviceOpen());
    // The device changes nothing about engine time.
    EXPECT_NEAR(source.GetTime(), 0.2f, 1e-6f);
    EXPECT_EQ(AudioMixer::Captured().size(), 2400u);

    AudioMixer::Configure({});
    EXPECT_FALSE(AudioMixer::DeviceOpen());
}

TEST(AudioDevice, WithoutADeviceTheMixGoesOnSilentlyAfterOneNote) {
    AudioDriverEnv driver("no-such-driver");
    engine::MemorySink log;
    engine::test::World world;
    audiotest::MixerScope mixer{8000, 1, AudioOutput::Device};
    AudioSource& source = Speaker(world, audiotest::Constant(0.5f, 8000));
    source.Play();
    world.RunFrames(5, 0.1f);
    EXPECT_FALSE(AudioMixer::DeviceOpen());
    EXPECT_EQ(log.CountContaining("[Audio] no output device"), 1u);  // tried once, not every frame
    EXPECT_EQ(log.Count(engine::LogKind::Error), 0u);
    EXPECT_NEAR(source.GetTime(), 0.5f, 1e-6f);
    EXPECT_EQ(AudioMixer::Captured().size(), 4000u);
}

TEST(AudioDevice, TheDeviceReceivesTheMixSampleForSample) {
    engine::test::TempDir dir{"crayon-audio-device"};
    const std::string raw = (dir.Path() / "device.raw").string();
    AudioDriverEnv driver("disk");
    ::setenv("SDL_DISKAUDIOFILE", raw.c_str(), 1);
    ::setenv("SDL_DISKAUDIODELAY", "1", 1);  // milliseconds per buffer: drain fast
    engine::test::World world;
    audiotest::MixerScope mixer{8000, 1, AudioOutput::Device};
    const auto clip = audiotest::Ramp(800);
    AudioSource& source = Speaker(world, clip);
    source.Play();
    world.RunFrames(1, 0.1f);  // the whole clip in one frame's mix
    ASSERT_TRUE(AudioMixer::DeviceOpen());

    // The file holds silence (the device's own while nothing was queued,
    // and the mixer's start-up cushion), then the clip.
    std::vector<float> written;
    const bool arrived = engine::test::WaitReal(
        [&] {
            const std::string bytes = engine::test::ReadFile(raw);
            written.assign(bytes.size() / sizeof(float), 0.0f);
            if (written.empty()) return false;
            std::memcpy(written.data(), bytes.data(), written.size() * sizeof(float));
            std::size_t first = 0;
            while (first < written.size() && written[first] == 0.0f) ++first;
            if (written.size() - first < clip->Data().size()) return false;
            written.erase(written.begin(), written.begin() + static_cast<std::ptrdiff_t>(first));
            written.resize(clip->Data().size());
            return true;
        },
        20.0);
    AudioMixer::Configure({});  // closes the device before the file is read for good
    ASSERT_TRUE(arrived);
    EXPECT_EQ(written, clip->Data());
}

}  // namespace
