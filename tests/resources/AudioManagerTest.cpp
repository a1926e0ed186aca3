/*
 * Exercises AudioManager, the singleton that plays sound effects, music tracks and one background
 * channel, inside a simulated world. Effects and tracks live as child objects of the manager,
 * while the background channel is reached through BgmAudioSource and is not among those children.
 * Time moves only when a test runs frames, so clip lengths and delays are checked by counting
 * frames of 0.01 s. Clips come from small generated WAV files whose length and level show which
 * file was loaded. Resource paths have no extension and answer at once, whereas StreamingAssets
 * paths carry one and answer in a later frame.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <regex>
#include <string>
#include <vector>

#include "engine/audio/AudioClip.h"
#include "engine/audio/AudioListener.h"
#include "engine/audio/AudioMixer.h"
#include "engine/audio/AudioResources.h"
#include "engine/bundle/Resources.h"
#include "engine/core/SceneObject.h"
#include "engine/log/LogSinks.h"
#include "engine/platform/Application.h"
#include "engine/scene/SceneManager.h"
#include "resources/AudioManager.h"
#include "tests/engine/audio/AudioTestSupport.h"
#include "tests/support/RealTime.h"
#include "tests/support/TempDir.h"
#include "tests/support/World.h"

namespace {

namespace fs = std::filesystem;
using engine::AudioSource;

// `seconds` of 8 kHz mono at one constant level: the level tells files apart.
std::string LevelWav(double seconds, std::int64_t level) {
    const auto frames = static_cast<std::size_t>(seconds * 8000);
    return audiotest::Wav({1, 1, 8000, 16}, audiotest::IntSamples(std::vector<std::int64_t>(frames, level), 16));
}

// Members are built in the order they are declared, so the mixer scope and the world exist before
// Instance() is called for audio, and they are destroyed in reverse. Keep audio last.
class AudioManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        const fs::path resources = world.DataFolder() / "builtin";
        engine::test::WriteFile(resources / "Sounds" / "click.wav", LevelWav(0.1, 8192));
        engine::test::WriteFile(resources / "Sounds" / "song.wav", LevelWav(1.0, 4096));
        // Same relative name as the 0.1 s click but 0.3 s long, so a test can tell by length
        // whether the search path was applied.
        engine::test::WriteFile(resources / "app07" / "Sounds" / "click.wav", LevelWav(0.3, 8192));
        engine::Resources::SetFolder(resources.string());
        engine::RegisterAudioResources();
        engine::Application::SetStreamingAssetsPath((world.DataFolder() / "package").string());
    }
    // The loader and the folder are static state of Resources that would outlive the fixture, so
    // both are undone here, while the world member still exists.
    void TearDown() override {
        engine::Resources::UnregisterLoader<engine::AudioClip>();
        engine::Resources::SetFolder({});
    }

    // Counts the manager's children that are not music tracks, whose names begin with "Music_". An
    // rfind from position 0 can match only at the very start, which makes it a prefix test.
    // Effects still waiting for their delay are counted too, because their object exists from the
    // call on.
    std::size_t Effects() const {
        std::size_t count = 0;
        const engine::SceneObject& object = audio.GetSceneObject();
        for (std::size_t i = 0; i < object.ChildCount(); ++i)
            if (object.Child(i).Name().rfind("Music_", 0) != 0) ++count;
        return count;
    }
    // Frames run until a file load (a real reader thread) has answered.
    bool RunUntilLoaded(const std::function<bool()>& pred) {
        // Each poll runs one frame before asking pred, so the loaded file's answer can be handled
        // in the world while real time passes for the reader thread. The result has to be
        // asserted, as the wait may end without pred holding.
        return engine::test::WaitReal([&] {
            world.RunFrames(1);
            return pred();
        });
    }

    audiotest::MixerScope mixer;
    engine::test::World world;
    AudioManager& audio = AudioManager::Instance();
};

TEST_F(AudioManagerTest, IsASingletonWithALoopingBackgroundChannel) {
    EXPECT_EQ(audio.GetSceneObject().Name(), "[AudioManager]");
    AudioSource* channel = audio.BgmAudioSource();
    ASSERT_NE(channel, nullptr);
    EXPECT_TRUE(channel->loop);
    EXPECT_FALSE(channel->playOnAwake);
    EXPECT_EQ(&AudioManager::Instance(), &audio);
    audio.SetBgMusicVolume(0.25f);
    EXPECT_FLOAT_EQ(channel->volume, 0.25f);
    // This sets the listener's static master volume, whereas SetBgMusicVolume above touches only
    // the background channel.
    audio.SetVolume(0.5f);
    EXPECT_FLOAT_EQ(engine::AudioListener::volume, 0.5f);
}

// The limit is inclusive: 0.009 skips an effect and 0.01 plays it. The check applies to effects
// given by path and by clip alike, hence two or none. Music starts even at 0, so it can be heard
// once the volume is raised.
TEST_F(AudioManagerTest, EffectsAreSkippedBelowOneHundredthOfMasterVolumeButMusicStarts) {
    struct Case {
        float master;
        bool effectPlays;
    };
    for (const Case c : {Case{0.0f, false}, Case{0.009f, false}, Case{0.01f, true}, Case{1.0f, true}}) {
        SCOPED_TRACE(c.master);
        // Clears the effects and the track of the previous round. The frame after it lets the
        // removed objects go, or they would be counted in this round.
        audio.StopAll(true);
        world.RunFrames(1);
        AudioManager::SetVolume(c.master);
        audio.PlaySoundEffect("Sounds/click");
        audio.PlaySoundEffect(engine::Resources::Load<engine::AudioClip>("Sounds/click"), 1.0f, 0.0f);
        EXPECT_EQ(Effects(), c.effectPlays ? 2u : 0u);
        const auto guid = audio.PlayMusic("Sounds/song", 1.0f, true);
        ASSERT_TRUE(guid);
        ASSERT_NE(audio.GetMusicByGUID(*guid), nullptr);
        EXPECT_TRUE(audio.GetMusicByGUID(*guid)->IsPlaying());
    }
}

TEST_F(AudioManagerTest, AnEffectPlaysOnceOnItsOwnObjectAndGoesWhenItEnds) {
    engine::MemorySink log;
    audio.PlaySoundEffect("Sounds/click", 0.5f);
    ASSERT_EQ(Effects(), 1u);
    engine::SceneObject& effect = audio.GetSceneObject().Child(0);
    EXPECT_EQ(effect.Name(), "Sounds/click");
    AudioSource* source = effect.GetComponent<AudioSource>();
    ASSERT_NE(source, nullptr);
    EXPECT_TRUE(source->IsPlaying());
    EXPECT_FALSE(source->loop);
    EXPECT_FLOAT_EQ(source->volume, 0.5f);
    // Nine frames make 0.09 s, just short of the 0.1 s clip, so the object must still be there;
    // three more make 0.12 s and it must be gone.
    world.RunFrames(9, 0.01f);
    EXPECT_EQ(Effects(), 1u);
    world.RunFrames(3, 0.01f);  // 0.1 s of clip has passed
    EXPECT_EQ(Effects(), 0u);

    audio.PlaySoundEffect("Sounds/none");
    EXPECT_TRUE(log.Contains("Sound not found: Sounds/none"));
    EXPECT_EQ(Effects(), 0u);
}

// The object and its source are created at once and only playback waits. After 40 frames (0.40 s)
// the source is silent, after 52 (0.52 s) it plays, and after 72 (0.72 s) the 0.1 s clip has ended
// and the object is gone.
TEST_F(AudioManagerTest, ADelayedEffectStartsAfterItsDelay) {
    audio.PlaySoundEffect("Sounds/click", 1.0f, 0.5f);
    ASSERT_EQ(Effects(), 1u);
    AudioSource* source = audio.GetSceneObject().Child(0).GetComponent<AudioSource>();
    world.RunFrames(40, 0.01f);
    EXPECT_FALSE(source->IsPlaying());
    world.RunFrames(12, 0.01f);
    EXPECT_TRUE(source->IsPlaying());
    world.RunFrames(20, 0.01f);
    EXPECT_EQ(Effects(), 0u);
}

TEST_F(AudioManagerTest, TheSearchPathPrefixesPathsOnlyWhenAsked) {
    // The prefix is put directly before the path, so it needs its own slash: "app07/" and
    // "Sounds/click" give "app07/Sounds/click".
    audio.searchPath = "app07/";
    audio.PlaySoundEffect("Sounds/click", 1.0f, 0.0f, true);
    audio.PlaySoundEffect("Sounds/click", 1.0f, 0.0f, false);
    ASSERT_EQ(Effects(), 2u);
    const auto* prefixed = audio.GetSceneObject().Child(0).GetComponent<AudioSource>();
    const auto* plain = audio.GetSceneObject().Child(1).GetComponent<AudioSource>();
    EXPECT_NEAR(prefixed->GetClip()->Length(), 0.3f, 1e-4f);
    EXPECT_NEAR(plain->GetClip()->Length(), 0.1f, 1e-4f);
}

// Part of the name is enough: "song" finds "Sounds/song". Of two equal effects the earlier child
// goes and the other keeps playing.
TEST_F(AudioManagerTest, StopSoundEffectStopsOnlyTheFirstMatch) {
    audio.PlaySoundEffect("Sounds/song");
    audio.PlaySoundEffect("Sounds/song");
    audio.PlaySoundEffect("Sounds/click");
    ASSERT_EQ(Effects(), 3u);
    engine::SceneObject* first = &audio.GetSceneObject().Child(0);
    audio.StopSoundEffect("song");
    world.RunFrames(1);
    ASSERT_EQ(Effects(), 2u);
    // Only the address of the stopped object is compared. The object itself is gone by now, so
    // first must not be dereferenced.
    EXPECT_NE(&audio.GetSceneObject().Child(0), first);
    EXPECT_EQ(audio.GetSceneObject().Child(0).Name(), "Sounds/song");
    EXPECT_EQ(audio.GetSceneObject().Child(1).Name(), "Sounds/click");
}

TEST_F(AudioManagerTest, MusicByPathKeepsItsGuidAndRestartsOnlyWhenStopped) {
    const auto guid = audio.PlayMusic("Sounds/song", 0.7f, true);
    ASSERT_TRUE(guid);
    EXPECT_TRUE(std::regex_match(*guid, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}")));
    AudioSource* track = audio.GetMusicByGUID(*guid);
    ASSERT_NE(track, nullptr);
    EXPECT_EQ(audio.GetMusicByPath("Sounds/song"), track);
    EXPECT_EQ(track->GetSceneObject().Name(), "Music_" + *guid);
    EXPECT_EQ(track->GetSceneObject().Parent(), &audio.GetSceneObject());
    EXPECT_FLOAT_EQ(track->volume, 0.7f);

    world.RunFrames(30, 0.01f);
    const float playedFor = track->GetTime();
    EXPECT_NEAR(playedFor, 0.3f, 0.02f);
    // No frame runs between the two time readings, so an equal time shows that the call neither
    // restarted nor moved the track. The loop flag passed here is ignored as well.
    EXPECT_EQ(audio.PlayMusic("Sounds/song", 1.0f, false), guid);  // playing: left alone
    EXPECT_FLOAT_EQ(track->GetTime(), playedFor);
    EXPECT_TRUE(track->loop);

    track->Stop();
    // The existing track is reused under its old GUID. It takes the new loop flag but keeps its
    // volume of 0.7, although 1.0 is passed.
    EXPECT_EQ(audio.PlayMusic("Sounds/song", 1.0f, false), guid);  // stopped: played again, new loop flag
    EXPECT_TRUE(track->IsPlaying());
    EXPECT_FALSE(track->loop);
    EXPECT_FLOAT_EQ(track->volume, 0.7f);

    // A different clip gives a different GUID; a missing one nothing, quietly.
    const auto other = audio.PlayMusic("Sounds/click");
    ASSERT_TRUE(other);
    EXPECT_NE(*other, *guid);
    engine::MemorySink log;
    EXPECT_FALSE(audio.PlayMusic("Sounds/none"));
    EXPECT_EQ(log.Count(engine::LogKind::Warning), 0u);
    EXPECT_FALSE(audio.PlayMusic(""));
    EXPECT_TRUE(log.Contains("PlayMusic got Null or empty resourcePath"));
}

// Both tracks use the same clip, but the second is started from the clip object and cannot be
// found by path. That is why the path lookup turns null once the first is removed, although the
// looping one plays on.
TEST_F(AudioManagerTest, AnEndedTrackIsRemovedAtTheNextFixedStepAndALoopingOneStays) {
    const auto once = audio.PlayMusic("Sounds/click", 1.0f, false);
    const auto looping = audio.PlayMusic(engine::Resources::Load<engine::AudioClip>("Sounds/click"), 1.0f, true);
    ASSERT_TRUE(once && looping);
    world.RunFrames(9, 0.01f);
    EXPECT_NE(audio.GetMusicByGUID(*once), nullptr);
    EXPECT_NE(audio.GetMusicByPath("Sounds/click"), nullptr);
    world.RunFrames(4, 0.01f);  // past 0.1 s, and a fixed step since
    EXPECT_EQ(audio.GetMusicByGUID(*once), nullptr);
    EXPECT_EQ(audio.GetMusicByPath("Sounds/click"), nullptr);
    // Brings the total to 0.63 s, several times round a 0.1 s clip.
    world.RunFrames(50, 0.01f);
    ASSERT_NE(audio.GetMusicByGUID(*looping), nullptr);
    EXPECT_TRUE(audio.GetMusicByGUID(*looping)->IsPlaying());
}

// A track is registered under its GUID and its path, and stopping it by either key must clear
// both. The lookups answer null at once, while the child objects are counted only after a frame.
// Unknown keys are ignored.
TEST_F(AudioManagerTest, StoppingByGuidOrPathRemovesBothEntries) {
    const auto byGuid = audio.PlayMusic("Sounds/song");
    const auto byPath = audio.PlayMusic("Sounds/click");
    ASSERT_TRUE(byGuid && byPath);
    audio.StopMusicByGUID(*byGuid);
    EXPECT_EQ(audio.GetMusicByGUID(*byGuid), nullptr);
    EXPECT_EQ(audio.GetMusicByPath("Sounds/song"), nullptr);
    audio.StopMusicByPath("Sounds/click");
    EXPECT_EQ(audio.GetMusicByPath("Sounds/click"), nullptr);
    EXPECT_EQ(audio.GetMusicByGUID(*byPath), nullptr);
    audio.StopMusicByGUID("unknown");
    audio.StopMusicByPath("unknown");
    world.RunFrames(1);
    EXPECT_EQ(audio.GetSceneObject().ChildCount(), 0u);
}

TEST_F(AudioManagerTest, StopAllWithoutBackgroundMusicLeavesItPlaying) {
    audio.PlayBgMusic("Sounds/song");
    audio.PlayMusic("Sounds/click", 1.0f, true);
    audio.PlaySoundEffect("Sounds/song");
    audio.PlaySoundEffect("Sounds/click", 1.0f, 2.0f);  // still waiting for its delay
    // The three children are the music track, the playing effect and the delayed one; the
    // background channel adds none.
    ASSERT_EQ(audio.GetSceneObject().ChildCount(), 3u);
    audio.StopAll(false);
    world.RunFrames(1);
    EXPECT_EQ(audio.GetSceneObject().ChildCount(), 0u);
    EXPECT_EQ(audio.GetMusicByPath("Sounds/click"), nullptr);
    EXPECT_TRUE(audio.BgmAudioSource()->IsPlaying());
    // 2.5 s in all, past the 2 s delay.
    world.RunFrames(250, 0.01f);  // the delayed effect's task finds nothing left to play
    EXPECT_EQ(audio.GetSceneObject().ChildCount(), 0u);
    audio.StopAll(true);
    EXPECT_FALSE(audio.BgmAudioSource()->IsPlaying());
    EXPECT_NE(audio.BgmAudioSource(), nullptr);  // the channel itself stays
}

// The second argument asks to continue: with true, the clip already playing keeps its position,
// and with false it starts again from 0.
TEST_F(AudioManagerTest, BackgroundMusicContinuesTheSameClipAndRestartsForANewOne) {
    const auto song = engine::Resources::Load<engine::AudioClip>("Sounds/song");
    AudioSource* channel = audio.BgmAudioSource();
    audio.PlayBgMusic(song, true);
    world.RunFrames(20, 0.01f);
    const float at = channel->GetTime();
    EXPECT_GT(at, 0.1f);
    audio.PlayBgMusic(song, true);
    EXPECT_FLOAT_EQ(channel->GetTime(), at);
    audio.PlayBgMusic(song, false);
    EXPECT_FLOAT_EQ(channel->GetTime(), 0.0f);
    // Moves the position away from 0 again; otherwise the check for a restart below would pass
    // without one.
    world.RunFrames(20, 0.01f);
    // The same sound decoded again is another clip object: it starts over.
    const auto copy = engine::AudioClip::Decode(audiotest::Bytes(LevelWav(1.0, 4096)), "Sounds/song");
    audio.PlayBgMusic(copy, true);
    EXPECT_EQ(channel->GetClip(), copy);
    EXPECT_FLOAT_EQ(channel->GetTime(), 0.0f);
    EXPECT_TRUE(channel->IsPlaying());
    audio.StopBgMusic();
    EXPECT_FALSE(channel->IsPlaying());
}

// The effect uses the one-second song, so it is not expected to have ended by itself when it is
// counted after the load.
TEST_F(AudioManagerTest, TracksSurviveSceneLoadsWithTheManager) {
    engine::SceneManager::AddToBuild("Next", [](engine::Scene&) {});
    const auto guid = audio.PlayMusic("Sounds/song", 1.0f, true, false);
    audio.PlaySoundEffect("Sounds/song");
    engine::SceneManager::LoadScene("Next");
    world.RunFrames(2);
    ASSERT_NE(audio.GetMusicByGUID(*guid), nullptr);
    EXPECT_TRUE(audio.GetMusicByGUID(*guid)->IsPlaying());
    EXPECT_EQ(Effects(), 1u);
}

// The two copies of both.wav differ in length and level, so 0.2 s and a first sample of 16384 /
// 32768 = 0.5 both point to the persistent one. only.wav exists just in the package folder and
// shows the fallback.
TEST_F(AudioManagerTest, FromFilesThePersistentCopyWinsAndEverythingGoesThroughTheWebClient) {
    engine::test::WriteFile(world.PersistentDataFolder() / "Sounds" / "both.wav", LevelWav(0.2, 16384));
    engine::test::WriteFile(world.DataFolder() / "package" / "Sounds" / "both.wav", LevelWav(0.4, 4096));
    engine::test::WriteFile(world.DataFolder() / "package" / "Sounds" / "only.wav", LevelWav(0.4, 4096));
    audio.loadPath = AudioManager::LoadPath::StreamingAssets;

    // File paths carry their extension. Files answer in a later frame: no GUID for the caller.
    EXPECT_FALSE(audio.PlayMusic("Sounds/both.wav", 1.0f, true));
    EXPECT_EQ(audio.GetMusicByPath("Sounds/both.wav"), nullptr);
    ASSERT_TRUE(RunUntilLoaded([&] { return audio.GetMusicByPath("Sounds/both.wav") != nullptr; }));
    const auto clip = audio.GetMusicByPath("Sounds/both.wav")->GetClip();
    EXPECT_NEAR(clip->Length(), 0.2f, 1e-4f);
    EXPECT_FLOAT_EQ(clip->Data()[0], 0.5f);

    audio.PlayBgMusic("Sounds/only.wav");
    ASSERT_TRUE(RunUntilLoaded([&] { return audio.BgmAudioSource()->IsPlaying(); }));
    EXPECT_NEAR(audio.BgmAudioSource()->GetClip()->Length(), 0.4f, 1e-4f);

    engine::MemorySink log;
    audio.PlaySoundEffect("Sounds/none.wav");
    // A missing file, too, is only known some frames later, so the test waits for the log line
    // before checking that no effect was made.
    ASSERT_TRUE(RunUntilLoaded([&] { return log.Contains("Sound not found: "); }));
    EXPECT_EQ(Effects(), 0u);

    audio.PlaySoundEffect("Sounds/only.wav", 1.0f);
    ASSERT_TRUE(RunUntilLoaded([&] { return Effects() == 1u; }));
    // The music track is still a child of the manager, so the effect is looked up as the last
    // child, not the first.
    EXPECT_EQ(audio.GetSceneObject().Child(audio.GetSceneObject().ChildCount() - 1).Name(), "Sounds/only.wav");
}

TEST_F(AudioManagerTest, TheMixedEffectIsTheClipAtItsVolume) {
    const auto clip = audiotest::Ramp(800);
    audio.PlaySoundEffect(clip, 0.5f, 0.0f);
    world.RunFrames(20, 0.01f);
    const auto& mixed = engine::AudioMixer::Captured();
    ASSERT_GE(mixed.size(), 800u);
    // The effect's object goes at the end of the frame its length runs out
    // in, before that frame is mixed: the last frame's worth is not heard.
    for (std::size_t i = 0; i < 700; i += 37) EXPECT_NEAR(mixed[i], 0.5f * clip->Data()[i], 1e-5f) << i;
    EXPECT_EQ(Effects(), 0u);
}

// Covers a volume that is not finite at each place one can enter: effects, a track, the background
// channel and the master volume. The sources start while the master volume is still usable, so the
// first five frames really mix them. PlayMusic must still return a GUID for such a volume.
TEST_F(AudioManagerTest, VolumesThatAreNoNumbersMixSilenceNotNoise) {
    const auto clip = audiotest::Ramp(800);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    audio.PlaySoundEffect(clip, nan, 0.0f);
    audio.PlaySoundEffect(clip, inf, 0.0f);
    audio.PlaySoundEffect(clip, -inf, 0.0f);
    ASSERT_TRUE(audio.PlayMusic(clip, nan, true, false));
    audio.SetBgMusicVolume(nan);
    audio.PlayBgMusic(clip, false);
    world.RunFrames(5, 0.01f);
    audio.SetVolume(nan);  // a master volume that is no number is silence
    world.RunFrames(5, 0.01f);
    const auto& mixed = engine::AudioMixer::Captured();
    ASSERT_GE(mixed.size(), 800u);
    for (std::size_t i = 0; i < mixed.size(); ++i) {
        // Checked before the range, so that a NaN is reported as what it is and not as a failed
        // comparison.
        ASSERT_TRUE(std::isfinite(mixed[i])) << i;
        ASSERT_LE(std::abs(mixed[i]), 1.0f) << i;
    }
    // At least 800 samples over ten frames is 80 a frame if spread evenly, so the five frames
    // under the NaN master volume give about 400. Testing the last 300 stays inside that stretch,
    // and there the output must be exactly zero.
    for (std::size_t i = mixed.size() - 300; i < mixed.size(); ++i) ASSERT_EQ(mixed[i], 0.0f) << i;
}

}  // namespace
