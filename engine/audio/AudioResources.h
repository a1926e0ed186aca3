#pragma once

namespace engine {

// Lets built-in resources load sounds: Resources::Load<AudioClip>("Sounds/click")
// decodes "Sounds/click.wav" or "Sounds/click.ogg" into a clip named
// "Sounds/click". A file that does not decode is no clip (logged). Call once
// at start-up.
void RegisterAudioResources();

}  // namespace engine
