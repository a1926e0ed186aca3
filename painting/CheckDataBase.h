#pragma once
// What both check-data records hold: the grid step the sampling used and
// the check points, in the local units of the object that carries painter
// and checker (100 pixels per unit, origin at the picture's centre). An
// asset, so it can be authored ahead of time or made by a checker's
// sampling call.

#include <memory>
#include <string>
#include <vector>

#include "engine/core/Asset.h"
#include "engine/math/Vector2.h"
#include "painting/CheckPointList.h"

class CheckDataBase : public engine::Asset {
public:
    engine::Vector2 gridSize;
    // A checker that may not reset the data consumes this list itself;
    // assigning a new list leaves such a checker with the old one.
    std::shared_ptr<CheckPointList> checkPoints = std::make_shared<CheckPointList>();

    std::vector<engine::Vector2> GetCheckPoints() const {
        return checkPoints ? checkPoints->Points() : std::vector<engine::Vector2>{};
    }
    void SetCheckPoints(std::vector<engine::Vector2> points) {
        checkPoints = std::make_shared<CheckPointList>(std::move(points));
    }

protected:
    explicit CheckDataBase(std::string name) : engine::Asset(std::move(name)) {}
};
