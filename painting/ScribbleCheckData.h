#pragma once
// Check points of a picture for the render-texture painters' checkers (see
// CheckDataBase).

#include "painting/CheckDataBase.h"

namespace engine {
template <typename T>
class Reflector;
}

class ScribbleCheckData : public CheckDataBase {
public:
    ScribbleCheckData() : CheckDataBase("ScribbleCheckData") {}

    static void Reflect(engine::Reflector<ScribbleCheckData>& r);
};
