#pragma once
// The two masked sprite shaders: premultiplied sprites (as
// "Sprites/Default") that discard fragments outside a clip rectangle.
//   "Crayon/SpriteMask"  world space; "_MaskClip", "_MaskType" (SpriteMask)
//   "Crayon/SpriteMask2" the renderer's local space; "_MaskClip" and
//                        "_Rotation" (SpriteMask2)
// Both are registered with the shader registry on first use.

#include <memory>

namespace engine {
class Shader;
}

std::shared_ptr<engine::Shader> SpriteMaskWorldShader();
std::shared_ptr<engine::Shader> SpriteMaskLocalShader();
