// The shaders the engine ships. "Crayon/Paint" is what the painters draw
// with: texture x vertex colour x "_Color", alpha scaled by "_Alpha",
// fragments below "_Cutoff" discarded, blend codes from "_BlendSrc" /
// "_BlendDst", culling from "_CullMode". "_FactorA" (0 or 1) fades the tint
// out: at 0 only the texture counts, which is how erasing keeps full strength
// whatever the pen colour. "Hidden/Missing" is what a destroyed material or
// shader draws with: the missing texture, opaque.

#include <memory>

#include "engine/render/Shader.h"

namespace engine {
namespace {

// colors[0] tint; floats[0] alpha scale; floats[1] tint factor;
// vectors[0] world clip rectangle (min x, min y, max x, max y).
class StandardProgram final : public ShaderProgram {
public:
    StandardProgram(bool vertexColor, bool premultiply, bool clip)
        : m_vertexColor(vertexColor), m_premultiply(premultiply), m_clip(clip) {}

    // Per fragment the tint is faded towards white by the factor, multiplied by the texel,
    // alpha-scaled, then optionally premultiplied. ConstantTint repeats this maths without the
    // texel and GetColorOnlyForm hands out its inputs, so a change here has to be made in those
    // two as well.
    void Shade(const PassState& pass, const FragmentSpan& in, ShadedSpan& out) const override {
        const SamplerView& tex = pass.textures[0];
        const Color tint = pass.colors[0];
        const float alpha = pass.floats[0], factor = pass.floats[1];
        const Vector4 clip = pass.vectors[0];
        for (int i = 0; i < in.count; ++i) {
            Color m = m_vertexColor ? Color{in.r[i], in.g[i], in.b[i], in.a[i]} * tint : tint;
            // Factor 0 yields pure white, so the tint's alpha drops out along with its colour;
            // factor 1 yields m unchanged. At 0.5 a red channel of 0.2 becomes 0.6. The lerp is
            // unclamped, so factors outside 0..1 extrapolate.
            m = Color::LerpUnclamped(Color::White(), m, factor);
            // An invalid sampler counts as white, which lets the untextured shaders share this
            // loop and output their tint alone.
            const Color t = tex.Valid() ? static_cast<Color>(SampleTexel(tex, in.u[i], in.v[i])) : Color::White();
            Color c = t * m;
            c.a *= alpha;
            // Has to follow the alpha scale, because colour is multiplied by the final alpha: (1,
            // 0.5, 0, 0.5) becomes (0.5, 0.25, 0, 0.5). The braces are evaluated from the old c
            // before it is overwritten.
            if (m_premultiply) c = {c.r * c.a, c.g * c.a, c.b * c.a, c.a};
            out.r[i] = c.r;
            out.g[i] = c.g;
            out.b[i] = c.b;
            out.a[i] = c.a;
            // The edges are inclusive: a fragment exactly on the rectangle's border stays. The
            // flag is only ever cleared, so a fragment dropped before this call is not brought
            // back, and the caller has to have initialised the array.
            if (m_clip && (in.wx[i] < clip.x || in.wy[i] < clip.y || in.wx[i] > clip.z || in.wy[i] > clip.w))
                out.keep[i] = 0;
        }
    }

    // Folds everything but the texel into one colour for spans whose vertex colour does not vary.
    // With vertex alpha 0.5, tint alpha 1, factor 1 and alpha scale 0.5, the result has alpha
    // 0.25. The caller still has to multiply by the texel and, if told so, premultiply afterwards.
    // Clipping depends on the position of each fragment, so that variant has no such form.
    bool ConstantTint(const PassState& pass, Color vertexColor, Color& tint, bool& premultiply) const override {
        if (m_clip) return false;
        premultiply = m_premultiply;
        Color m = m_vertexColor ? vertexColor * pass.colors[0] : pass.colors[0];
        m = Color::LerpUnclamped(Color::White(), m, pass.floats[1]);
        m.a *= pass.floats[0];
        tint = m;
        return true;
    }

    // Gives out the same inputs uncombined, which leaves the vertex colour free to vary. Returns
    // false for the clipped variant and leaves form untouched.
    bool GetColorOnlyForm(const PassState& pass, ColorOnlyForm& form) const override {
        if (m_clip) return false;
        form.tint = pass.colors[0];
        form.factor = pass.floats[1];
        form.alpha = pass.floats[0];
        form.vertexColor = m_vertexColor;
        form.premultiply = m_premultiply;
        return true;
    }

