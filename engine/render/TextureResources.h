#pragma once

namespace engine {

// Lets built-in resources load pictures: Resources::Load<Texture2D>("Ui/logo")
// decodes "Ui/logo.png" (or .jpg / .jpeg). Call once at start-up.
void RegisterTextureResources();

}  // namespace engine
