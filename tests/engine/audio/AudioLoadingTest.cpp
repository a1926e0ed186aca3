/*
 * Covers two ways of getting an AudioClip: from a downloaded body through
 * DownloadHandlerAudioClip, and by name from a folder through Resources. Both are fed the same
 * short WAV and an Ogg fixture, then checked for the decoded format, for handing out one shared
 * clip, and for null plus a logged error when the bytes are no sound. The download half talks to a
 * local HTTP server and waits in real time; the folder half changes static Resources state, which
 * its fixture sets up and takes back.
 */
#include <gtest/gtest.h>

#include "engine/audio/AudioResources.h"
#include "engine/bundle/Resources.h"
#include "engine/log/LogSinks.h"
#include "engine/net/DownloadHandlerAudioClip.h"
#include "engine/net/WebRequest.h"
#include "tests/engine/audio/AudioTestSupport.h"
#include "tests/support/RealTime.h"
#include "tests/support/http/HttpTestServer.h"

namespace {

namespace fs = std::filesystem;
using audiotest::Wav;

// Half a second of 8 kHz mono at a quarter of full scale.
std::string QuarterWav() { return Wav({1, 1, 8000, 16}, audiotest::IntSamples(std::vector<std::int64_t>(4000, 8192), 16)); }

// Runs one GET to its end. `request` is an out parameter because the caller may ask it for the
// HTTP result afterwards; each call replaces the request of the call before, while the returned
// handler is shared and lives on.
std::shared_ptr<engine::DownloadHandlerAudioClip> Download(const engine::test::HttpTestServer& server,
                                                           const std::string& path, std::string name,
                                                           std::unique_ptr<engine::WebRequest>& request) {
    auto handler = std::make_shared<engine::DownloadHandlerAudioClip>(std::move(name));
    request = engine::WebRequest::Get(server.Url(path));
    request->SetDownloadHandler(handler);
    request->Send();
    // ASSERT_TRUE needs a void function, so a timeout is only recorded here and the handler is
    // still returned.
    EXPECT_TRUE(engine::test::WaitReal([&] { return request->IsDone(); }));
    return handler;
}

TEST(DownloadHandlerAudioClip, DecodesADownloadedSoundOnceAndRefusesWhatIsNone) {
    engine::MemorySink log;
    engine::test::TempDir dir{"crayon-audio-net"};
    engine::test::HttpTestServer server(dir.Path());
    server.WriteFile("/click.wav", QuarterWav());
    server.WriteFile("/tone.ogg", engine::test::ReadFile(audiotest::Fixture("tone.ogg")));
    server.WriteFile("/page.wav", "<html>not a sound</html>");
    std::unique_ptr<engine::WebRequest> request;

    auto wav = Download(server, "/click.wav", "Sounds/click", request);
    const auto clip = wav->GetAudioClip();
    ASSERT_NE(clip, nullptr);
    EXPECT_EQ(clip->Name(), "Sounds/click");
    // 4000 samples at 8000 Hz last 0.5 s, and 8192 of 32768 is 0.25.
    EXPECT_FLOAT_EQ(clip->Length(), 0.5f);
    EXPECT_FLOAT_EQ(clip->Data()[123], 0.25f);
    EXPECT_EQ(wav->GetAudioClip(), clip);  // made once
    // The local `clip` still owns a reference, so the null below comes from the clip being marked
    // destroyed, not from its memory being gone.
    engine::DestroyImmediate(clip);
    EXPECT_EQ(wav->GetAudioClip(), nullptr);  // destroyed: no longer handed out

    auto ogg = Download(server, "/tone.ogg", "tone", request);
    ASSERT_NE(ogg->GetAudioClip(), nullptr);
    EXPECT_EQ(ogg->GetAudioClip()->Channels(), 2);
    EXPECT_EQ(log.Count(engine::LogKind::Error), 0u);

    auto page = Download(server, "/page.wav", "Sounds/page", request);
    EXPECT_EQ(page->GetAudioClip(), nullptr);
    // Asked twice on purpose: the single error counted below shows that a failed decode is not
    // reported again.
    EXPECT_EQ(page->GetAudioClip(), nullptr);
    EXPECT_EQ(log.Count(engine::LogKind::Error), 1u);
    EXPECT_TRUE(log.Contains("[Audio] AudioClip 'Sounds/page' could not be decoded"));

    // An HTTP error is the request's to report; its body is never taken for a sound.
    auto missing = Download(server, "/missing.wav", "Sounds/missing", request);
    // `request` is now the one for the missing file, since Download replaced it.
    EXPECT_TRUE(request->IsHttpError());
    EXPECT_EQ(missing->GetAudioClip(), nullptr);
    EXPECT_EQ(log.Count(engine::LogKind::Error), 1u);
}

class AudioResources : public ::testing::Test {
protected:
    void SetUp() override {
        engine::test::WriteFile(folder.Path() / "Sounds" / "click.wav", QuarterWav());
        // The upper-case extension is deliberate: the load of "Sounds/Tone" below must find it all
        // the same.
        fs::copy_file(audiotest::Fixture("tone.ogg"), folder.Path() / "Sounds" / "Tone.OGG");
        engine::test::WriteFile(folder.Path() / "Sounds" / "broken.ogg", "OggS and then nothing");
        engine::test::WriteFile(folder.Path() / "Sounds" / "notes.txt", "not a sound either");
        engine::Resources::SetFolder(folder.Path().string());
        engine::RegisterAudioResources();
    }
    // The loader and the folder are static, so they would otherwise reach later tests. This runs
    // before the member `folder` is destroyed, so Resources lets go of the path first.
    void TearDown() override {
        engine::Resources::UnregisterLoader<engine::AudioClip>();
        engine::Resources::SetFolder({});
    }
    engine::test::TempDir folder{"crayon-audiores"};
};

TEST_F(AudioResources, LoadsWavAndOggByNameAndCachesThem) {
    const auto click = engine::Resources::Load<engine::AudioClip>("Sounds/click");
    ASSERT_NE(click, nullptr);
    EXPECT_EQ(click->Name(), "Sounds/click");
    EXPECT_FLOAT_EQ(click->Length(), 0.5f);
    EXPECT_EQ(engine::Resources::Load<engine::AudioClip>("Sounds/click"), click);

    const auto tone = engine::Resources::Load<engine::AudioClip>("Sounds/Tone");
    ASSERT_NE(tone, nullptr);
    EXPECT_EQ(tone->Frequency(), 22050);
}

TEST_F(AudioResources, AFileThatIsNoSoundIsNoClip) {
    engine::MemorySink log;
    EXPECT_EQ(engine::Resources::Load<engine::AudioClip>("Sounds/broken"), nullptr);
    EXPECT_TRUE(log.Contains("AudioClip 'Sounds/broken' could not be decoded"));
    // Only sound files are offered to the loader.
    EXPECT_EQ(engine::Resources::Load<engine::AudioClip>("Sounds/notes"), nullptr);
    EXPECT_EQ(engine::Resources::Load<engine::AudioClip>("Sounds/none"), nullptr);
    // Only "broken" got as far as decoding; the text file and the absent name gave null without
    // this error.
    EXPECT_EQ(log.CountContaining("could not be decoded"), 1u);
}

}  // namespace
