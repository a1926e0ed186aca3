#pragma once
// The shaders the painters draw with. The pen and the line canvases use the
// engine's "Crayon/Paint"; "Crayon/Scribble" shows a picture through a
// painted canvas: colour from "_SourceTex" (tinted by "_Color"), alpha the
// smaller of the picture's and the canvas's ("_RenderTex"), times the
// optional "_MaskTex" alpha and "_Alpha". A canvas holding a copy of the
// picture therefore shows the whole picture exactly; a second canvas
// material of the overlay mode uses the same program.

#include <memory>

namespace engine {
class Shader;
}

struct PaintingShaders {
    static constexpr const char* kPaint = "Crayon/Paint";
    static constexpr const char* kScribble = "Crayon/Scribble";

    // Registers "Crayon/Scribble" with the engine's shaders (once).
    static void Register();
    static std::shared_ptr<engine::Shader> Paint();
    static std::shared_ptr<engine::Shader> Scribble();
};
