#include "engine/net/DownloadHandlerAudioClip.h"

#include "engine/audio/AudioClip.h"
#include "engine/log/Log.h"

namespace engine {

DownloadHandlerAudioClip::DownloadHandlerAudioClip(std::string clipName) : m_name(std::move(clipName)) {}

DownloadHandlerAudioClip::~DownloadHandlerAudioClip() = default;

void DownloadHandlerAudioClip::CompleteContent() {
    m_completed = true;
    if (!AudioClip::DecodeData(Data(), m_data, m_error)) m_data = AudioData{};
}

std::shared_ptr<AudioClip> DownloadHandlerAudioClip::GetAudioClip() {
    if (m_made) return m_clip && m_clip->IsAlive() ? m_clip : nullptr;
    if (!m_completed) return nullptr;
    m_made = true;
    if (!m_error.empty()) {
        Log::Error("AudioClip '" + m_name + "' could not be decoded: " + m_error);
        return nullptr;
    }
    m_clip = AudioClip::Create(m_name, std::move(m_data));
    return m_clip;
}

}  // namespace engine
