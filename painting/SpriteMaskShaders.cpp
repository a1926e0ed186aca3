/*
 * Shades sprites and drops the fragments outside a clip box, in a world-space and a local-space
 * variant chosen by one flag. BuildPass copies material properties into numbered slots of the pass
 * state and Shade reads the same slots back, so the numbering in both must change together. The
 * two programs are constants that the passes point to, while each shader object is built and
 * registered when first asked for.
 */
#include "painting/SpriteMaskShaders.h"

#include <algorithm>
#include <cmath>

#include "engine/render/Shader.h"
#include "engine/render/ShaderProgram.h"

using engine::Color;
using engine::Vector4;

namespace {

// colors[0] tint; vectors[0] clip; floats[0] mask type (world) or
// cos / floats[1] sin of the rotation (local).
class MaskedSpriteProgram final : public engine::ShaderProgram {
public:
    explicit MaskedSpriteProgram(bool local) : m_local(local) {}

    void Shade(const engine::PassState& pass, const engine::FragmentSpan& in,
               engine::ShadedSpan& out) const override {
        const engine::SamplerView& tex = pass.textures[0];
        const Color tint = pass.colors[0];
        const Vector4 clip = pass.vectors[0];
        // World: an axis-aligned box. Local: a box in the mask's own axes,
        // reached by turning (p - first corner) back by the rotation.
        float minX = clip.x, minY = clip.y, maxX = clip.z, maxY = clip.w;
        const float cs = pass.floats[1], sn = pass.floats[2];
        if (m_local) {
            // The first corner becomes the origin and the diagonal is turned back into the mask's
            // axes. A 2 by 1 mask turned by 90 degrees has the diagonal (-1, 2); with cs = 0 and
            // sn = 1 this gives ex = 2, ey = 1, the unturned size.
            const float bx = clip.z - clip.x, by = clip.w - clip.y;
            const float ex = bx * cs + by * sn, ey = -bx * sn + by * cs;
            minX = std::min(0.0f, ex), maxX = std::max(0.0f, ex);
            minY = std::min(0.0f, ey), maxY = std::max(0.0f, ey);
        } else if (pass.floats[0] != 0.0f) {
            // Corners (3, 1) and (1, 2) give x from 1 to 3 here. Type 0 keeps minX = 3 and maxX =
            // 1, a range that no fragment can meet.
            minX = std::min(clip.x, clip.z), maxX = std::max(clip.x, clip.z);
            minY = std::min(clip.y, clip.w), maxY = std::max(clip.y, clip.w);
        }
        for (int i = 0; i < in.count; ++i) {
            const Color m = Color{in.r[i], in.g[i], in.b[i], in.a[i]} * tint;
            const Color t = tex.Valid() ? static_cast<Color>(engine::SampleTexel(tex, in.u[i], in.v[i])) : Color::White();
            const Color c = t * m;
            // Colour is multiplied by alpha: (1, 0, 0, 0.5) goes out as (0.5, 0, 0, 0.5).
            out.r[i] = c.r * c.a;
            out.g[i] = c.g * c.a;
            out.b[i] = c.b * c.a;
            out.a[i] = c.a;
            float px, py;
            if (m_local) {
                const float dx = in.ox[i] - clip.x, dy = in.oy[i] - clip.y;
                px = dx * cs + dy * sn;
                py = -dx * sn + dy * cs;
            } else {
                px = in.wx[i];
                py = in.wy[i];
            }
            // The inside test is negated so that a NaN position, which fails each comparison, is
            // dropped too. Points on the edge stay, and keep is only cleared here, never set.
            if (!(px >= minX && px <= maxX && py >= minY && py <= maxY)) out.keep[i] = 0;
        }
    }

    bool NeedsPositions() const override { return true; }

private:
    bool m_local;
};

const MaskedSpriteProgram kWorldProgram(false);
const MaskedSpriteProgram kLocalProgram(true);

constexpr float kOpen = 1e30f;

class MaskedSpriteShader final : public engine::Shader {
public:
    explicit MaskedSpriteShader(bool local)
        : engine::Shader(local ? "Crayon/SpriteMask2" : "Crayon/SpriteMask", 1, 3000), m_local(local) {
        DeclareTexture("_MainTex", engine::DefaultTexture::White);
        DeclareColor("_Color", Color::White());
        // The default box is so wide that a material without a mask's values shows its whole
        // sprite.
        DeclareVector("_MaskClip", {-kOpen, -kOpen, kOpen, kOpen});
        if (local) DeclareFloat("_Rotation", 0.0f);
        else DeclareFloat("_MaskType", 2.0f);
    }

    bool BuildPass(int, const engine::PropertySource& values, engine::PassState& out) const override {
        ReadCommonState(values, out, 1, 10, engine::CullMode::Off);
        out.program = m_local ? &kLocalProgram : &kWorldProgram;
        out.sources[0] = values.GetTexture(engine::ShaderIds::MainTex());
        out.textures[0] = values.GetSampler(engine::ShaderIds::MainTex());
        out.colors[0] = values.GetColor(engine::ShaderIds::Color());
        out.vectors[0] = values.GetVector(engine::ShaderIds::MaskClip());
        if (m_local) {
            // The box's sides are turned by the rotation: points are turned back by it.
            const float radians = values.GetFloat(engine::Shader::PropertyToID("_Rotation")) * 0.017453292f;
            out.floats[1] = std::cos(radians);
            out.floats[2] = std::sin(radians);
        } else {
            out.floats[0] = values.GetFloat(engine::ShaderIds::MaskType());
            // Shade loads the cosine and sine slots before it checks the variant, so the world
            // variant fills them with a zero turn.
            out.floats[1] = 1.0f;
            out.floats[2] = 0.0f;
        }
        return true;
    }

private:
    bool m_local;
};

std::shared_ptr<engine::Shader> Registered(bool local) {
    auto shader = std::make_shared<MaskedSpriteShader>(local);
    shader->MarkBuiltIn();
    return engine::Shader::Register(shader);
}

}  // namespace

std::shared_ptr<engine::Shader> SpriteMaskWorldShader() {
    // The first call builds the shader, once even if several threads race for it, and the static
    // pointer then keeps it alive.
    static const std::shared_ptr<engine::Shader> shader = Registered(false);
    return shader;
}

std::shared_ptr<engine::Shader> SpriteMaskLocalShader() {
    static const std::shared_ptr<engine::Shader> shader = Registered(true);
    return shader;
}
