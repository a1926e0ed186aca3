/*
 * Draws textured rectangles and full-target copies into the active target, and reads the screen's
 * frame buffer back as a PNG file or a texture. Both drawing routes combine the current GL
 * matrices, build a fresh pass state per material pass and hand it to DrawRectPass. That tries the
 * rasteriser's stamp path for axis-aligned rectangles and falls back to a four-vertex quad. Blit
 * changes the active target and leaves it changed, restoring only the matrices.
 */
#include "engine/render/Graphics.h"

#include <cmath>

#include "engine/math/Projection.h"
#include "engine/platform/Screen.h"
#include "engine/render/GL.h"
#include "engine/render/ImageCodec.h"
#include "engine/render/Material.h"
#include "engine/render/RenderTexture.h"
#include "engine/render/Texture2D.h"

namespace engine {
namespace {

Material& DefaultDrawMaterial() {
    static Material* m = new Material(Shader::Find("Crayon/Paint"));  // alpha blending, vertex colour
    return *m;
}

Material& BlitMaterial() {
    static Material* m = new Material(Shader::Find("Hidden/BlitCopy"));
    return *m;
}

// Window position of a point under the matrix, or false when it leaves the
// plane the stamp path handles (a projective or rotating transform).
struct StampMapping {
    bool ok = false;
    // Unset until MapRect gets past its early returns, so read these only when ok is true.
    float x0, y0, x1, y1;
};

// Transforms just two opposite corners, which fix the whole rectangle once rotation, skew and
// perspective are ruled out. The results may run backwards (x1 < x0 or y1 < y0); DrawRectPass
// reads mirroring from those signs.
StampMapping MapRect(const Matrix4x4& m, const RectInt& vp, const Rect& r) {
    StampMapping out;
    if (m(3, 0) != 0.0f || m(3, 1) != 0.0f || m(0, 1) != 0.0f || m(1, 0) != 0.0f) return out;
    const Vector4 a = Projection::TransformPoint(m, {r.XMin(), r.YMin(), 0.0f});
    const Vector4 b = Projection::TransformPoint(m, {r.XMax(), r.YMax(), 0.0f});
    // Written as a negated test so that a NaN w is refused too.
    if (!(a.w > 0.0f) || a.w != b.w) return out;
    // Outside the depth range the triangles would be clipped away.
    const float za = a.z / a.w;
    if (za < -1.0f || za > 1.0f) return out;
    // Clip -1..1 maps onto the viewport: with vp.x = 100, width 200, cx = 0.5 and w = 1, x is 100
    // + 1.5 * 0.5 * 200 = 250.
    auto wx = [&](float cx, float w) { return vp.x + (cx / w + 1.0f) * 0.5f * vp.width; };
    auto wy = [&](float cy, float w) { return vp.y + (cy / w + 1.0f) * 0.5f * vp.height; };
    out.x0 = wx(a.x, a.w), out.y0 = wy(a.y, a.w), out.x1 = wx(b.x, b.w), out.y1 = wy(b.y, b.w);
    out.ok = std::isfinite(out.x0) && std::isfinite(out.y0) && std::isfinite(out.x1) && std::isfinite(out.y1);
    return out;
}

// vTop belongs to rect.YMin() and vBottom to rect.YMax(). The pass is taken by mutable reference
// because its first texture may be replaced by a mip level.
void DrawRectPass(const RenderTarget& target, PassState& pass, const Matrix4x4& mvp, const Matrix4x4& modelview,
                  const Rect& rect, float u0, float vTop, float u1, float vBottom, Color color) {
    StampMapping map = MapRect(mvp, target.viewport, rect);
    if (map.ok && pass.cull != CullMode::Off) {
        // The stamp path faces front when the picture is not mirrored; the
        // quad below faces by its winding, which is what a GPU culls by. A
        // mirrored source rectangle tells them apart: leave it to the quad.
        const bool clockwise = (map.x1 - map.x0) * (map.y1 - map.y0) < 0.0f;
        // With x running +10, y running -10, u +1 and v -1, both flags are true and the stamp
        // stays. Turn u to -1 and upright becomes false while clockwise stays true, so the quad
        // draws it.
        const bool upright = ((map.x1 - map.x0) * (u1 - u0) < 0.0f) == ((map.y1 - map.y0) * (vBottom - vTop) < 0.0f);
        map.ok = clockwise == upright;
    }
    if (map.ok) {
        // Minified textures read from the matching mip level.
        if (const Texture* tex = pass.sources[0]; tex && tex->MipmapCount() > 1) {
            // Texels per target pixel: 256 texels across 64 pixels give 4. The larger of the two
            // axes picks the level.
            const float sx = std::fabs((u1 - u0) * tex->Width() / (map.x1 - map.x0));
            const float sy = std::fabs((vBottom - vTop) * tex->Height() / (map.y1 - map.y0));
            pass.textures[0] = tex->View(tex->LevelFor(std::fmax(sx, sy)));
        }
        // When the stamp path declines, the quad below draws with the same pass, including any mip
        // level chosen above.
        if (Rasterizer::DrawStampRect(target, pass, map.x0, map.y0, map.x1, map.y1, u0, vTop, u1, vBottom, color))
            return;
    }
    // The corners go round the perimeter, and us and vs follow the same order. Reordering them
    // would change the winding that culling depends on.
    const Vector3 corners[4] = {{rect.XMin(), rect.YMin(), 0}, {rect.XMax(), rect.YMin(), 0},
                                {rect.XMax(), rect.YMax(), 0}, {rect.XMin(), rect.YMax(), 0}};
    const float us[4] = {u0, u1, u1, u0};
    const float vs[4] = {vTop, vTop, vBottom, vBottom};
    RasterVertex v[4];
    for (int i = 0; i < 4; ++i) {
        v[i].clip = Projection::TransformPoint(mvp, corners[i]);
        v[i].u = us[i];
        v[i].v = vs[i];
        v[i].color = color;
        // Position after the model-view alone, without projection; ox, oy and oz keep the corner
        // as given.
        const Vector3 w = modelview.MultiplyPoint3x4(corners[i]);
        v[i].wx = w.x, v[i].wy = w.y, v[i].wz = w.z;
        v[i].ox = corners[i].x, v[i].oy = corners[i].y, v[i].oz = 0.0f;
    }
    Rasterizer::Draw(target, pass, v, 4, Topology::Quads);
}

}  // namespace

void Graphics::DrawTexture(const Rect& rect, Texture* texture, Material* material, int pass) {
    DrawTexture(rect, texture, Rect(0, 0, 1, 1), Color::White(), material, pass);
}

void Graphics::DrawTexture(const Rect& rect, Texture* texture, const Rect& sourceRect, Color color,
                           Material* material, int pass) {
    Material& mat = material ? *material : DefaultDrawMaterial();
    const RenderTarget target = GL::Target();
    if (!target.Valid()) return;
    const Matrix4x4 modelview = GL::ModelviewMatrix();
    const Matrix4x4 mvp = GL::ProjectionMatrix() * modelview;
    const int first = pass < 0 ? 0 : pass;
    // A negative pass runs 0 to PassCount() - 1; pass 2 gives first = last = 2, a single round.
    const int last = pass < 0 ? mat.PassCount() - 1 : pass;
    for (int p = first; p <= last; ++p) {
        PassState state;
        if (!mat.BuildPass(p, state, nullptr, texture)) continue;
        // v grows upwards, so the source's YMax is its top row: a source of (0, 0, 1, 1) passes
        // vTop = 1 and vBottom = 0.
        DrawRectPass(target, state, mvp, modelview, rect, sourceRect.XMin(), sourceRect.YMax(), sourceRect.XMax(),
                     sourceRect.YMin(), color);
    }
}

void Graphics::Blit(Texture* source, RenderTexture* dest) { Blit(source, dest, nullptr, -1); }

void Graphics::Blit(Texture* source, RenderTexture* dest, Material* material, int pass) {
    // A destroyed target is no target, and certainly not the screen.
    if (dest && !dest->IsAlive()) return;
    // Must precede GL::Target(), which describes whichever target is active.
    RenderTexture::SetActive(dest);
    GL::PushMatrix();
    GL::LoadOrtho();
    // Rows map straight across: v = 0 (bottom) onto the bottom of the target.
    Material& mat = material ? *material : BlitMaterial();
    const RenderTarget target = GL::Target();
    const Matrix4x4 mvp = GL::ProjectionMatrix() * GL::ModelviewMatrix();
    const int first = pass < 0 ? 0 : pass;
    const int last = pass < 0 ? mat.PassCount() - 1 : pass;
    // Validity is tested in the loop condition, not by an early return, so PopMatrix still
    // balances the push.
    for (int p = first; p <= last && target.Valid(); ++p) {
        PassState state;
        if (!mat.BuildPass(p, state, nullptr, source)) continue;
        // The negative height starts the rectangle at the top edge, y = 1, where vTop = 1 belongs.
        DrawRectPass(target, state, mvp, Matrix4x4::Identity(), Rect(0, 1, 1, -1), 0.0f, 1.0f, 1.0f, 0.0f,
                     Color::White());
    }
    GL::PopMatrix();
}

RenderTarget Graphics::ActiveTarget() { return GL::Target(); }

RenderTexture& Graphics::ScreenBuffer() {
    // Its holder is never released: the frame buffer lasts the process.
    static auto* holder = [] {
        auto* held = new std::shared_ptr<RenderTexture>(
            std::make_shared<RenderTexture>(Screen::Width(), Screen::Height(), 24));
        (*held)->SetName("FrameBuffer");
        (*held)->MarkBuiltIn();
        (*held)->Create();
        return held;
    }();
    RenderTexture* screen = holder->get();
    // Each side is set only when it differs, so an unchanged Screen size leaves the picture
    // untouched.
    if (screen->Width() != Screen::Width()) screen->SetWidth(Screen::Width());
    if (screen->Height() != Screen::Height()) screen->SetHeight(Screen::Height());
    return *screen;
}

// Reads the frame buffer whatever target is active. False means no valid target, a failed encode
// or a failed write.
bool ScreenCapture::CaptureScreenshot(const std::string& path) {
    RenderTexture& fb = Graphics::ScreenBuffer();
    const RenderTarget t = fb.Target();
    if (!t.Valid()) return false;
    const auto png = ImageCodec::EncodePng(t.pixels, t.width, t.height);
    // The empty check comes first because WriteFile truncates an existing file on opening.
    return !png.empty() && ImageCodec::WriteFile(path, png);
}

// The result is never null: without a valid target the texture comes back with no pixels copied
// into it.
std::shared_ptr<Texture2D> ScreenCapture::CaptureScreenshotAsTexture() {
    RenderTexture& fb = Graphics::ScreenBuffer();
    const RenderTarget t = fb.Target();
    auto tex = std::make_shared<Texture2D>(t.width, t.height, TextureFormat::RGBA32, false);
    tex->SetName("Screenshot");
    if (t.Valid()) tex->SetPixels32(std::span<const Color32>(t.pixels, static_cast<std::size_t>(t.width) * t.height));
    return tex;
}

}  // namespace engine
