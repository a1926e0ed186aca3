#pragma once
// What both sprite masks share: the mask rectangle in this object's local
// space, recomputed and written on the first frame and, while
// `updateAlways` is set, every frame after the other updates.

#include "engine/core/Behaviour.h"
#include "engine/math/Rect.h"
#include "engine/math/Vector3.h"
#include "engine/math/Vector4.h"

class SpriteMaskBase : public engine::Behaviour {
public:
    engine::Rect maskSize{0, 0, 1, 1};
    bool updateAlways = true;

    virtual void UpdateClip() = 0;
    // The last clip written.
    engine::Vector4 ClipRect() const { return m_ClipRect; }

protected:
    SpriteMaskBase() = default;

    void Start() override { UpdateClip(); }
    void LateUpdate() override {
        if (updateAlways) UpdateClip();
    }

    // The world corners of the mask rectangle, (x, y) and (x + width,
    // y + height); a width or height below 0.0001 is widened to it first,
    // and the field keeps the widened value.
    void WorldCorners(engine::Vector3& first, engine::Vector3& second);

    engine::Vector4 m_ClipRect;
};