    // The clip test is the one reader of in.wx and in.wy, so the other variants can do without
    // them.
    bool NeedsPositions() const override { return m_clip; }

private:
    bool m_vertexColor, m_premultiply, m_clip;
};

// The flags are vertex colour, premultiply, clip. The programs hold no state beyond these, and
// passes point at them without owning them, so they need static lifetime.
const StandardProgram kVertexColored(true, false, false);
const StandardProgram kPlain(false, false, false);
const StandardProgram kSprite(true, true, false);
const StandardProgram kSpriteClipped(true, true, true);

class PaintShader final : public Shader {
public:
    PaintShader() : Shader("Crayon/Paint", 1, 3000) {
        DeclareTexture("_MainTex", DefaultTexture::White);
        DeclareColor("_Color", Color::White());
        DeclareFloat("_Alpha", 1.0f);
        DeclareFloat("_Cutoff", 0.0f);
        // The blend and cull defaults repeat the fallbacks that BuildPass hands to
        // ReadCommonState; keep the two in step.
        DeclareFloat("_BlendSrc", 5.0f);
        DeclareFloat("_BlendDst", 10.0f);
        DeclareFloat("_CullMode", 0.0f);
        DeclareFloat("_FactorA", 1.0f);
    }
    // Fills the slots by the numbering StandardProgram reads: colour 0 is the tint, float 0 the
    // alpha scale, float 1 the tint factor.
    bool BuildPass(int, const PropertySource& values, PassState& out) const override {
        ReadCommonState(values, out, 5, 10, CullMode::Off);
        out.program = &kVertexColored;
        // The source and the sampler have to come from the same property. GL watches the source
        // and refreshes the sampler's pixels from it at draw time; with a null source it would
        // leave the sampler as it is.
        out.sources[0] = values.GetTexture(ShaderIds::MainTex());
        out.textures[0] = values.GetSampler(ShaderIds::MainTex());
        out.colors[0] = values.GetColor(ShaderIds::Color());
        out.floats[0] = values.GetFloat(ShaderIds::Alpha());
        out.floats[1] = values.GetFloat(ShaderIds::FactorA());
        return true;
    }
};

class SpriteShader final : public Shader {
public:
    // A side of the clip rectangle at this distance counts as open. All four sides are open by
    // default, which selects the cheaper program without the clip test.
    static constexpr float kOpen = 1e30f;
    SpriteShader() : Shader("Sprites/Default", 1, 3000) {
        DeclareTexture("_MainTex", DefaultTexture::White);
        DeclareColor("_Color", Color::White());
        DeclareVector("_MaskClip", {-kOpen, -kOpen, kOpen, kOpen});
        DeclareFloat("_MaskType", 0.0f);
    }
    bool BuildPass(int, const PropertySource& values, PassState& out) const override {
        // Premultiplied output keeps the frame buffer's alpha meaningful.
        ReadCommonState(values, out, 1, 10, CullMode::Off);
        const Vector4 clip = values.GetVector(ShaderIds::MaskClip());
        // One side moved inwards is enough: with a max x of 5 and the rest open, 5 < 1e30 picks
        // the clipping program. The comparisons are strict, so the exact default does not clip.
        const bool clipped = clip.x > -kOpen || clip.y > -kOpen || clip.z < kOpen || clip.w < kOpen;
        out.program = clipped ? &kSpriteClipped : &kSprite;
        out.sources[0] = values.GetTexture(ShaderIds::MainTex());
        out.textures[0] = values.GetSampler(ShaderIds::MainTex());
        out.colors[0] = values.GetColor(ShaderIds::Color());
        out.vectors[0] = clip;
        // This shader declares neither an alpha scale nor a tint factor, so both are fixed at
        // their neutral value. A factor of 0 would make the tint vanish.
        out.floats[0] = 1.0f;
        out.floats[1] = 1.0f;
        return true;
    }
};

// Fixed-state texture / colour shaders; the opaque ones (queue 2000) use
// the depth buffer.
class FixedShader final : public Shader {
public:
    // src and dst are the blend fallbacks passed to ReadCommonState. The queue does double duty:
    // it is the shader's render queue and also decides in BuildPass whether depth is used.
    FixedShader(std::string name, int src, int dst, bool textured, bool vertexColor, int queue,
                DefaultTexture texture = DefaultTexture::White)
        : Shader(std::move(name), 1, queue), m_src(src), m_dst(dst), m_textured(textured), m_vertexColor(vertexColor) {
        if (textured) DeclareTexture("_MainTex", texture);
        DeclareColor("_Color", Color::White());
    }
    bool BuildPass(int, const PropertySource& values, PassState& out) const override {
        ReadCommonState(values, out, m_src, m_dst, CullMode::Off);
        out.program = m_vertexColor ? &kVertexColored : &kPlain;
        // Untextured shaders declare no _MainTex, so nothing is read for it and slot 0 is left as
        // the caller supplied it.
        if (m_textured) {
            out.sources[0] = values.GetTexture(ShaderIds::MainTex());
            out.textures[0] = values.GetSampler(ShaderIds::MainTex());
        }
        out.colors[0] = values.GetColor(ShaderIds::Color());
        out.floats[0] = 1.0f;
        out.floats[1] = 1.0f;
        // Opaque geometry tests and writes depth; transparent relies on draw order.
        out.zTest = out.zWrite = RenderQueue() < 2500;
        return true;
    }

private:
    int m_src, m_dst;
    bool m_textured, m_vertexColor;
};

}  // namespace

void RegisterBuiltinShaders() {
    // The arguments after the name are source blend, destination blend, textured, vertex colour
    // and queue. Queue 2000 lies below the 2500 limit in BuildPass and turns depth testing and
    // writing on; 3000 turns both off. GL's default pass finds "Crayon/Paint" by name, so that
    // name has to stay registered.
    const std::shared_ptr<Shader> shaders[] = {
        std::make_shared<PaintShader>(),
        std::make_shared<SpriteShader>(),
        std::make_shared<FixedShader>("Unlit/Texture", 1, 0, true, false, 2000),
        std::make_shared<FixedShader>("Unlit/Transparent", 5, 10, true, false, 3000),
        std::make_shared<FixedShader>("Unlit/Color", 1, 0, false, false, 2000),
        std::make_shared<FixedShader>("Unlit/VertexColor", 5, 10, true, true, 3000),
        std::make_shared<FixedShader>("Hidden/BlitCopy", 1, 0, true, false, 2000),
        std::make_shared<FixedShader>("Hidden/Missing", 1, 0, true, false, 2000, DefaultTexture::Missing),
    };
    for (const auto& shader : shaders) {
        // Marked first, so the shader already carries the flag when it enters the registry.
        shader->MarkBuiltIn();
        Shader::Register(shader);
    }
}

}  // namespace engine
