#include "engine/render/Blend.h"

#include "engine/render/RasterKernels.h"

namespace engine {

// The span functions live with the other row kernels, in a portable and
// vector builds; this takes the one the rasteriser is set to.
BlendSpanFn GetBlendSpan(int srcCode, int dstCode) { return raster::ActiveKernels().Blend(srcCode, dstCode); }

}  // namespace engine
