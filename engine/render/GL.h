#pragma once
// Immediate-mode drawing into the active render target (RenderTexture::Active,
// or the screen's frame buffer when none is set), with the pass chosen by the
// last Material::SetPass. Matrices: a projection and a model-view, saved and
// restored together by PushMatrix / PopMatrix.

#include "engine/math/Color.h"
#include "engine/math/Matrix4x4.h"
#include "engine/math/Rect.h"
#include "engine/math/Vector3.h"
#include "engine/render/Rasterizer.h"

namespace engine {

class GL {
public:
    static constexpr int TRIANGLES = 4;
    static constexpr int TRIANGLE_STRIP = 5;
    static constexpr int QUADS = 7;

    static void PushMatrix();
    static void PopMatrix();  // an unbalanced pop logs an error and does nothing
    static void LoadIdentity();  // model-view only
    static void LoadOrtho();     // (0, 0) bottom-left to (1, 1) top-right
    // x, y in pixels of the current viewport, (0, 0) at its bottom-left.
    static void LoadPixelMatrix();
    // Maps left..right and bottom..top onto the viewport. With bottom =
    // height and top = 0, y grows downwards: canvas pixel (x, y) lands on
    // texture row height - 1 - y, which PNG encoding writes as image row y.
    static void LoadPixelMatrix(float left, float right, float bottom, float top);
    static void LoadProjectionMatrix(const Matrix4x4& projection);
    static void MultMatrix(const Matrix4x4& m);  // model-view = model-view * m
    static Matrix4x4 ModelviewMatrix();
    static void SetModelview(const Matrix4x4& m);
    static Matrix4x4 ProjectionMatrix();

    // Pixel area of the active target drawing maps onto; reset to the whole
    // target whenever the active target changes.
    static void Viewport(const Rect& pixelRect);

    static void Begin(int mode);
    static void End();
    static void Vertex3(float x, float y, float z);
    static void Vertex(Vector3 v) { Vertex3(v.x, v.y, v.z); }
    static void TexCoord2(float u, float v);
    static void TexCoord(Vector3 uv) { TexCoord2(uv.x, uv.y); }
    static void Color(engine::Color c);

    // Clears the viewport of the active target.
    static void Clear(bool clearDepth, bool clearColor, engine::Color backgroundColor, float depth = 1.0f);

    // Engine-side hooks.
    static void SetCurrentPass(const PassState& pass);
    static const PassState& CurrentPass();
    static void ResetViewport();
    // The active target with the current viewport applied.
    static RenderTarget Target();
    // Whole-state reset (matrices, stack, pass, viewport); used between frames and by tests.
    static void ResetState();
};

}  // namespace engine
