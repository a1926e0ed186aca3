/*
 * Decodes the received sound on completion and turns the result into a clip once, at the first
 * request after that.
 */
#include "engine/net/DownloadHandlerAudioClip.h"

#include "engine/audio/AudioClip.h"

namespace engine {

DownloadHandlerAudioClip::DownloadHandlerAudioClip(std::string clipName) : m_name(std::move(clipName)) {}

DownloadHandlerAudioClip::~DownloadHandlerAudioClip() = default;

void DownloadHandlerAudioClip::CompleteContent() {
    m_completed = true;
    // A failed decode always leaves a text for FromDecoded.
    if (!AudioClip::DecodeData(Data(), m_data, m_error) && m_error.empty()) m_error = "unknown error";
}

std::shared_ptr<AudioClip> DownloadHandlerAudioClip::GetAudioClip() {
    if (m_made) return m_clip && m_clip->IsAlive() ? m_clip : nullptr;
    // Asking too early leaves m_made unset, so a later call can still make the clip.
    if (!m_completed) return nullptr;
    m_made = true;
    m_clip = AudioClip::FromDecoded(m_name, std::move(m_data), m_error);
    return m_clip;
}

}  // namespace engine
