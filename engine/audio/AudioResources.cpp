/*
 * Makes AudioClip::Decode the resource loader for .wav and .ogg files, giving it their bytes and
 * name.
 */
#include "engine/audio/AudioResources.h"

#include "engine/audio/AudioClip.h"
#include "engine/bundle/Resources.h"

namespace engine {

void RegisterAudioResources() {
    Resources::RegisterLoader<AudioClip>({".wav", ".ogg"}, [](const ResourceFile& file) {
        return AudioClip::Decode(file.bytes, file.name);
    });
}

}  // namespace engine
