/*
 * Plays AudioSources in a stepped World and compares the samples AudioMixer captured with values
 * worked out by hand, along with each source's time and playing state. With the fixture's 8 kHz
 * mono mixer a 0.1 s frame adds 800 samples, so a test finds any frame's sound by its index in the
 * capture. Tests that need another output format open a nested MixerScope, and two call
 * AudioMixer::Mix directly to get an exact number of output frames. The listener's volume and
 * pause are static; the last test checks that they return to their defaults when a World ends.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "engine/audio/AudioReflection.h"
#include "engine/audio/AudioSource.h"
#include "engine/audio/OggDecoder.h"
#include "engine/audio/WavCodec.h"
#include "engine/log/LogSinks.h"
#include "engine/core/Reflector.h"
#include "engine/loop/Time.h"
#include "engine/scene/ObjectTemplate.h"
#include "tests/engine/audio/AudioTestSupport.h"
#include "tests/support/World.h"

namespace {

using engine::AudioListener;
using engine::AudioMixer;
using engine::AudioSource;
using audiotest::Constant;
using audiotest::Ramp;

// Frames are 0.1 s unless a test says otherwise: 800 output frames at 8 kHz.
constexpr float kFrame = 0.1f;

class AudioSourceTest : public ::testing::Test {
protected:
    // Spawns a new object for each call and starts nothing itself; the tests call Play. The
    // returned reference is only good while that object lives.
    AudioSource& Speaker(std::shared_ptr<engine::AudioClip> clip, float volume = 1.0f, bool loop = false) {
        auto& source = world.Spawn("Speaker").AddComponent<AudioSource>();
        source.SetClip(std::move(clip));
        source.volume = volume;
        source.loop = loop;
        return source;
    }
    // Mixed samples [from, to) of the capture.
    static std::vector<float> Mixed(std::size_t from, std::size_t to) {
        // The end is clamped so that a short capture fails the EXPECT without reading past the
        // vector. `from` is not clamped, so it must lie within the capture and not beyond `to`.
        const auto& all = AudioMixer::Captured();
        EXPECT_LE(to, all.size());
        return {all.begin() + static_cast<std::ptrdiff_t>(from), all.begin() + static_cast<std::ptrdiff_t>(std::min(to, all.size()))};
    }
    static bool AllEqual(const std::vector<float>& samples, float value) {
        for (float s : samples)
            if (std::fabs(s - value) > 1e-6f) return false;
        // An empty range counts as a failure; otherwise a check on samples that were never mixed
        // would pass.
        return !samples.empty();
    }

    engine::test::World world;
    audiotest::MixerScope mixer{8000, 1};
};

TEST_F(AudioSourceTest, TwoSourcesMixWithTheirVolumesAndTheShortOneStopsAtItsEnd) {
    const auto shortClip = Constant(0.5f, 2400);     // 0.3 s
    const auto loopClip = Ramp(1600, 8000, 0.0001f);  // 0.2 s, looping
    AudioSource& once = Speaker(shortClip, 0.5f);
    AudioSource& looping = Speaker(loopClip, 0.25f, true);
    once.Play();
    looping.Play();

    world.RunFrames(2, kFrame);
    EXPECT_TRUE(once.IsPlaying());
    EXPECT_NEAR(once.GetTime(), 0.2f, 1e-6f);
    world.RunFrames(1, kFrame);
    // Exactly at its end: stopped and rewound.
    EXPECT_FALSE(once.IsPlaying());
    EXPECT_EQ(once.GetTime(), 0.0f);
    world.RunFrames(2, kFrame);
    EXPECT_TRUE(looping.IsPlaying());
    EXPECT_NEAR(looping.GetTime(), 0.1f, 1e-6f);  // 0.5 s into a 0.2 s loop

    const auto& mixed = AudioMixer::Captured();
    ASSERT_EQ(mixed.size(), 4000u);
    EXPECT_EQ(AudioMixer::FramesMixed(), 4000u);
    for (std::size_t k = 0; k < mixed.size(); ++k) {
        // The short clip adds 0.5 * 0.5 = 0.25 for its 2400 samples and then nothing. The looping
        // one wraps every 1600 samples, so output sample 1700 takes its frame 100, at a quarter of
        // its level.
        const float expected = (k < 2400 ? 0.25f : 0.0f) + 0.25f * loopClip->Data()[k % 1600];
        ASSERT_NEAR(mixed[k], expected, 1e-6f) << "frame " << k;
    }
}

TEST_F(AudioSourceTest, PauseHoldsTheSourceAndUnPauseGoesOnWhereItWas) {
    const auto clip = Ramp(8000);
    AudioSource& source = Speaker(clip);
    source.Play();
    world.RunFrames(1, kFrame);
    source.Pause();
    EXPECT_FALSE(source.IsPlaying());
    world.RunFrames(2, kFrame);
    EXPECT_NEAR(source.GetTime(), 0.1f, 1e-6f);
    source.UnPause();
    EXPECT_TRUE(source.IsPlaying());
    world.RunFrames(1, kFrame);

    // The capture runs 0-800 playing, 800-2400 paused for two frames, 2400-3200 resumed. The mixer
    // keeps writing silence during the pause, which is why the indices move on.
    EXPECT_TRUE(AllEqual(Mixed(800, 2400), 0.0f));
    const std::vector<float> resumed = Mixed(2400, 3200);
    // The first resumed sample is clip frame 800, right after the last one heard, so the pause
    // neither skips nor repeats a frame.
    for (std::size_t i = 0; i < resumed.size(); ++i) ASSERT_FLOAT_EQ(resumed[i], clip->Data()[800 + i]) << i;
    EXPECT_NEAR(source.GetTime(), 0.2f, 1e-6f);
}

TEST_F(AudioSourceTest, TheListenersPauseHoldsEverySourceAndSilencesTheMix) {
    AudioSource& a = Speaker(Constant(0.25f, 8000));
    AudioSource& b = Speaker(Constant(0.5f, 8000));
    a.Play();
    b.Play();
    world.RunFrames(1, kFrame);
    // Unlike Pause on one source, which turns IsPlaying false, this holds the sources from outside
    // and leaves their own state as it was.
    AudioListener::pause = true;
    world.RunFrames(3, kFrame);
    // Still playing, as far as anyone asks; held in place.
    EXPECT_TRUE(a.IsPlaying());
    EXPECT_TRUE(b.IsPlaying());
    EXPECT_NEAR(a.GetTime(), 0.1f, 1e-6f);
    EXPECT_NEAR(b.GetTime(), 0.1f, 1e-6f);
    AudioListener::pause = false;
    world.RunFrames(1, kFrame);
    EXPECT_NEAR(a.GetTime(), 0.2f, 1e-6f);

    // 0.25 + 0.5 = 0.75: both sources sound before the pause, and again after it.
    EXPECT_TRUE(AllEqual(Mixed(0, 800), 0.75f));
    EXPECT_TRUE(AllEqual(Mixed(800, 3200), 0.0f));  // the output was still fed, with silence
    EXPECT_TRUE(AllEqual(Mixed(3200, 4000), 0.75f));
}

TEST_F(AudioSourceTest, MasterVolumeSourceVolumeAndMuteScaleTheMixButNeverStopTime) {
    // The gain is master times volume, each limited to 0..1 first, and 0 when muted. Volume 3
    // therefore acts as 1 and volume -1 as 0, and master 2 with volume 0.5 gives 1 * 0.5 = 0.5,
    // not 1.
    const struct {
        float master, volume;
        bool mute;
        float gain;
    } cases[] = {
        {1.0f, 1.0f, false, 1.0f}, {0.5f, 1.0f, false, 0.5f}, {0.5f, 0.5f, false, 0.25f}, {0.0f, 1.0f, false, 0.0f},
        {1.0f, 1.0f, true, 0.0f},  {1.0f, 3.0f, false, 1.0f}, {2.0f, 0.5f, false, 0.5f},  {1.0f, -1.0f, false, 0.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "master " << c.master << " volume " << c.volume << " mute " << c.mute);
        // Starts the capture afresh, so samples 0-800 belong to this case.
        AudioMixer::StartCapture();
        AudioListener::volume = c.master;
        AudioSource& source = Speaker(Constant(0.8f, 8000), c.volume);
        source.mute = c.mute;
        source.Play();
        world.RunFrames(1, kFrame);
        EXPECT_TRUE(AllEqual(Mixed(0, 800), 0.8f * c.gain));
        // Holds for the silent cases too: a source at gain 0 moves on through its clip like an
        // audible one.
        EXPECT_NEAR(source.GetTime(), 0.1f, 1e-6f);
        // Only 0.1 s of the 1 s clip has played, so without this the source would sound on into
        // the next case.
        engine::DestroyImmediate(source.GetSceneObject());
    }
}

TEST_F(AudioSourceTest, PlaybackFollowsUnscaledTimeFrameByFrame) {
    // The test plays 0.3 s and then about 3.2 s in the cases below, so the end of the clip is
    // never reached and cannot cut a measurement short.
    AudioSource& source = Speaker(Constant(0.5f, 80000));  // 10 s
    source.Play();
    engine::Time::timeScale = 0.0f;  // a paused game keeps its sound going
    world.RunFrames(3, kFrame);
    EXPECT_NEAR(source.GetTime(), 0.3f, 1e-6f);
    engine::Time::timeScale = 1.0f;

    // Every frame mixes what its delta covers; the fractions carry over.
    const struct {
        float dt;
        int frames;
    } cases[] = {{1.0f / 60, 60}, {0.07f, 10}, {1.0f / 3, 3}, {0.0123f, 37}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dt);
        const std::uint64_t before = AudioMixer::FramesMixed();
        const float time = source.GetTime();
        world.RunFrames(c.frames, c.dt);
        const double expected = static_cast<double>(c.frames) * c.dt * 8000;
        // A frame of 1/60 s covers 133.33 output frames. Dropping the fraction each time would
        // give 60 * 133 = 7980 where 8000 are due, far outside the tolerance of one; carrying it
        // over stays within.
        EXPECT_NEAR(static_cast<double>(AudioMixer::FramesMixed() - before), expected, 1.0);
        // Allows one output frame of 1/8000 s, plus a little for float rounding.
        EXPECT_NEAR(source.GetTime() - time, c.frames * c.dt, 1.0 / 8000 + 1e-5);
    }
}

TEST_F(AudioSourceTest, ClipsPlayAtTheirOwnFrequencyAndTheSourcesPitch) {
    // The expected length is clipFrames * outFrequency / (clipFrequency * pitch). For example 800
    // frames at pitch 0.5 give 800 * 8000 / (8000 * 0.5) = 1600, and 2205 frames at 22050 Hz last
    // 0.1 s, which is 800 output frames.
    const struct {
        int clipFrequency, outFrequency;
        float pitch;
        int clipFrames;
        int soundingFrames;  // output frames until the end
    } cases[] = {
        {8000, 8000, 1.0f, 800, 800},   {4000, 8000, 1.0f, 400, 800},  {16000, 8000, 1.0f, 1600, 800},
        {8000, 16000, 1.0f, 800, 1600}, {8000, 8000, 2.0f, 800, 400},  {8000, 8000, 0.5f, 800, 1600},
        {22050, 8000, 1.0f, 2205, 800},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.clipFrequency << " Hz at " << c.outFrequency << " Hz, pitch " << c.pitch);
        audiotest::MixerScope scope{c.outFrequency, 1};
        AudioSource& source = Speaker(Constant(0.5f, c.clipFrames, c.clipFrequency));
        source.pitch = c.pitch;
        source.Play();
        // This is 0.3 s, while the longest case sounds for 0.2 s, so every source must have
        // stopped by itself.
        world.RunFrames(30, 0.01f);
        EXPECT_FALSE(source.IsPlaying());
        int sounding = 0;
        // The clip is a constant 0.5, so each non-zero sample is an output frame in which it
        // sounded.
        for (float s : AudioMixer::Captured()) sounding += s != 0.0f;
        EXPECT_NEAR(sounding, c.soundingFrames, 1);
        engine::DestroyImmediate(source.GetSceneObject());
    }
}

TEST_F(AudioSourceTest, ResamplingInterpolatesBetweenNeighbouringFrames) {
    audiotest::MixerScope scope{8000, 1};
    AudioSource& source = Speaker(audiotest::MakeClip({0.1f, 0.2f, 0.4f, 0.8f}, 1, 4000));
    source.Play();
    // Mixing directly, with no World frame, yields exactly eight output frames: the four clip
    // frames at twice their rate.
    AudioMixer::Mix(8);
    // Each output frame moves half a clip frame, so every second value is the mean of its
    // neighbours, such as (0.2 + 0.4) / 2 = 0.3. The last clip frame has no successor and is held,
    // hence 0.8 twice.
    const std::vector<float> expected = {0.1f, 0.15f, 0.2f, 0.3f, 0.4f, 0.6f, 0.8f, 0.8f};
    const auto& mixed = AudioMixer::Captured();
    ASSERT_EQ(mixed.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_NEAR(mixed[i], expected[i], 1e-6f) << i;
    EXPECT_FALSE(source.IsPlaying());
}

TEST_F(AudioSourceTest, ChannelsMapBetweenMonoAndStereo) {
    {
        audiotest::MixerScope stereoOut{8000, 2};
        AudioSource& mono = Speaker(audiotest::MakeClip({0.25f, -0.5f}, 1));
        mono.Play();
        AudioMixer::Mix(2);
        // A mono frame goes to both output channels at full level, not split between them.
        EXPECT_EQ(AudioMixer::Captured(), (std::vector<float>{0.25f, 0.25f, -0.5f, -0.5f}));
        engine::DestroyImmediate(mono.GetSceneObject());

        // The comparisons here take the whole capture, so the mono clip's samples must be cleared
        // first.
        AudioMixer::StartCapture();
        AudioSource& stereo = Speaker(audiotest::MakeClip({0.25f, -0.5f, 0.125f, 0.75f}, 2));
        stereo.Play();
        AudioMixer::Mix(2);
        EXPECT_EQ(AudioMixer::Captured(), (std::vector<float>{0.25f, -0.5f, 0.125f, 0.75f}));
        engine::DestroyImmediate(stereo.GetSceneObject());
    }
    audiotest::MixerScope monoOut{8000, 1};
    AudioSource& stereo = Speaker(audiotest::MakeClip({0.25f, -0.5f, 0.125f, 0.75f}, 2));
    stereo.Play();
    AudioMixer::Mix(2);
    // Stereo folds to mono as the mean of the two channels: (0.25 - 0.5) / 2 = -0.125 and (0.125 +
    // 0.75) / 2 = 0.4375.
    EXPECT_EQ(AudioMixer::Captured(), (std::vector<float>{-0.125f, 0.4375f}));
}

TEST_F(AudioSourceTest, OneShotsSoundOverTheClipAtTheSourcesVolume) {
    AudioSource& music = Speaker(Constant(0.25f, 800), 0.5f, true);
    music.Play();
    music.PlayOneShot(Constant(0.5f, 400), 0.5f);
    world.RunFrames(1, kFrame);
    // The looping clip gives 0.25 * 0.5 = 0.125. The one-shot is scaled by its own volume and by
    // the source's: 0.5 * 0.5 * 0.5 = 0.125, for its 400 samples only.
    EXPECT_TRUE(AllEqual(Mixed(0, 400), 0.125f + 0.125f));
    EXPECT_TRUE(AllEqual(Mixed(400, 800), 0.125f));
    // Zero because the 800-frame loop has just wrapped once.
    EXPECT_NEAR(music.GetTime(), 0.0f, 1e-6f);  // one-shots leave the clip's time alone

    // A source with only one-shots plays while they sound; Stop ends them.
    AudioSource& effects = Speaker(nullptr);
    effects.PlayOneShot(Constant(0.5f, 1200));
    effects.PlayOneShot(Constant(0.25f, 400));
    EXPECT_TRUE(effects.IsPlaying());
    world.RunFrames(1, kFrame);
    // Both one-shots overlap for 400 samples, 0.5 + 0.25 = 0.75, on top of the music's steady
    // 0.125. After that only the longer one is left.
    EXPECT_TRUE(AllEqual(Mixed(800, 1200), 0.125f + 0.75f));
    EXPECT_TRUE(AllEqual(Mixed(1200, 1600), 0.125f + 0.5f));
    EXPECT_TRUE(effects.IsPlaying());
    // The 1200-frame one-shot has 400 samples left and ends inside this frame, which is what turns
    // IsPlaying false.
    world.RunFrames(1, kFrame);
    EXPECT_FALSE(effects.IsPlaying());
    effects.PlayOneShot(Constant(0.5f, 8000));
    effects.Stop();
    EXPECT_FALSE(effects.IsPlaying());
    world.RunFrames(1, kFrame);
    // Only the music remains, so Stop has dropped the one-shot before any of it was mixed.
    EXPECT_TRUE(AllEqual(Mixed(2400, 3200), 0.125f));
}

TEST_F(AudioSourceTest, PlayOnAwakeStartsAnEnabledSourceAndDisablingStopsIt) {
    const auto clip = Ramp(8000);
    engine::SceneObject& object = world.Spawn("Built");
    // Kept inactive while it is built, so that the clips and playOnAwake are in place by the time
    // activation looks at them.
    object.SetActive(false);
    auto& automatic = object.AddComponent<AudioSource>();
    automatic.SetClip(clip);
    auto& manual = object.AddComponent<AudioSource>();
    manual.SetClip(clip);
    manual.playOnAwake = false;
    EXPECT_FALSE(automatic.IsPlaying());
    object.SetActive(true);
    EXPECT_TRUE(automatic.IsPlaying());
    EXPECT_FALSE(manual.IsPlaying());

    world.RunFrames(1, kFrame);
    automatic.SetEnabled(false);
    EXPECT_FALSE(automatic.IsPlaying());
    EXPECT_EQ(automatic.GetTime(), 0.0f);
    {
        engine::MemorySink log;
        // Play on a disabled source is refused with a log line; it is not remembered for when the
        // source is enabled again.
        automatic.Play();
        EXPECT_FALSE(automatic.IsPlaying());
        EXPECT_TRUE(log.Contains("cannot play while it is disabled"));
    }
    world.RunFrames(1, kFrame);
    EXPECT_TRUE(AllEqual(Mixed(800, 1600), 0.0f));
    // playOnAwake takes effect at each enabling, not just the first, so no call to Play is needed.
    automatic.SetEnabled(true);  // on again, from the start
    world.RunFrames(1, kFrame);
    EXPECT_FLOAT_EQ(Mixed(1600, 1601)[0], clip->Data()[0]);
}

TEST_F(AudioSourceTest, TimeCanBeSetAndPlayStartsOver) {
    const auto clip = Ramp(8000);
    AudioSource& source = Speaker(clip);
    source.SetTime(0.05f);
    // 0.05 s at 8000 Hz is frame 400. The first Play keeps this position, and one frame of 800
    // samples then brings it to 1200.
    EXPECT_EQ(source.GetTimeSamples(), 400);
    source.Play();
    world.RunFrames(1, kFrame);
    EXPECT_FLOAT_EQ(Mixed(0, 1)[0], clip->Data()[400]);
    EXPECT_EQ(source.GetTimeSamples(), 1200);

    // A position set on a stopped source survives Play, but a source already playing is sent back
    // to frame 0.
    source.Play();  // while playing: from the start
    world.RunFrames(1, kFrame);
    EXPECT_FLOAT_EQ(Mixed(800, 801)[0], clip->Data()[0]);

    source.SetTime(100.0f);  // clamped to the end, where it stops
    // The clip's 8000 frames last 1 s, so 100 s becomes 1 s. Setting the time does not stop the
    // source; the next mix finds nothing left and does.
    EXPECT_FLOAT_EQ(source.GetTime(), 1.0f);
    world.RunFrames(1, kFrame);
    EXPECT_FALSE(source.IsPlaying());

    source.Play();
    source.SetClip(Ramp(800));  // another clip: stopped, rewound
    EXPECT_FALSE(source.IsPlaying());
    EXPECT_EQ(source.GetTime(), 0.0f);
}

TEST_F(AudioSourceTest, ADestroyedClipOrSourceLeavesTheMix) {
    auto clip = Constant(0.5f, 8000);
    AudioSource& a = Speaker(clip);
    AudioSource& b = Speaker(Constant(0.25f, 8000));
    a.Play();
    b.Play();
    world.RunFrames(1, kFrame);
    // The test's own pointer keeps the clip's memory alive, so the source has to notice that the
    // clip is destroyed, not that it is gone.
    engine::DestroyImmediate(clip);
    world.RunFrames(1, kFrame);
    EXPECT_FALSE(a.IsPlaying());
    engine::Destroy(b.GetSceneObject());  // gone at the end of the next frame, before the mix
    world.RunFrames(1, kFrame);

    EXPECT_TRUE(AllEqual(Mixed(0, 800), 0.75f));
    // `a` fell silent with its clip, leaving 0.25 from `b`. The zeros in the next range show that
    // `b` was removed before that frame was mixed.
    EXPECT_TRUE(AllEqual(Mixed(800, 1600), 0.25f));
    EXPECT_TRUE(AllEqual(Mixed(1600, 2400), 0.0f));
}

TEST_F(AudioSourceTest, TheWavFileOfTheMixHoldsTheDecodedClip) {
    // The same format as the Ogg fixture, 22050 Hz stereo. Nothing is resampled or remapped, and
    // at full volume each sample can be expected back unchanged.
    audiotest::MixerScope scope{22050, 2};
    const std::string text = engine::test::ReadFile(audiotest::Fixture("tone.ogg"));
    const auto clip = engine::AudioClip::Decode(std::vector<std::uint8_t>(text.begin(), text.end()), "tone");
    ASSERT_NE(clip, nullptr);
    AudioSource& source = Speaker(clip);
    source.Play();
    ASSERT_TRUE(world.RunUntil([&] { return !source.IsPlaying(); }, 2.0f, 0.05f));
    // Runs past the clip's end so that the capture is surely longer than the clip and has a silent
    // tail to check.
    world.RunFrames(2, 0.05f);

    engine::test::TempDir dir{"crayon-audio"};
    const std::string path = (dir.Path() / "mix.wav").string();
    ASSERT_TRUE(AudioMixer::WriteCapture(path));
    const std::string file = engine::test::ReadFile(path);
    engine::AudioData written;
    std::string error;
    ASSERT_TRUE(engine::WavCodec::Decode(audiotest::Bytes(file), written, error)) << error;
    EXPECT_EQ(written.channels, 2);
    EXPECT_EQ(written.frequency, 22050);
    ASSERT_GT(written.samples.size(), clip->Data().size());
    const std::vector<float> played(written.samples.begin(),
                                    written.samples.begin() + static_cast<std::ptrdiff_t>(clip->Data().size()));
    // Compared without a tolerance: neither the mix nor the trip through the WAV file may alter a
    // sample.
    EXPECT_EQ(played, clip->Data());
    for (std::size_t i = clip->Data().size(); i < written.samples.size(); ++i) ASSERT_EQ(written.samples[i], 0.0f);
}

TEST_F(AudioSourceTest, AnObjectTemplateBuildsASourceThatPlaysOnCreation) {
    // The template names its components by text, so the type must be registered before Instantiate
    // can look it up.
    engine::RegisterAudioTypes();
    const auto clip = Constant(0.5f, 8000);
    // Stands in for the asset loader: it knows one name, and for others gives null and fills in
    // the error text.
    const engine::AssetResolver assets = [&](std::string_view name, std::string& error) -> std::shared_ptr<engine::Asset> {
        if (name == "Sounds/theme") return clip;
        error = "no such sound";
        return nullptr;
    };
    std::string error;
    engine::SceneObject* root = engine::ObjectTemplate::Instantiate(R"({"name": "Music", "components": [
        {"type": "AudioSource", "fields": {"clip": {"asset": "Sounds/theme"}, "volume": 0.25, "pitch": 1.5,
                                           "loop": true, "mute": true}},
        {"type": "AudioSource", "fields": {"clip": {"asset": "Sounds/theme"}, "playOnAwake": false}}]})",
                                                                    nullptr, &error, assets);
    ASSERT_NE(root, nullptr) << error;
    const std::vector<AudioSource*> sources = root->GetComponents<AudioSource>();
    ASSERT_EQ(sources.size(), 2u);
    // The same pointer the resolver returned, so the template shares the clip and makes no copy.
    EXPECT_EQ(sources[0]->GetClip(), clip);
    EXPECT_FLOAT_EQ(sources[0]->volume, 0.25f);
    EXPECT_FLOAT_EQ(sources[0]->pitch, 1.5f);
    EXPECT_TRUE(sources[0]->loop);
    EXPECT_TRUE(sources[0]->mute);
    // Playing already on return, without a frame being run. Mute does not count against it, since
    // it only silences the source.
    EXPECT_TRUE(sources[0]->IsPlaying());  // playOnAwake, the default
    EXPECT_FALSE(sources[1]->IsPlaying());

    const engine::TypeInfo* info = engine::TypeRegistry::Find("AudioSource");
    ASSERT_NE(info, nullptr);
    EXPECT_TRUE(info->IsA(*engine::TypeRegistry::Find("Behaviour")));
    for (const char* member : {"isPlaying", "time", "clip"}) EXPECT_NE(info->FindField(member), nullptr) << member;
}

TEST(AudioEngineEnd, PutsTheListenerBackToItsDefaults) {
    // Declared outside the block so that it outlives the World: the defaults checked below are
    // back while the mixer scope is still open, so its end cannot be what restored them.
    audiotest::MixerScope mixer{8000, 1};
    {
        engine::test::World world;
        world.Spawn("Speaker").AddComponent<AudioSource>();
        AudioListener::volume = 0.3f;
        AudioListener::pause = true;
        world.RunFrames(1, kFrame);
    }
    EXPECT_EQ(AudioListener::volume, 1.0f);
    EXPECT_FALSE(AudioListener::pause);
}

}  // namespace
