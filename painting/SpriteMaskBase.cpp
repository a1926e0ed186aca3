/*
 * Computes the two world corners that the derived masks clip with, after forcing the rectangle's
 * sides to a small positive minimum.
 */
#include "painting/SpriteMaskBase.h"

#include <algorithm>

#include "engine/core/Transform.h"

namespace {
constexpr float kMinMaskSide = 0.0001f;
}

void SpriteMaskBase::WorldCorners(engine::Vector3& first, engine::Vector3& second) {
    // A width of -2 becomes 0.0001, not 2.
    maskSize.width = std::max(maskSize.width, kMinMaskSide);
    maskSize.height = std::max(maskSize.height, kMinMaskSide);
    const engine::Transform& t = GetTransform();
    first = t.TransformPoint({maskSize.x, maskSize.y, 0.0f});
    second = t.TransformPoint({maskSize.x + maskSize.width, maskSize.y + maskSize.height, 0.0f});
}
