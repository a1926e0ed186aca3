/*
 * Registers the newer painter's members by calling the shared groups in order and slipping its own
 * eraser texture, minimum distance and colour offset in between, with the paint type's names last.
 */
#include "painting/RenderTexturePainterEx.h"

#include "painting/RenderTexturePainterReflect.h"

void RenderTexturePainterEx::Reflect(engine::Reflector<RenderTexturePainterEx>& r) {
    using A = engine::Access;
    using R = RenderTexturePainterReflect<RenderTexturePainterEx>;
    R::Head(r);
    r.Field("paintType", &RenderTexturePainterEx::paintType, A::All);
    R::Pen(r);
    // Each extra field follows the shared group it belongs to, which keeps the declaration order.
    r.Field("penEraseTex", &RenderTexturePainterEx::penEraseTex, A::All);
    R::Body(r);
    r.Field("lerpDrawMinDistance", &RenderTexturePainterEx::lerpDrawMinDistance, A::All);
    R::Palette(r);
    r.Field("colorfulOffset", &RenderTexturePainterEx::colorfulOffset, A::All);
    R::Tail(r);
    r.Enum<PaintType>("PaintType", {{"Scribble", PaintType::Scribble},
                                    {"DrawLine", PaintType::DrawLine},
                                    {"DrawColorfulLine", PaintType::DrawColorfulLine},
                                    {"None", PaintType::None}});
}
