/*
 * Lets check data be created without arguments and exposes its two plain fields directly, while
 * checkPoints is read and written through its accessors.
 */
#include "painting/PainterCheckData.h"

#include "engine/core/Reflector.h"

void PainterCheckData::Reflect(engine::Reflector<PainterCheckData>& r) {
    r.Constructor<>()
        .Field("twoDOrThreeD", &PainterCheckData::twoDOrThreeD, engine::Access::All)
        .Field("gridSize", &PainterCheckData::gridSize, engine::Access::All)
        .Property("checkPoints", &PainterCheckData::GetCheckPoints, &PainterCheckData::SetCheckPoints,
                  engine::Access::All);
}
