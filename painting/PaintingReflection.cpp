#include "painting/PaintingReflection.h"

#include "engine/core/Reflector.h"
#include "engine/math/Color.h"
#include "painting/Paint3D.h"
#include "painting/Painter.h"
#include "painting/PaintingShaders.h"
#include "painting/RenderTexturePainter.h"
#include "painting/RenderTexturePainterEx.h"

namespace {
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

void RegisterPaintingTypes() {
    PaintingShaders::Register();
    engine::TypeRegistry::Register<engine::HSVColor>("HSVColor", &ReflectHSVColor);
    engine::TypeRegistry::Register<RenderTexturePainterEx>("RenderTexturePainterEx");
    engine::TypeRegistry::Register<RenderTexturePainter>("RenderTexturePainter");
    engine::TypeRegistry::Register<Painter>("Painter");
    engine::TypeRegistry::Register<Paint3D>("Paint3D");
}
