#pragma once
// Check points of a picture for the texture painter's checker; see
// ScribbleCheckData. `twoDOrThreeD` travels with the data for its authors;
// the checker does not read it.

#include <memory>
#include <vector>

#include "engine/core/Asset.h"
#include "engine/math/Vector2.h"
#include "painting/CheckPointList.h"

namespace engine {
template <typename T>
class Reflector;
}

class PainterCheckData : public engine::Asset {
public:
    PainterCheckData() : engine::Asset("PainterCheckData") {}

    bool twoDOrThreeD = true;
    engine::Vector2 gridSize;
    std::shared_ptr<CheckPointList> checkPoints = std::make_shared<CheckPointList>();

    std::vector<engine::Vector2> GetCheckPoints() const {
        return checkPoints ? checkPoints->Points() : std::vector<engine::Vector2>{};
    }
    void SetCheckPoints(std::vector<engine::Vector2> points) {
        checkPoints = std::make_shared<CheckPointList>(std::move(points));
    }

    static void Reflect(engine::Reflector<PainterCheckData>& r);
};
