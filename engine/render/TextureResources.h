#pragma once

namespace engine {

// Lets built-in resources load pictures: Resources::Load<Texture2D>("Ui/logo")
// decodes "Ui/logo.png" (or .jpg / .jpeg). Resources::Load<Sprite>("Ui/logo")
// gives a sprite over the whole of that same texture, centred, 100 pixels
// per unit, named like it. Call once at start-up.
void RegisterTextureResources();

}  // namespace engine
