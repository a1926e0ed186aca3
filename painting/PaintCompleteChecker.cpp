/*
 * Registers the checker's members with the reflector in three runs: data, then sampling, then
 * touches.
 */
#include "painting/PaintCompleteChecker.h"

#include "painting/PaintCompleteCheckerReflect.h"
#include "painting/RenderTexturePainter.h"

void PaintCompleteChecker::Reflect(engine::Reflector<PaintCompleteChecker>& r) {
    using R = PaintCompleteCheckerReflect<PaintCompleteChecker>;
    R::Data(r);
    R::Sampling(r);
    R::Touches(r);
}
