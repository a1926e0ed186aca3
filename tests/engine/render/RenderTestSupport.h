#pragma once
// Helpers for the rendering tests: canvases with canvas-pixel access (y
// down, as the painters address them) and golden-picture comparison.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/math/Color.h"
#include "engine/render/Camera.h"
#include "engine/render/RenderTexture.h"
#include "engine/render/Texture2D.h"
#include "tests/support/World.h"

namespace engine::test {

// Pixel of a target in canvas coordinates: (0, 0) is the top-left.
Color32 CanvasPixel(const RenderTexture& rt, int x, int y);
void FillTarget(RenderTexture& rt, Color32 c);

// Compares the render texture (encoded as PNG, so top row first) with
// fixtures/golden/<name>.png, each channel within `tolerance`. A missing or
// differing golden writes the actual picture to render-actual/<name>.png in
// the working directory; with CRAYON_UPDATE_GOLDEN=1 a missing golden is
// written from the actual picture and the check fails so it gets reviewed.
::testing::AssertionResult MatchesGolden(const RenderTexture& rt, const std::string& name, int tolerance = 1);

// Per-channel distance of two colours.
int MaxChannelDiff(Color32 a, Color32 b);

std::string FixturePath(const std::string& file);

// A 64 x 48 screen under an orthographic main camera at z = -10, 10 pixels
// per unit, centred on the origin, clearing to opaque black.
Camera& SpawnScreenCamera(World& world);

// A readable texture of one colour.
std::shared_ptr<Texture2D> Solid(Color32 c, int width = 20, int height = 20);

}  // namespace engine::test
