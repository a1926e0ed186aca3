#pragma once
// A view into the scenes: orthographic or perspective, drawing into its
// target texture or the screen. Screen coordinates are pixels of the
// target with (0, 0) at the bottom-left; a screen point's z is the distance
// in world units in front of the camera. The camera looks along its
// transform's forward (+z) axis with its up (+y) axis up. The camera holds
// its target texture; once that was destroyed the camera draws nothing
// (rather than falling back to the screen).

#include <memory>
#include <vector>

#include "engine/core/Behaviour.h"
#include "engine/math/Color.h"
#include "engine/math/Matrix4x4.h"
#include "engine/math/Ray.h"
#include "engine/math/Rect.h"
#include "engine/math/Vector3.h"

namespace engine {

class RenderTexture;

enum class CameraClearFlags { Skybox = 1, SolidColor = 2, Depth = 3, Nothing = 4 };

class Camera : public Behaviour {
public:
    Camera();
    ~Camera() override;

    bool orthographic = false;
    float orthographicSize = 5.0f;
    float fieldOfView = 60.0f;  // vertical, degrees
    float nearClipPlane = 0.3f;
    float farClipPlane = 1000.0f;
    float depth = 0.0f;  // cameras draw in increasing depth
    CameraClearFlags clearFlags = CameraClearFlags::SolidColor;
    Color backgroundColor{0.192f, 0.302f, 0.475f, 0.0f};
    int cullingMask = -1;  // bit per scene-object layer
    // Marks the camera that Camera::Main() returns.
    bool isMainCamera = false;

    // Normalised viewport within the target.
    Rect GetRect() const { return m_rect; }
    void SetRect(const Rect& r) { m_rect = r; }
    Rect PixelRect() const;
    void SetPixelRect(const Rect& r);
    int PixelWidth() const;
    int PixelHeight() const;

    // Null for the screen, or when the target was destroyed.
    RenderTexture* TargetTexture() const;
    void SetTargetTexture(std::shared_ptr<RenderTexture> rt);

    // Width / height of the viewport unless set explicitly.
    float Aspect() const;
    void SetAspect(float a) { m_aspect = a; }
    void ResetAspect() { m_aspect = 0.0f; }

    // Built from the fields above until set; ResetProjectionMatrix goes back.
    Matrix4x4 ProjectionMatrix() const;
    void SetProjectionMatrix(const Matrix4x4& m);
    void ResetProjectionMatrix() { m_customProjection = false; }
    // World to view space (view space looks down -z).
    Matrix4x4 WorldToCameraMatrix() const;
    Matrix4x4 CameraToWorldMatrix() const { return WorldToCameraMatrix().Inverse(); }

    Vector3 WorldToScreenPoint(Vector3 world) const;
    Vector3 ScreenToWorldPoint(Vector3 screen) const;
    Vector3 WorldToViewportPoint(Vector3 world) const;
    Vector3 ViewportToWorldPoint(Vector3 viewport) const;
    Vector3 ScreenToViewportPoint(Vector3 screen) const;
    Vector3 ViewportToScreenPoint(Vector3 viewport) const;
    // From the near plane through the point.
    Ray ScreenPointToRay(Vector3 screen) const;
    Ray ViewportPointToRay(Vector3 viewport) const;

    // Draws the registered renderers this camera sees into its target.
    void Render();

    // The first enabled camera marked isMainCamera, or null.
    static Camera* Main();
    // Enabled cameras on active objects.
    static const std::vector<Camera*>& AllCameras();
    // The camera drawing right now, or null.
    static Camera* Current();

protected:
    void OnEnable() override;
    void OnDisable() override;

private:
    // Size of the target the viewport is a part of.
    void TargetSize(int& width, int& height) const;

    Rect m_rect{0, 0, 1, 1};
    std::shared_ptr<RenderTexture> m_target;
    float m_aspect = 0.0f;
    bool m_customProjection = false;
    Matrix4x4 m_projection;
};

}  // namespace engine
