/*
 * Registers a default constructor, the grid size as a plain field and the check points through
 * their getter and setter.
 */
#include "painting/ScribbleCheckData.h"

#include "engine/core/Reflector.h"

void ScribbleCheckData::Reflect(engine::Reflector<ScribbleCheckData>& r) {
    r.Constructor<>()
        .Field("gridSize", &ScribbleCheckData::gridSize, engine::Access::All)
        .Property("checkPoints", &ScribbleCheckData::GetCheckPoints, &ScribbleCheckData::SetCheckPoints,
                  engine::Access::All);
}
