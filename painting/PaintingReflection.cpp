/*
 * Makes the painting shaders and classes available by name through one call. Most types are
 * registered by name alone; HSVColor belongs to the engine, so its reflection is written here as a
 * free function and passed along.
 */
#include "painting/PaintingReflection.h"

#include "engine/core/Reflector.h"
#include "engine/math/Color.h"
#include "painting/Paint3D.h"
#include "painting/PaintCompleteChecker.h"
#include "painting/PaintCompleteCheckerEx.h"
#include "painting/Painter.h"
#include "painting/PainterCheckData.h"
#include "painting/PainterProgressChecker.h"
#include "painting/PaintingShaders.h"
#include "painting/RenderTexturePainter.h"
#include "painting/RenderTexturePainterEx.h"
#include "painting/ScribbleCheckData.h"
#include "painting/SpriteMask.h"
#include "painting/SpriteMask2.h"
#include "painting/SpriteMaskShaders.h"

namespace {
// Scripts can build a colour from nothing or from four floats, and can read and write the four
// components directly.
void ReflectHSVColor(engine::Reflector<engine::HSVColor>& r) {
    using A = engine::Access;
    r.Field("h", &engine::HSVColor::h, A::All)
        .Field("s", &engine::HSVColor::s, A::All)
        .Field("v", &engine::HSVColor::v, A::All)
        .Field("a", &engine::HSVColor::a, A::All)
        .Constructor<>()
        .Constructor<float, float, float, float>();
}
}  // namespace

// The strings are the names the types are looked up by, so renaming a C++ class does not require
// changing its string, while changing a string breaks whatever refers to it.
void RegisterPaintingTypes() {
    PaintingShaders::Register();
    engine::TypeRegistry::Register<engine::HSVColor>("HSVColor", &ReflectHSVColor);
    engine::TypeRegistry::Register<RenderTexturePainterEx>("RenderTexturePainterEx");
    engine::TypeRegistry::Register<RenderTexturePainter>("RenderTexturePainter");
    engine::TypeRegistry::Register<Painter>("Painter");
    engine::TypeRegistry::Register<Paint3D>("Paint3D");
    engine::TypeRegistry::Register<ScribbleCheckData>("ScribbleCheckData");
    engine::TypeRegistry::Register<PainterCheckData>("PainterCheckData");
    engine::TypeRegistry::Register<PaintCompleteCheckerEx>("PaintCompleteCheckerEx");
    engine::TypeRegistry::Register<PaintCompleteChecker>("PaintCompleteChecker");
    engine::TypeRegistry::Register<PainterProgressChecker>("PainterProgressChecker");
    // Both mask shader functions are called ahead of the mask types registered next.
    SpriteMaskWorldShader();
    SpriteMaskLocalShader();
    engine::TypeRegistry::Register<SpriteMask>("SpriteMask");
    engine::TypeRegistry::Register<SpriteMask2>("SpriteMask2");
}
