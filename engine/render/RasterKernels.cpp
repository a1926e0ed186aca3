// Which row kernels the rasteriser runs.

#include "engine/render/RasterKernels.h"

#include <atomic>

#include "engine/log/ProcessState.h"
#include "engine/render/Rasterizer.h"

namespace engine {
namespace {

// Relaxed order is enough for this atomic, as no other data is published through it.
std::atomic<Rasterizer::StampKernel> g_choice{Rasterizer::StampKernel::Simd};

// Never returns null: a choice this machine cannot run steps down to the next set, ending at the
// portable one. With SSE2 but no AVX2, both Avx2 and Simd give the SSE2 set.
const raster::KernelSet* Resolve(Rasterizer::StampKernel choice) {
    using K = Rasterizer::StampKernel;
    switch (choice) {
        case K::Portable: return &raster::PortableKernels();
        case K::Sse2:
            if (const raster::KernelSet* s = raster::Sse2Kernels()) return s;
            return &raster::PortableKernels();
        case K::Avx2:
        case K::Simd:
            if (const raster::KernelSet* s = raster::Avx2Kernels()) return s;
            if (const raster::KernelSet* s = raster::Sse2Kernels()) return s;
            return &raster::PortableKernels();
    }
    return &raster::PortableKernels();
}

}  // namespace

const raster::KernelSet& raster::ActiveKernels() { return *Resolve(g_choice.load(std::memory_order_relaxed)); }

void Rasterizer::SetStampKernel(StampKernel kernel) { g_choice.store(kernel, std::memory_order_relaxed); }

// Reports the set that really runs, not the one requested, so Simd is never returned.
// ActiveKernels() is never null, so comparing it with a missing set simply fails.
Rasterizer::StampKernel Rasterizer::GetStampKernel() {
    const raster::KernelSet* active = &raster::ActiveKernels();
    if (active == raster::Avx2Kernels()) return StampKernel::Avx2;
    if (active == raster::Sse2Kernels()) return StampKernel::Sse2;
    return StampKernel::Portable;
}

namespace {
// Tests start from the process's own settings (engine/log/ProcessState.h).
[[maybe_unused]] const bool kResetRegistered =
    ProcessState::Register(ResetStage::Services, [] { Rasterizer::SetStampKernel(Rasterizer::StampKernel::Simd); });
}  // namespace

}  // namespace engine
