#pragma once
// Drawing helpers on top of the rasteriser: textured rectangles in the
// current GL matrices, full-target copies, the screen's frame buffer.

#include <memory>
#include <string>

#include "engine/math/Color.h"
#include "engine/math/Rect.h"
#include "engine/render/Rasterizer.h"

namespace engine {

class Material;
class RenderTexture;
class Texture;
class Texture2D;

class Graphics {
public:
    // Draws `texture` into `rect` (coordinates of the current GL matrices).
    // The texture's top row lands at rect.yMin and its bottom row at
    // rect.yMax, so under a y-down pixel matrix the picture is upright. The
    // texture stands in for the material's "_MainTex" for this draw only (a
    // destroyed one draws as the missing texture). A null material draws
    // with alpha blending; pass -1 draws every pass.
    static void DrawTexture(const Rect& rect, Texture* texture, Material* material = nullptr, int pass = -1);
    // `sourceRect` in normalised texture coordinates; `color` is the vertex colour.
    static void DrawTexture(const Rect& rect, Texture* texture, const Rect& sourceRect, engine::Color color,
                            Material* material = nullptr, int pass = -1);

    // Makes `dest` the active target (null = the screen) and covers it with
    // `source` through `material` (plain copy when null). A destroyed `dest`
    // draws nothing.
    static void Blit(Texture* source, RenderTexture* dest);
    static void Blit(Texture* source, RenderTexture* dest, Material* material, int pass = -1);

    // The target drawing goes to right now, with the viewport applied.
    static RenderTarget ActiveTarget();

    // The screen's frame buffer, sized like the Screen (resized, and
    // cleared, when the Screen size changes). Built in: never destroyed.
    static RenderTexture& ScreenBuffer();
};

// Saves or hands out what the frame buffer shows.
class ScreenCapture {
public:
    static bool CaptureScreenshot(const std::string& path);
    static std::shared_ptr<Texture2D> CaptureScreenshotAsTexture();
};

}  // namespace engine
