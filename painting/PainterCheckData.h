#pragma once
// Check points of a picture for the texture painter's checker (see
// CheckDataBase). `twoDOrThreeD` travels with the data for its authors;
// the checker does not read it.

#include "painting/CheckDataBase.h"

namespace engine {
template <typename T>
class Reflector;
}

class PainterCheckData : public CheckDataBase {
public:
    PainterCheckData() : CheckDataBase("PainterCheckData") {}

    bool twoDOrThreeD = true;

    static void Reflect(engine::Reflector<PainterCheckData>& r);
};
