/*
 * Draws a frame by rendering the enabled cameras in depth order, each with its own sorted list of
 * renderers. EnsureInstalled ties RenderFrame to the engine's render event; RenderFrame calls
 * Camera::Render, which marks the camera as current and comes back here to RenderCamera. That sets
 * the target, viewport and matrices in GL, clears, culls by layer, sorts, draws and then raises
 * the per-camera event. The active target is saved and restored around both stages.
 */
#include "engine/render/Compositor.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "engine/core/SceneObject.h"
#include "engine/core/Transform.h"
#include "engine/loop/Engine.h"
#include "engine/math/Projection.h"
#include "engine/render/Camera.h"
#include "engine/render/GL.h"
#include "engine/render/Graphics.h"
#include "engine/render/Renderer.h"
#include "engine/render/RenderTexture.h"
#include "engine/render/SortingLayer.h"

namespace engine {
namespace {

// Alive while the current engine holds our render listener: the listener
// owns it, so it expires with the engine.
std::weak_ptr<int>& InstallToken() {
    static std::weak_ptr<int> token;
    return token;
}

// Sort keys are gathered once per renderer so that the comparison does no lookups. The index is
// the position in Renderer::All() and settles ties.
struct DrawItem {
    Renderer* renderer;
    int layerValue;
    int order;
    float distance;
    std::size_t index;
};

}  // namespace

Event<Camera&>& Compositor::CameraRendered() {
    static Event<Camera&> event;
    return event;
}

Event<>& Compositor::FrameRendered() {
    static Event<> event;
    return event;
}

void Compositor::EnsureInstalled() {
    Engine* engine = Engine::Current();
    if (!engine || !InstallToken().expired()) return;
    auto token = std::make_shared<int>(0);
    // The listener holds the only lasting reference to the token. Without the capture the token
    // would expire on return, and each camera enabled later would add another listener that draws
    // the whole frame again.
    engine->OnRender.Add([token] { RenderFrame(); });
    InstallToken() = token;
}

void Compositor::RenderFrame() {
    // A copy, because sorting must not disturb the enable order that Camera::Main() searches, and
    // a camera enabled or disabled while drawing would change the list under the loop.
    std::vector<Camera*> cameras = Camera::AllCameras();
    // Stable, so cameras of equal depth keep their enable order from frame to frame.
    std::stable_sort(cameras.begin(), cameras.end(), [](Camera* a, Camera* b) { return a->depth < b->depth; });
    for (Camera* c : cameras)
        if (c->IsActiveAndEnabled()) c->Render();
    RenderTexture* previous = RenderTexture::Active();
    RenderTexture::SetActive(nullptr);
    FrameRendered().Raise();
    RenderTexture::SetActive(previous);
}

void Compositor::RenderCamera(Camera& camera) {
    RenderTexture* previous = RenderTexture::Active();
    RenderTexture::SetActive(camera.TargetTexture());
    GL::PushMatrix();
    GL::Viewport(camera.PixelRect());
    const Matrix4x4 view = camera.WorldToCameraMatrix();
    const Matrix4x4 proj = camera.ProjectionMatrix();
    GL::LoadProjectionMatrix(proj);
    GL::SetModelview(view);

    switch (camera.clearFlags) {
        case CameraClearFlags::Skybox:
        case CameraClearFlags::SolidColor: GL::Clear(true, true, camera.backgroundColor); break;
        case CameraClearFlags::Depth: GL::Clear(true, false, Color::Clear()); break;
        case CameraClearFlags::Nothing: break;
    }

    std::vector<DrawItem> items;
    const auto& all = Renderer::All();
    items.reserve(all.size());
    for (std::size_t i = 0; i < all.size(); ++i) {
        Renderer* r = all[i];
        if (!r->IsActiveAndEnabled()) continue;
        const int layer = r->GetSceneObject().Layer();
        // Mask 5 (binary 101) draws layers 0 and 2 only. Layers outside 0..31 have no bit, so they
        // skip the test and are drawn.
        if (layer >= 0 && layer < 32 && !(camera.cullingMask & (1 << layer))) continue;
        // Distance is measured along the view axis to the centre of the bounds; view space looks
        // down -z, hence the negation below.
        const Vector4 v = Projection::TransformPoint(view, r->GetBounds().center);
        items.push_back({r, SortingLayer::GetLayerValueFromID(r->SortingLayerID()), r->SortingOrder(), -v.z, i});
    }
    std::sort(items.begin(), items.end(), [](const DrawItem& a, const DrawItem& b) {
        if (a.layerValue != b.layerValue) return a.layerValue < b.layerValue;
        if (a.order != b.order) return a.order < b.order;
        // Far to near lets transparent surfaces blend over what lies behind them. The index makes
        // the order total, so std::sort gives the same result each frame even for equal distances.
        if (a.distance != b.distance) return a.distance > b.distance;
        return a.index < b.index;
    });

    CameraDrawContext context;
    context.target = GL::Target();
    context.view = view;
    context.projection = proj;
    context.viewProjection = proj * view;
    for (const DrawItem& item : items) item.renderer->Render(context);

    // Listeners need this camera's target and matrices, so the event comes before both are
    // restored. Mips are resolved after it, so that they include what listeners drew.
    CameraRendered().Raise(camera);
    if (RenderTexture* rt = camera.TargetTexture()) rt->ResolveMips();
    GL::PopMatrix();
    RenderTexture::SetActive(previous);
}

bool Compositor::SaveFrame(const std::string& path) { return ScreenCapture::CaptureScreenshot(path); }

}  // namespace engine
