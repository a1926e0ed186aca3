/*
 * An immediate-mode drawing layer over the Rasterizer, built around one process-wide state.
 * Callers set the target, matrices and pass, then call Begin, a series of TexCoord2, Color and
 * Vertex3, and End, which transforms the collected vertices and draws them at once. Matrices, pass
 * and target are read at End, so those in force then apply to the whole primitive. Textures in the
 * pass are looked up again for each draw, which lets them be reallocated or destroyed after
 * SetCurrentPass.
 */
#include "engine/render/GL.h"

#include <memory>
#include <string>
#include <vector>

#include "engine/core/Ref.h"
#include "engine/log/Log.h"
#include "engine/log/ModuleLog.h"
#include "engine/log/ProcessState.h"
#include "engine/math/Projection.h"
#include "engine/render/Graphics.h"
#include "engine/render/Material.h"
#include "engine/render/RenderTexture.h"
#include "engine/render/Texture2D.h"

namespace engine {
namespace {

// A mode of -1 means no primitive is open; Vertex3 and End then do nothing.
struct GLState {
    Matrix4x4 projection;
    Matrix4x4 modelview;
    std::vector<std::pair<Matrix4x4, Matrix4x4>> stack;
    PassState pass;
    bool hasPass = false;
    // The pass's textures are held until the next SetPass, and watched: one
    // destroyed meanwhile draws as the missing texture, and one whose pixels
    // were reallocated is read where they are now.
    std::shared_ptr<const Texture> heldTextures[PassState::kSlots];
    Ref<const Texture> passTextures[PassState::kSlots];
    bool customViewport = false;
    RectInt viewport;
    // Primitive under construction.
    int mode = -1;
    std::vector<Vector3> positions;
    std::vector<RasterVertex> vertices;
    engine::Color color = engine::Color::White();
    float u = 0.0f, v = 0.0f;
};

GLState& State() {
    // Never torn down: the textures it holds must not outlive the other
    // render statics at exit.
    static auto* s = new GLState();
    return *s;
}

const PassState& DefaultPass() {
    // Built once from a fresh Crayon/Paint material and kept for the life of the process;
    // ResetState does not rebuild it.
    static PassState pass = [] {
        PassState p;
        Material m(Shader::Find("Crayon/Paint"));
        m.BuildPass(0, p);
        return p;
    }();
    return pass;
}

}  // namespace

void GL::PushMatrix() {
    GLState& s = State();
    // Projection and modelview are saved as a pair. The viewport, pass and target are not part of
    // the stack.
    s.stack.emplace_back(s.projection, s.modelview);
}

void GL::PopMatrix() {
    GLState& s = State();
    // An unmatched pop is logged and leaves the current matrices as they are.
    if (s.stack.empty()) {
        ModuleLog::Error("GL.PopMatrix: matrix stack is empty");
        return;
    }
    s.projection = s.stack.back().first;
    s.modelview = s.stack.back().second;
    s.stack.pop_back();
}

void GL::LoadIdentity() { State().modelview = Matrix4x4::Identity(); }

void GL::LoadOrtho() {
    State().projection = Projection::Ortho(0, 1, 0, 1, -1, 100);
    State().modelview = Matrix4x4::Identity();
}

void GL::LoadPixelMatrix() {
    const RenderTarget t = Target();
    // One unit becomes one pixel with the origin at the bottom-left of the viewport: for 800 x
    // 600, x runs 0..800 and y 0..600. A custom viewport counts here, so set it first.
    LoadPixelMatrix(0, static_cast<float>(t.viewport.width), 0, static_cast<float>(t.viewport.height));
}

void GL::LoadPixelMatrix(float left, float right, float bottom, float top) {
    State().projection = Projection::Ortho(left, right, bottom, top, -1, 100);
    State().modelview = Matrix4x4::Identity();
}

void GL::LoadProjectionMatrix(const Matrix4x4& projection) { State().projection = projection; }
// Multiplied on the right, so m acts on the vertices before the transforms already loaded.
void GL::MultMatrix(const Matrix4x4& m) { State().modelview = State().modelview * m; }
Matrix4x4 GL::ModelviewMatrix() { return State().modelview; }
void GL::SetModelview(const Matrix4x4& m) { State().modelview = m; }
Matrix4x4 GL::ProjectionMatrix() { return State().projection; }

void GL::Viewport(const Rect& r) {
    GLState& s = State();
    // Stays in force for later draws until ResetViewport or ResetState.
    s.customViewport = true;
    s.viewport = {static_cast<int>(std::lround(r.x)), static_cast<int>(std::lround(r.y)),
                  static_cast<int>(std::lround(r.width)), static_cast<int>(std::lround(r.height))};
}

void GL::ResetViewport() { State().customViewport = false; }

RenderTarget GL::Target() {
    RenderTexture* active = RenderTexture::Active();
    // Asking for the target counts as drawing to it, even when the caller wants only its size.
    if (active) active->MarkDrawn();
    RenderTarget t = active ? active->Target() : Graphics::ScreenBuffer().Target();
    if (State().customViewport) t.viewport = State().viewport;
    return t;
}

void GL::SetCurrentPass(const PassState& pass) {
    GLState& s = State();
    s.pass = pass;
    s.hasPass = true;
    for (int i = 0; i < PassState::kSlots; ++i) {
        const Texture* texture = pass.sources[i];
        // The Ref notices when the texture is destroyed, while the shared pointer keeps the
        // object's memory valid until another pass replaces it. Both are needed: holding a texture
        // does not stop it from being destroyed.
        s.passTextures[i] = Ref<const Texture>(texture);
        s.heldTextures[i] = texture ? texture->Shared<Texture>() : nullptr;
    }
}

// Returns the pass as it was set, without the texture refresh that End applies through
// ResolvedPass.
const PassState& GL::CurrentPass() { return State().hasPass ? State().pass : DefaultPass(); }

namespace {
// The current pass with each texture slot read from its texture as it is now.
PassState ResolvedPass() {
    GLState& s = State();
    if (!s.hasPass) return DefaultPass();
    PassState pass = s.pass;
    for (int i = 0; i < PassState::kSlots; ++i) {
        // A slot without a source has nothing to look up and keeps its sampler as set.
        if (!pass.sources[i]) continue;
        const Texture* texture = s.passTextures[i].Get();
        if (!texture) {
            pass.sources[i] = Texture2D::MissingTexture();
            pass.textures[i] = pass.sources[i]->View(0);
            continue;
        }
        // Only the pixel pointer and size are refreshed, because a resize can change them. The
        // other sampler settings stay as the pass captured them.
        const SamplerView now = texture->View(0);
        pass.textures[i].pixels = now.pixels;
        pass.textures[i].width = now.width;
        pass.textures[i].height = now.height;
    }
    return pass;
}
}  // namespace

void GL::Begin(int mode) {
    GLState& s = State();
    if (mode != TRIANGLES && mode != TRIANGLE_STRIP && mode != QUADS) {
        ModuleLog::Error("GL.Begin: unsupported primitive mode " + std::to_string(mode));
        // Closing the primitive makes the Vertex3 and End calls that follow an unsupported mode
        // harmless no-ops.
        s.mode = -1;
        return;
    }
    s.mode = mode;
    // Vertices left by a Begin that never reached End are dropped here.
    s.vertices.clear();
}

void GL::Vertex3(float x, float y, float z) {
    GLState& s = State();
    if (s.mode < 0) return;
    RasterVertex v;
    v.ox = x, v.oy = y, v.oz = z;
    // Texture coordinate and colour are copied from the current values, so they have to be set
    // before the vertex they belong to. They persist: one Color call covers all vertices until the
    // next.
    v.u = s.u, v.v = s.v;
    v.color = s.color;
    s.vertices.push_back(v);
}

void GL::TexCoord2(float u, float v) {
    State().u = u;
    State().v = v;
}

void GL::Color(engine::Color c) { State().color = c; }

void GL::End() {
    GLState& s = State();
    if (s.mode < 0) return;
    // The projection is on the left, so the modelview acts first.
    const Matrix4x4 mvp = s.projection * s.modelview;
    for (RasterVertex& v : s.vertices) {
        const Vector3 p{v.ox, v.oy, v.oz};
        v.clip = Projection::TransformPoint(mvp, p);
        // These positions have the modelview applied but not the projection; they are what a
        // clipping shader compares with its rectangle.
        const Vector3 w = s.modelview.MultiplyPoint3x4(p);
        v.wx = w.x, v.wy = w.y, v.wz = w.z;
    }
    const Topology topology = s.mode == TRIANGLES ? Topology::Triangles
                              : s.mode == QUADS   ? Topology::Quads
                                                  : Topology::TriangleStrip;
    Rasterizer::Draw(Target(), ResolvedPass(), s.vertices.data(), static_cast<int>(s.vertices.size()), topology);
    // Clearing keeps the vector's capacity, so the next primitive can reuse the allocation.
    s.vertices.clear();
    s.mode = -1;
}

void GL::Clear(bool clearDepth, bool clearColor, engine::Color backgroundColor, float depth) {
    // Rasterizer::Clear takes the colour flag before the depth flag, the reverse of this method.
    // Both are plain bools, so a swap would compile without complaint.
    Rasterizer::Clear(Target(), clearColor, Color32(backgroundColor), clearDepth, depth);
}

void GL::ResetState() {
    GLState& s = State();
    s.projection = Matrix4x4::Identity();
    s.modelview = Matrix4x4::Identity();
    s.stack.clear();
    // The old pass stays in s.pass with pointers that may go stale once its textures are released
    // below. It is not read again until SetCurrentPass has overwritten it, because readers check
    // this flag first.
    s.hasPass = false;
    for (int i = 0; i < PassState::kSlots; ++i) {
        s.heldTextures[i].reset();
        s.passTextures[i].Reset();
    }
    s.customViewport = false;
    s.mode = -1;
    s.vertices.clear();
    s.color = engine::Color::White();
    s.u = s.v = 0.0f;
}

namespace {
// Tests start from the process's own settings (engine/log/ProcessState.h).
[[maybe_unused]] const bool kResetRegistered =
    ProcessState::Register(ResetStage::Frame, [] {
    // The active target is kept by RenderTexture and not in GLState, so ResetState does not cover
    // it.
    RenderTexture::SetActive(nullptr);
    GL::ResetState();
});
}  // namespace

}  // namespace engine
