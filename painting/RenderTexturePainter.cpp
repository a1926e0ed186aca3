/*
 * Registers the older painter's paint type and its enum names around the shared member groups,
 * which are called in a fixed order.
 */
#include "painting/RenderTexturePainter.h"

#include "painting/RenderTexturePainterReflect.h"

void RenderTexturePainter::Reflect(engine::Reflector<RenderTexturePainter>& r) {
    using R = RenderTexturePainterReflect<RenderTexturePainter>;
    R::Head(r);
    // The paint type sits between Head and Pen, since each painter has its own enum.
    r.Field("paintType", &RenderTexturePainter::paintType, engine::Access::All);
    R::Pen(r);
    R::Body(r);
    R::Palette(r);
    R::Tail(r);
    r.Enum<PaintType>("PaintType", {{"Scribble", PaintType::Scribble},
                                    {"DrawLine", PaintType::DrawLine},
                                    {"DrawColorfulLine", PaintType::DrawColorfulLine},
                                    {"None", PaintType::None}});
}
