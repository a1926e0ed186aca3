/*
 * Writes a pen material's cutoff, blend factors and, where the shader has one, line factor, from
 * the arguments alone and with no state kept between calls.
 */
#include "painting/EraserSwitch.h"

#include "engine/render/Material.h"

void ApplyEraserSwitch(engine::Material& pen, bool erase, PenKind kind, bool lineFactor) {
    const bool factor = lineFactor && kind == PenKind::Line;
    pen.SetFloat("_Cutoff", 0.0f);
    if (erase) {
        pen.SetFloat("_BlendSrc", 0);
        pen.SetFloat("_BlendDst", 10);
        // Written for line pens only; other kinds leave the stored factor alone.
        if (factor) pen.SetFloat("_FactorA", 0);
        return;
    }
    pen.SetFloat("_BlendSrc", 5);
    switch (kind) {
    case PenKind::Line:
        pen.SetFloat("_BlendDst", 10);
        if (factor) pen.SetFloat("_FactorA", 1);
        break;
    case PenKind::Plain: pen.SetFloat("_BlendDst", 5); break;
    case PenKind::Scribble: pen.SetFloat("_BlendDst", 1); break;
    case PenKind::Unknown: break;
    }
}
