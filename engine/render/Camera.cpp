/*
 * Turns a camera's fields into view and projection matrices, converts points between world,
 * viewport and screen, and keeps the list of enabled cameras. Enabling a camera puts it in the
 * list and makes sure the Compositor is hooked into the engine, which then calls Render on the
 * listed cameras. Conversions between world and screen pass through viewport coordinates, where
 * 0..1 spans the pixel rectangle. That rectangle follows the size of the target, so pixel results
 * change when the target does.
 */
#include "engine/render/Camera.h"

#include <algorithm>
#include <cmath>

#include "engine/core/SceneObject.h"
#include "engine/core/Transform.h"
#include "engine/math/Projection.h"
#include "engine/platform/Screen.h"
#include "engine/render/Compositor.h"
#include "engine/render/RenderTexture.h"

namespace engine {
namespace {

// Holds plain pointers in the order the cameras were enabled. OnDisable and the destructor remove
// them, which is what keeps the list free of dangling entries.
std::vector<Camera*>& Cameras() {
    static std::vector<Camera*> all;
    return all;
}

Camera*& CurrentCamera() {
    static Camera* current = nullptr;
    return current;
}

}  // namespace

Camera::Camera() { SetReceivesFrameCalls(false); }

Camera::~Camera() {
    auto& all = Cameras();
    all.erase(std::remove(all.begin(), all.end(), this), all.end());
    // Without this, Current() could return a camera that no longer exists.
    if (CurrentCamera() == this) CurrentCamera() = nullptr;
}

void Camera::OnEnable() {
    auto& all = Cameras();
    // A second entry would make the camera draw twice in a frame.
    if (std::find(all.begin(), all.end(), this) == all.end()) all.push_back(this);
    Compositor::EnsureInstalled();
}

void Camera::OnDisable() {
    auto& all = Cameras();
    all.erase(std::remove(all.begin(), all.end(), this), all.end());
}

// The first match in enable order wins, whatever the cameras' depth.
Camera* Camera::Main() {
    for (Camera* c : Cameras())
        if (c->isMainCamera) return c;
    return nullptr;
}

const std::vector<Camera*>& Camera::AllCameras() { return Cameras(); }
Camera* Camera::Current() { return CurrentCamera(); }

void Camera::TargetSize(int& width, int& height) const {
    // A destroyed target that is still held is asked for its size here, whereas TargetTexture()
    // reports null for it.
    if (const RenderTexture* rt = m_target.get()) {
        width = rt->Width();
        height = rt->Height();
    } else {
        width = Screen::Width();
        height = Screen::Height();
    }
}

Rect Camera::PixelRect() const {
    int w, h;
    TargetSize(w, h);
    // The viewport is clipped to the target, as a GPU viewport would be.
    const float x0 = std::clamp(m_rect.XMin(), 0.0f, 1.0f), x1 = std::clamp(m_rect.XMax(), 0.0f, 1.0f);
    const float y0 = std::clamp(m_rect.YMin(), 0.0f, 1.0f), y1 = std::clamp(m_rect.YMax(), 0.0f, 1.0f);
    // On an 800 x 600 target, a rectangle at x 0.5 with width 1 is cut at 1.0 and gives pixels 400
    // to 800, so a width of 400 and not 800.
    return Rect::MinMaxRect(x0 * w, y0 * h, x1 * w, y1 * h);
}

RenderTexture* Camera::TargetTexture() const { return m_target && m_target->IsAlive() ? m_target.get() : nullptr; }

void Camera::SetTargetTexture(std::shared_ptr<RenderTexture> rt) { m_target = std::move(rt); }

void Camera::SetPixelRect(const Rect& r) {
    int w, h;
    TargetSize(w, h);
    // The rectangle is stored as fractions, so it scales with the target later: 400 of 800 pixels
    // is kept as 0.5. With an empty target the old rectangle stays, which avoids dividing by zero.
    if (w > 0 && h > 0) m_rect = Rect(r.x / w, r.y / h, r.width / w, r.height / h);
}

int Camera::PixelWidth() const { return static_cast<int>(std::lround(PixelRect().width)); }
int Camera::PixelHeight() const { return static_cast<int>(std::lround(PixelRect().height)); }

float Camera::Aspect() const {
    // Zero or less means "not set", which is how ResetAspect works. The derived value uses the
    // clipped viewport, and is 1 when that has no height.
    if (m_aspect > 0.0f) return m_aspect;
    const Rect r = PixelRect();
    return r.height > 0.0f ? r.width / r.height : 1.0f;
}

Matrix4x4 Camera::ProjectionMatrix() const {
    // A matrix that was set wins outright: the planes, field of view and aspect no longer affect
    // it.
    if (m_customProjection) return m_projection;
    if (orthographic) {
        // The size is half the visible height. Size 5 with aspect 2 shows 10 units vertically and
        // 20 horizontally.
        const float h = orthographicSize, w = orthographicSize * Aspect();
        return Projection::Ortho(-w, w, -h, h, nearClipPlane, farClipPlane);
    }
    return Projection::Perspective(fieldOfView, Aspect(), nearClipPlane, farClipPlane);
}

void Camera::SetProjectionMatrix(const Matrix4x4& m) {
    m_projection = m;
    m_customProjection = true;
}

Matrix4x4 Camera::WorldToCameraMatrix() const {
    // The transform looks along +z; view space looks along -z.
    const Transform& t = GetTransform();
    // The object's scale is left out; otherwise a scaled camera object would stretch or shrink
    // what it sees.
    const Matrix4x4 unscaled = Matrix4x4::TRS(t.Position(), t.Rotation(), Vector3::One());
    // The inverse is applied first and the flip second: a point 10 units ahead goes from z = 10 to
    // z = -10.
    return Matrix4x4::Scale({1, 1, -1}) * unscaled.Inverse();
}

Vector3 Camera::WorldToViewportPoint(Vector3 world) const {
    const Vector4 view = Projection::TransformPoint(WorldToCameraMatrix(), world);
    const Vector4 clip = Projection::Transform(ProjectionMatrix(), view);
    const float w = clip.w != 0.0f ? clip.w : 1e-20f;
    // Maps clip coordinates -1, 0, 1 to 0, 0.5, 1. The z is the distance ahead in world units,
    // negative for points behind the camera.
    return {(clip.x / w + 1.0f) * 0.5f, (clip.y / w + 1.0f) * 0.5f, -view.z};
}

Vector3 Camera::ViewportToWorldPoint(Vector3 vp) const {
    // The depth is a distance along the view axis. Unproject the point at the
    // near and far clip depths into view space and walk that line to the
    // depth: a perspective line runs through the eye, so distance 0 is the
    // camera's own position, which a clip depth cannot express.
    const Matrix4x4 invProj = ProjectionMatrix().Inverse();
    auto unproject = [&](float ndcZ) {
        const Vector4 p = Projection::Transform(invProj, {vp.x * 2.0f - 1.0f, vp.y * 2.0f - 1.0f, ndcZ, 1.0f});
        const float w = p.w != 0.0f ? p.w : 1e-20f;
        return Vector3{p.x / w, p.y / w, p.z / w};
    };
    const Vector3 nearPoint = unproject(-1.0f), farPoint = unproject(1.0f);
    const float dz = farPoint.z - nearPoint.z;
    // View z is the negated distance. With planes at 0.3 and 1000, depth 0.3 gives t = 0 and depth
    // 1000 gives t = 1. It is not clamped, so depth 0 gives about -0.0003, which steps back from
    // the near point to the eye.
    const float t = dz != 0.0f ? (-vp.z - nearPoint.z) / dz : 0.0f;
    const Vector3 view = nearPoint + (farPoint - nearPoint) * t;
    return CameraToWorldMatrix().MultiplyPoint3x4(view);
}

Vector3 Camera::ScreenToViewportPoint(Vector3 s) const {
    const Rect r = PixelRect();
    // A viewport without width or height yields 0 on that axis instead of dividing by zero.
    return {r.width != 0.0f ? (s.x - r.x) / r.width : 0.0f, r.height != 0.0f ? (s.y - r.y) / r.height : 0.0f, s.z};
}

Vector3 Camera::ViewportToScreenPoint(Vector3 v) const {
    const Rect r = PixelRect();
    return {r.x + v.x * r.width, r.y + v.y * r.height, v.z};
}

Vector3 Camera::WorldToScreenPoint(Vector3 world) const { return ViewportToScreenPoint(WorldToViewportPoint(world)); }
Vector3 Camera::ScreenToWorldPoint(Vector3 screen) const { return ViewportToWorldPoint(ScreenToViewportPoint(screen)); }

Ray Camera::ViewportPointToRay(Vector3 vp) const {
    // Working from two points on the planes serves both projections: perspective rays fan out from
    // the eye, orthographic ones run parallel.
    const Vector3 nearPoint = ViewportToWorldPoint({vp.x, vp.y, nearClipPlane});
    const Vector3 farPoint = ViewportToWorldPoint({vp.x, vp.y, farClipPlane});
    return Ray(nearPoint, farPoint - nearPoint);
}

Ray Camera::ScreenPointToRay(Vector3 screen) const { return ViewportPointToRay(ScreenToViewportPoint(screen)); }

void Camera::Render() {
    // TargetTexture() is null for a destroyed target, and the Compositor would take that null for
    // the screen, so drawing has to stop here.
    if (m_target && !m_target->IsAlive()) return;
    // Saved and put back so that a camera rendered from within another's drawing hands Current()
    // back to the outer one.
    Camera* previous = CurrentCamera();
    CurrentCamera() = this;
    Compositor::RenderCamera(*this);
    CurrentCamera() = previous;
}

}  // namespace engine
