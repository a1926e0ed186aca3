#pragma once
// Running the same drawing under each row kernel the machine has.

#include <gtest/gtest.h>

#include <vector>

#include "engine/render/Rasterizer.h"

namespace engine::test {

// Selects a row kernel for one scope.
struct StampKernelScope {
    explicit StampKernelScope(Rasterizer::StampKernel kernel) : previous(Rasterizer::GetStampKernel()) {
        Rasterizer::SetStampKernel(kernel);
    }
    ~StampKernelScope() { Rasterizer::SetStampKernel(previous); }
    StampKernelScope(const StampKernelScope&) = delete;
    StampKernelScope& operator=(const StampKernelScope&) = delete;
    Rasterizer::StampKernel previous;
};

inline const char* KernelName(Rasterizer::StampKernel k) {
    switch (k) {
        case Rasterizer::StampKernel::Simd: return "widest kernel";
        case Rasterizer::StampKernel::Avx2: return "AVX2 kernel";
        case Rasterizer::StampKernel::Sse2: return "SSE2 kernel";
        case Rasterizer::StampKernel::Portable: return "portable kernel";
    }
    return "?";
}

// AVX2, SSE2 and portable, less those this processor or build lacks (a
// missing one falls back to the next, which is then what would run).
inline std::vector<Rasterizer::StampKernel> AvailableKernels() {
    std::vector<Rasterizer::StampKernel> out;
    for (auto k : {Rasterizer::StampKernel::Avx2, Rasterizer::StampKernel::Sse2, Rasterizer::StampKernel::Portable}) {
        const StampKernelScope scope(k);
        if (Rasterizer::GetStampKernel() == k) out.push_back(k);
    }
    return out;
}

// A constant-tint program: stamps only, with the tint and premultiply the
// case asks for (the built-in shaders never premultiply under a cut-off).
class TintProgram final : public ShaderProgram {
public:
    Color tint = Color::White();
    bool premultiply = false;
    void Shade(const PassState&, const FragmentSpan& in, ShadedSpan& out) const override {
        ADD_FAILURE() << "a stamp left the span path";
        for (int i = 0; i < in.count; ++i) out.keep[i] = 0;
    }
    bool ConstantTint(const PassState&, Color, Color& t, bool& p) const override {
        t = tint;
        p = premultiply;
        return true;
    }
};

}  // namespace engine::test
