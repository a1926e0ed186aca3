/*
 * Defines the shader that reveals a picture where a canvas has been painted. BuildPass collects
 * textures, tint and alpha from the material into a pass, and the program's Shade later turns that
 * pass into pixels. The two agree on slot numbers only by convention, so they must change
 * together. Register enters the shader once, and Scribble does so on demand before looking it up.
 */
#include "painting/PaintingShaders.h"

#include <algorithm>

#include "engine/render/Shader.h"
#include "engine/render/ShaderProgram.h"
#include "engine/render/Texture.h"

namespace {

using engine::Color;
using engine::SamplerView;

// The static is set on the first call, so the name is looked up once and not during program
// start-up.
int RenderTexId() {
    static const int id = engine::Shader::PropertyToID("_RenderTex");
    return id;
}
int SourceTexId() {
    static const int id = engine::Shader::PropertyToID("_SourceTex");
    return id;
}
int MaskTexId() {
    static const int id = engine::Shader::PropertyToID("_MaskTex");
    return id;
}

// textures: 0 canvas, 1 picture, 2 mask; colors[0] tint; floats[0] alpha.
class ScribbleProgram final : public engine::ShaderProgram {
public:
    void Shade(const engine::PassState& pass, const engine::FragmentSpan& in, engine::ShadedSpan& out) const override {
        const SamplerView& canvas = pass.textures[0];
        const SamplerView& picture = pass.textures[1];
        const SamplerView& mask = pass.textures[2];
        const Color tint = pass.colors[0];
        const float alpha = pass.floats[0];
        for (int i = 0; i < in.count; ++i) {
            const Color p = engine::SampleColor(picture, in.u[i], in.v[i]);
            const Color c = engine::SampleColor(canvas, in.u[i], in.v[i]);
            const Color m = engine::SampleColor(mask, in.u[i], in.v[i]);
            out.r[i] = p.r * tint.r * in.r[i];
            out.g[i] = p.g * tint.g * in.g[i];
            out.b[i] = p.b * tint.b * in.b[i];
            // The canvas contributes only its alpha, and the smaller alpha wins, so painting
            // cannot make the picture more opaque than it is. Picture 0.5, canvas 1, mask 1,
            // _Alpha 0.8 and vertex alpha 1 give 0.4. The tint's own alpha is not used.
            out.a[i] = std::min(p.a, c.a) * m.a * alpha * in.a[i];
        }
    }
};

// Passes keep a plain pointer to this one object, which works because it holds no state and lives
// as long as the program.
const ScribbleProgram kScribbleProgram;

class ScribbleShader final : public engine::Shader {
public:
    ScribbleShader() : Shader(PaintingShaders::kScribble, 1, 3000) {
        // An unset mask or picture falls back to White, whose alpha of 1 leaves the result
        // unreduced.
        DeclareTexture("_RenderTex", engine::DefaultTexture::Clear);
        DeclareTexture("_SourceTex", engine::DefaultTexture::White);
        DeclareTexture("_MaskTex", engine::DefaultTexture::White);
        DeclareColor("_Color", Color::White());
        DeclareFloat("_Alpha", 1.0f);
        DeclareFloat("_Cutoff", 0.0f);
        DeclareFloat("_BlendSrc", 5.0f);
        DeclareFloat("_BlendDst", 10.0f);
        DeclareFloat("_CullMode", 0.0f);
    }

    bool BuildPass(int, const engine::PropertySource& values, engine::PassState& out) const override {
        // 5 and 10 repeat the numbers declared for _BlendSrc and _BlendDst; keep the two places in
        // step.
        ReadCommonState(values, out, 5, 10, engine::CullMode::Off);
        out.program = &kScribbleProgram;
        // This order fixes the indices that Shade reads: canvas, picture, mask.
        const int slots[3] = {RenderTexId(), SourceTexId(), MaskTexId()};
        for (int i = 0; i < 3; ++i) {
            out.sources[i] = values.GetTexture(slots[i]);
            out.textures[i] = values.GetSampler(slots[i]);
        }
        out.colors[0] = values.GetColor(engine::ShaderIds::Color());
        out.floats[0] = values.GetFloat(engine::ShaderIds::Alpha());
        return true;
    }
};

}  // namespace

void PaintingShaders::Register() {
    // Initialising a local static runs the lambda exactly once, even with several threads calling;
    // the returned true exists only to give it a value.
    static const bool registered = [] {
        auto shader = std::make_shared<ScribbleShader>();
        shader->MarkBuiltIn();
        engine::Shader::Register(shader);
        return true;
    }();
    (void)registered;
}

std::shared_ptr<engine::Shader> PaintingShaders::Paint() { return engine::Shader::Find(kPaint); }

// Registers first, so it works even before RegisterPaintingTypes has run; Paint only does the
// lookup.
std::shared_ptr<engine::Shader> PaintingShaders::Scribble() {
    Register();
    return engine::Shader::Find(kScribble);
}
