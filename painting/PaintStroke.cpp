/*
 * Draws brush strokes onto a render texture, either as a row of textured stamps or as one solid
 * shape. DrawSegment picks the way, derives sizes from the brush and hands over to DrawStamped or
 * DrawVector. Both draw in the pixel space that a live CanvasScope sets up, so the scope has to
 * surround them. Unusable input draws nothing, mostly with a warning under the owner's name, while
 * a move that is too short is passed over silently.
 */
#include "painting/PaintStroke.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "engine/log/ModuleLog.h"
#include "engine/render/Camera.h"
#include "engine/render/GL.h"
#include "engine/render/Graphics.h"
#include "engine/render/Material.h"
#include "engine/render/RenderTexture.h"
#include "engine/render/Texture.h"

using engine::Rect;
using engine::Vector2;

namespace {

void Warn(std::string_view owner, std::string_view what) {
    std::string line(owner);
    line += ": ";
    line += what;
    engine::ModuleLog::Warning(line);
}

bool Finite(float v) { return std::isfinite(v); }
bool Finite(Vector2 v) { return std::isfinite(v.x) && std::isfinite(v.y); }

// Narrows [lo, hi] to the s where p + s * dir lies strictly inside (a, b)
// along one axis; false when no such s is left.
bool ClipAxis(double p, double dir, double a, double b, double& lo, double& hi) {
    // A segment that does not move along this axis is inside for its whole length or not at all;
    // dividing by dir would fail here.
    if (dir == 0.0) return p > a && p < b;
    double s0 = (a - p) / dir;
    double s1 = (b - p) / dir;
    // A negative direction meets the far bound first, so the two crossings are put in order.
    if (s0 > s1) std::swap(s0, s1);
    lo = std::max(lo, s0);
    hi = std::min(hi, s1);
    return lo <= hi;
}

}  // namespace

// A missing or destroyed target changes no state, and m_valid tells the destructor that there is
// nothing to undo.
PaintStroke::CanvasScope::CanvasScope(engine::RenderTexture* target, float width, float height)
    : m_valid(target && target->IsAlive()) {
    if (!m_valid) return;
    engine::GL::PushMatrix();
    engine::RenderTexture::SetActive(target);
    engine::GL::LoadPixelMatrix(0, width, height, 0);
}

// Sets no target instead of going back to an earlier one, so a scope inside another would leave
// the outer one without its canvas.
PaintStroke::CanvasScope::~CanvasScope() {
    if (!m_valid) return;
    engine::RenderTexture::SetActive(nullptr);
    engine::GL::PopMatrix();
}

// Leaves no target active afterwards, so it must not be called within a CanvasScope that still has
// to draw.
bool PaintStroke::Clear(engine::RenderTexture* target, engine::Color color) {
    if (!target || !target->IsAlive()) return false;
    engine::RenderTexture::SetActive(target);
    engine::GL::Clear(true, true, color);
    engine::RenderTexture::SetActive(nullptr);
    return true;
}

engine::Camera* PaintStroke::ResolveCamera(const engine::Ref<engine::Camera>& camera, std::string_view owner) {
    if (engine::Camera* given = camera.Get()) return given;
    if (engine::Camera* main = engine::Camera::Main()) return main;
    Warn(owner, "no camera (none given, none alive, no main camera); nothing drawn");
    return nullptr;
}

// Moves the pen colour towards the current palette entry and goes on to the next entry in time.
// The caller keeps index and time between calls; an empty palette returns the pen unchanged.
engine::Color PaintStroke::PaletteStep(engine::Color pen, const std::vector<engine::Color>& palette, int& index,
                                       float& time, float dt, float rate) {
    if (palette.empty()) return pen;
    const int size = static_cast<int>(palette.size());
    // Brings any index into range, negative ones too: with 3 colours, -1 becomes 2 and 4 becomes
    // 1.
    if (index < 0 || index >= size) index = ((index % size) + size) % size;
    pen = engine::Color::Lerp(pen, palette[static_cast<std::size_t>(index)], dt * rate);
    time += dt * rate;
    // With dt * rate = 0.25, time reaches exactly 1.0 on the fourth call and passes it on the
    // fifth, which moves to the next colour. The surplus is dropped.
    if (time > 1.0f) {
        time = 0.0f;
        if (++index >= size) index = 0;
    }
    return pen;
}

