#pragma once
// Registers the audio library's classes with the type registry, so that
// object templates can build audio sources (their clip named as an asset)
// and scripts can reach clips, sources and the listener. Safe to call more
// than once.

namespace engine {

void RegisterAudioTypes();

}  // namespace engine
