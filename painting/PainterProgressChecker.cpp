/*
 * Builds the checker's reflection entirely from three groups of the shared
 * PaintCompleteCheckerReflect template.
 */
#include "painting/PainterProgressChecker.h"

#include "painting/PaintCompleteCheckerReflect.h"
#include "painting/Painter.h"

void PainterProgressChecker::Reflect(engine::Reflector<PainterProgressChecker>& r) {
    using R = PaintCompleteCheckerReflect<PainterProgressChecker>;
    R::Data(r);
    R::Sampling(r);
    R::Touches(r);
}
