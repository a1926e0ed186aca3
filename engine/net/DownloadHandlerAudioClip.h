#pragma once
// Receives a sound file (WAV, Ogg Vorbis) into memory and decodes it when
// the transfer completes, on the web client's thread, so a long piece of
// music does not stall a frame. The clip itself is made on the main thread
// on first request, once the request is done. A body that does not decode
// gives no clip and one logged error, reported when the clip is asked for
// (an HTTP error body is never decoded, so it logs nothing here).

#include <memory>
#include <string>

#include "engine/audio/AudioData.h"
#include "engine/net/DownloadHandler.h"

namespace engine {

class AudioClip;

class DownloadHandlerAudioClip : public DownloadHandlerBuffer {
public:
    // `clipName` names the clip (a clip's name is often set by its user).
    explicit DownloadHandlerAudioClip(std::string clipName = {});
    ~DownloadHandlerAudioClip() override;

    void CompleteContent() override;

    // The decoded clip, or nullptr when the body is no sound (or the clip was
    // destroyed since). The handler holds it as well, so each call hands
    // out the same clip. Call only after the request is done.
    std::shared_ptr<AudioClip> GetAudioClip();

private:
    std::string m_name;
    bool m_completed = false;  // written by the worker before the request reads done
    AudioData m_data;
    std::string m_error;
    bool m_made = false;
    std::shared_ptr<AudioClip> m_clip;
};

}  // namespace engine
