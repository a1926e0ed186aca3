#pragma once
// The drawing steps the painters share: the stamped stroke (brush stamps
// spaced along a segment), the vector stroke (two circles joined by a quad),
// and the pixel projection over a canvas. Coordinates are canvas pixels,
// (0, 0) at the top-left, y down. Every step refuses what would never end
// or allocate without bound (no spacing, non-finite points, no brush) with
// a warning instead of drawing.

#include <string_view>

#include <vector>

#include "engine/core/Ref.h"
#include "engine/math/Color.h"
#include "engine/math/Rect.h"
#include "engine/math/Vector2.h"
#include "engine/math/Vector3.h"

namespace engine {
class Camera;
class Material;
class RenderTexture;
class Texture;
}  // namespace engine

struct PaintStroke {
    // A segment takes at most this many stamps; a finer spacing over a
    // longer stretch of canvas is widened to fit.
    static constexpr long long kMaxStampsPerSegment = 1 << 16;

    // Makes `target` the active render target under LoadPixelMatrix(0, w, h, 0)
    // for the scope's life; then clears the active target and restores the
    // matrices. A missing or destroyed target is not made active (drawing
    // would land on the screen): Valid() is false and callers draw nothing.
    class CanvasScope {
    public:
        CanvasScope(engine::RenderTexture* target, float width, float height);
        ~CanvasScope();
        bool Valid() const { return m_valid; }
        CanvasScope(const CanvasScope&) = delete;
        CanvasScope& operator=(const CanvasScope&) = delete;

    private:
        bool m_valid;
    };

    // Clears colour and depth of a live render texture; false (nothing
    // cleared) for a missing or destroyed one.
    static bool Clear(engine::RenderTexture* target, engine::Color color);

    struct Stamped {
        engine::Vector2 from, to;
        float width = 0, height = 0;  // stamp size
        float spacing = 0;            // distance between stamp centres
        float minDistance = 0;        // the segment draws only when longer than this
        bool testOverlap = true;      // skip stamps that miss `canvas`
        engine::Rect canvas;
        engine::Texture* texture = nullptr;
        engine::Material* material = nullptr;
    };
    // Stamps at s = 0, spacing, 2 × spacing, ... while s < length; returns
    // how many were drawn. Stamps that cannot reach the canvas are skipped
    // without being visited, so a segment from far away costs no more than
    // one across the canvas.
    static int DrawStamped(const Stamped& stroke, std::string_view owner);

    struct Vector {
        engine::Vector2 from, to;
        float radius = 0;
        bool testOverlap = true;  // skip when the square around `to` misses `canvas`
        engine::Rect canvas;
        engine::Material* material = nullptr;
        engine::Color color = engine::Color::White();
    };
    // Returns whether anything was sent to the rasteriser.
    static bool DrawVector(const Vector& stroke, std::string_view owner);

    // One frame's segment of a painter's stroke: the vector stroke (radius
    // brushScale × brush width / 2, or brushScale without a brush) or the
    // stamped stroke (stamps of brushScale × the brush size, spaced by
    // lerpDamp × the smaller side, of `stamp`, or of the brush without one).
    struct Segment {
        engine::Vector2 from, to;
        bool vector = true;
        const engine::Texture* brush = nullptr;
        engine::Texture* stamp = nullptr;
        float brushScale = 1;
        float lerpDamp = 0.02f;
        float minDistance = 0;
        bool testOverlap = true;
        engine::Rect canvas;
        engine::Material* material = nullptr;
        engine::Color color = engine::Color::White();
    };
    static void DrawSegment(const Segment& segment, std::string_view owner);

    // One stamp of `texture` into `rect` with `material`; false (and a
    // warning) when the texture or rectangle cannot be drawn.
    static bool DrawStamp(const engine::Rect& rect, engine::Texture* texture, engine::Material* material,
                          std::string_view owner);

    // The given camera, else the main camera; null (with a warning) when
    // neither is there (a destroyed camera reads as not given).
    static engine::Camera* ResolveCamera(const engine::Ref<engine::Camera>& camera, std::string_view owner);

    // One frame of the palette walk of the colourful line: the pen colour
    // moves towards palette[index] by dt × rate, and after the walk's time
    // passes 1 the next entry (wrapping to 0) becomes the target. An empty
    // palette leaves the colour as it is.
    static engine::Color PaletteStep(engine::Color pen, const std::vector<engine::Color>& palette, int& index,
                                     float& time, float dt, float rate);

    static bool IsFinite(engine::Vector3 v);
    // A texture that can be drawn: set, alive and not empty.
    static bool Drawable(const engine::Texture* texture);
};
