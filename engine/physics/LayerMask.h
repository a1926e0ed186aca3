#pragma once
// Layer masks: bit n selects scene-object layer n (0..31). Layers outside
// that range are in no mask.

namespace engine {

inline bool LayerInMask(int layer, int mask) {
    return layer >= 0 && layer < 32 && ((static_cast<unsigned>(mask) >> layer) & 1u) != 0;
}

}  // namespace engine