bool PaintStroke::IsFinite(engine::Vector3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

bool PaintStroke::Drawable(const engine::Texture* texture) {
    return texture && texture->IsAlive() && texture->Width() > 0 && texture->Height() > 0;
}

bool PaintStroke::DrawStamp(const Rect& rect, engine::Texture* texture, engine::Material* material,
                            std::string_view owner) {
    if (!Drawable(texture)) {
        Warn(owner, texture ? "the brush texture was destroyed or is empty; nothing drawn" : "no brush texture; nothing drawn");
        return false;
    }
    if (!Finite(rect.x) || !Finite(rect.y) || !Finite(rect.width) || !Finite(rect.height) || !(rect.width > 0) ||
        !(rect.height > 0)) {
        Warn(owner, "the brush rectangle is empty or not finite; nothing drawn");
        return false;
    }
    engine::Graphics::DrawTexture(rect, texture, material);
    return true;
}

// Returns the number of stamps drawn, 0 for a refused or too short segment.
int PaintStroke::DrawStamped(const Stamped& s, std::string_view owner) {
    if (!Finite(s.from) || !Finite(s.to)) {
        Warn(owner, "stroke point is not finite; nothing drawn");
        return 0;
    }
    const Vector2 delta = s.to - s.from;
    const float d = delta.Magnitude();
    // Tested before the texture and the sizes, so a resting touch gives no warnings about them.
    if (!(d > s.minDistance)) return 0;
    if (!Drawable(s.texture)) {
        Warn(owner, s.texture ? "the brush texture was destroyed or is empty; nothing drawn" : "no brush texture; nothing drawn");
        return 0;
    }
    if (!Finite(s.width) || !Finite(s.height) || !(s.width > 0) || !(s.height > 0) || !Finite(s.spacing) ||
        !(s.spacing > 0) || !Finite(d)) {
        Warn(owner, "brush size or stamp spacing is not above 0 (brushScale, drawLerpDamp, brush texture); nothing drawn");
        return 0;
    }
    // Stamps k = 0 .. count - 1 sit at s = k * spacing; only those whose
    // rectangle can reach the canvas are visited.
    const double length = std::hypot(static_cast<double>(delta.x), static_cast<double>(delta.y));
    double spacing = s.spacing;
    // A length of 10 at spacing 4 gives 3 stamps, at 0, 4 and 8. The end point gets none unless a
    // following segment starts there.
    const double count = std::ceil(length / spacing);
    const float hw = s.width * 0.5f, hh = s.height * 0.5f;
    double lo = 0.0, hi = length;
    // A pixel of slack: the exact test is the per-stamp one below.
    const double dx = delta.x / length, dy = delta.y / length;
    // A centre up to half a brush outside the canvas still reaches it: for a canvas from 0 to 100
    // and a brush 20 wide, centres from -11 to 111 are kept, slack included. As dx and dy form a
    // unit vector, lo and hi are distances along the segment.
    if (!ClipAxis(s.from.x, dx, s.canvas.XMin() - hw - 1.0, s.canvas.XMax() + hw + 1.0, lo, hi) ||
        !ClipAxis(s.from.y, dy, s.canvas.YMin() - hh - 1.0, s.canvas.YMax() + hh + 1.0, lo, hi))
        return 0;
    // Stamp indices are whole steps from the segment's start, worked out in
    // double: a start far enough away (or a spacing fine enough) puts them
    // past the integer range before the widening below brings them back.
    double firstIndex = std::max(0.0, std::floor(lo / spacing));
    // Rounding outwards keeps stamps at the edges: lo = 9 and hi = 21 at spacing 4 give indices 2
    // to 6, if the segment has that many.
    double lastIndex = std::min(count - 1.0, std::ceil(hi / spacing));
    constexpr double kMax = static_cast<double>(kMaxStampsPerSegment);
    if (lastIndex - firstIndex + 1.0 > kMax) {
        Warn(owner, "stamp spacing too fine for the stroke; spacing widened");
        const double span = (lastIndex - firstIndex + 1.0) * spacing;
        const double start = firstIndex * spacing;
        // Spreads the permitted number of stamps over the same stretch; twice too many stamps
        // double the spacing. The indices are then worked out again, since they count steps of the
        // new spacing.
        spacing = span / kMax;
        firstIndex = std::floor(start / spacing);
        lastIndex = firstIndex + kMax - 1.0;
    }
    constexpr double kMaxIndex = 4611686018427387904.0;  // 2^62
    // Keeps the casts below within the range of long long; written as a negation, it stops a NaN
    // as well.
    if (!(lastIndex < kMaxIndex)) {
        Warn(owner, "stroke point too far from the canvas to place the stamps; nothing drawn");
        return 0;
    }
    const auto first = static_cast<long long>(firstIndex);
    const auto last = static_cast<long long>(lastIndex);
    int drawn = 0;
    for (long long k = first; k <= last; ++k) {
        const double at = static_cast<double>(k) * spacing;
        // Widened spacing or rounding can put the last indices at or past the end, where no stamp
        // belongs.
        if (!(at < length)) break;
        // In double: far-away starting points must not shift the stamps.
        const double t = at / length;
        const Vector2 centre(static_cast<float>(s.from.x + static_cast<double>(delta.x) * t),
                             static_cast<float>(s.from.y + static_cast<double>(delta.y) * t));
        const Rect rect(centre.x - hw, centre.y - hh, s.width, s.height);
        if (s.testOverlap && !rect.Overlaps(s.canvas)) continue;
        engine::Graphics::DrawTexture(rect, s.texture, s.material);
        ++drawn;
    }
    return drawn;
}

// The vector way ignores minDistance and needs no brush; the stamped way needs both a long enough
// move and a brush.
void PaintStroke::DrawSegment(const Segment& g, std::string_view owner) {
    if (g.brush && !Drawable(g.brush)) {
        Warn(owner, "the brush texture was destroyed or is empty; nothing drawn");
        return;
    }
    if (g.vector) {
        Vector v;
        v.from = g.from;
        v.to = g.to;
        // A brush 64 pixels wide at scale 0.5 gives a radius of 16. Without a brush, brushScale
        // itself is the radius in pixels.
        v.radius = g.brush ? g.brushScale * static_cast<float>(g.brush->Width()) * 0.5f : g.brushScale;
        v.testOverlap = g.testOverlap;
        v.canvas = g.canvas;
        v.material = g.material;
        v.color = g.color;
        DrawVector(v, owner);
        return;
    }
    Stamped st;
    st.from = g.from;
    st.to = g.to;
    st.minDistance = g.minDistance;
    // DrawStamped tests this too, but here it keeps short moves from warning about a missing
    // brush.
    if (!(Vector2::Distance(g.from, g.to) > g.minDistance)) return;
    if (!g.brush) {
        Warn(owner, "no brush texture; nothing drawn");
        return;
    }
    st.width = g.brushScale * static_cast<float>(g.brush->Width());
    st.height = g.brushScale * static_cast<float>(g.brush->Height());
    // A 64 x 32 brush at scale 0.5 is 32 x 16, and a lerpDamp of 0.25 then puts stamps 4 pixels
    // apart.
    st.spacing = std::fmin(st.width, st.height) * g.lerpDamp;
    st.testOverlap = g.testOverlap;
    st.canvas = g.canvas;
    // A separate stamp texture changes only the picture; size and spacing still come from the
    // brush.
    st.texture = g.stamp ? g.stamp : const_cast<engine::Texture*>(g.brush);
    st.material = g.material;
    DrawStamped(st, owner);
}

// Draws a round-ended line: a disc at each end and a rectangle between them. Returns true only
// when it was drawn.
bool PaintStroke::DrawVector(const Vector& s, std::string_view owner) {
    if (!Finite(s.from) || !Finite(s.to)) {
        Warn(owner, "stroke point is not finite; nothing drawn");
        return false;
    }
    const Vector2 delta = s.to - s.from;
    const float d = delta.Magnitude();
    if (!(d > 0.0f)) return false;
    if (!Finite(s.radius) || !(s.radius > 0.0f)) {
        Warn(owner, "brush radius is not above 0 (brushScale, brush texture); nothing drawn");
        return false;
    }
    const float r = s.radius;
    // The test uses the square around the end point alone, not the start.
    if (s.testOverlap && !Rect(s.to.x - r, s.to.y - r, 2 * r, 2 * r).Overlaps(s.canvas)) return false;
    // Done before Begin, so a material without a pass leaves no batch open.
    if (!s.material || !s.material->SetPass(0)) {
        Warn(owner, "the pen material has no pass; nothing drawn");
        return false;
    }
    // All vertices share one texture coordinate, so the brush picture does not show in the shape.
    auto vertex = [&](Vector2 p) {
        engine::GL::TexCoord2(0.5f, 0.5f);
        engine::GL::Color(s.color);
        engine::GL::Vertex3(p.x, p.y, 0.0f);
    };
    engine::GL::Begin(engine::GL::TRIANGLE_STRIP);
    // Steps 0 to 32 run from -0.2 to 6.2 and each wedge spans 0.2, so the last ends at 6.4, past a
    // full turn, and the disc closes. Both discs share one strip; the triangles linking them stay
    // within the stroke's outline, which is convex.
    for (int step = 0;; ++step) {
        const float a = -0.2f + 0.2f * static_cast<float>(step);
        if (!(a < 6.28318f)) break;
        const Vector2 ra(std::sin(a) * r, std::cos(a) * r);
        const Vector2 rb(std::sin(a + 0.2f) * r, std::cos(a + 0.2f) * r);
        vertex(s.from);
        vertex(s.from + ra);
        vertex(s.from + rb);
        vertex(s.to);
        vertex(s.to + ra);
        vertex(s.to + rb);
    }
    engine::GL::End();
    const Vector2 n = delta / d;
    // The direction turned by a quarter and scaled to the radius: for n = (1, 0) and r = 16 it is
    // (0, 16), so the rectangle is 32 wide and meets the discs at their full width.
    const Vector2 p = Vector2(-n.y, n.x) * r;
    engine::GL::Begin(engine::GL::QUADS);
    vertex(s.from + p);
    vertex(s.from - p);
    vertex(s.to - p);
    vertex(s.to + p);
    engine::GL::End();
    return true;
}
