/*
 * Follows material properties from where they are stored to the PassState that drawing reads. A
 * value can come from the shader's default, from the material, or from a property block handed to
 * one BuildPass call, and the tests check which one wins. The last two tests take the full path,
 * from SetPass through a GL quad to a pixel read back. Both leave the matrix stack and the active
 * target as global state to be reset before the read.
 */
#include <gtest/gtest.h>

#include "RenderTestSupport.h"
#include "engine/log/LogSinks.h"
#include "engine/render/GL.h"
#include "engine/render/Material.h"
#include "engine/render/MaterialPropertyBlock.h"
#include "engine/render/RenderTexture.h"
#include "engine/render/Texture2D.h"

namespace engine {
namespace {

TEST(Shader, RegistryFindsBuiltinsByName) {
    for (const char* name : {"Crayon/Paint", "Sprites/Default", "Unlit/Texture", "Unlit/Transparent", "Unlit/Color"})
        EXPECT_NE(Shader::Find(name), nullptr) << name;
    // The sink has to be in place before the failing lookup, because the lookup itself is expected
    // to log the missing name.
    MemorySink log;
    EXPECT_EQ(Shader::Find("No/Such"), nullptr);
    EXPECT_TRUE(log.Contains("No/Such"));
}

TEST(Material, PaintShaderDeclaresThePainterProperties) {
    Material m(Shader::Find("Crayon/Paint"));
    for (const char* p : {"_MainTex", "_Color", "_Alpha", "_Cutoff", "_BlendSrc", "_BlendDst", "_CullMode", "_FactorA"})
        EXPECT_TRUE(m.HasProperty(p)) << p;
    EXPECT_FALSE(m.HasProperty("_SourceTex"));
    EXPECT_FALSE(Material(Shader::Find("Unlit/Color")).HasProperty("_MainTex"));
    // Defaults come from the shader until set; undeclared names still store values.
    EXPECT_EQ(m.GetFloat("_BlendSrc"), 5.0f);
    EXPECT_EQ(m.GetColor(), Color::White());
    m.SetFloat("_Custom", 3.5f);
    EXPECT_EQ(m.GetFloat("_Custom"), 3.5f);
    m.SetColor(Color(0.1f, 0.2f, 0.3f, 0.4f));
    EXPECT_EQ(m.GetColor("_Color"), Color(0.1f, 0.2f, 0.3f, 0.4f));
    // A colour and a vector are two readings of the same four numbers, r, g, b, a as x, y, z, w.
    EXPECT_EQ(m.GetVector("_Color"), Vector4(0.1f, 0.2f, 0.3f, 0.4f));
    EXPECT_EQ(m.MainTexture(), nullptr);

    // A copy takes the stored values with it but keeps its own set: writing 1 to the copy leaves
    // 3.5 in the source.
    Material copy(m);
    EXPECT_EQ(copy.GetFloat("_Custom"), 3.5f);
    copy.SetFloat("_Custom", 1.0f);
    EXPECT_EQ(m.GetFloat("_Custom"), 3.5f);
}

TEST(Material, TexturePropertyEmptiesWhenTextureIsDestroyed) {
    Material m(Shader::Find("Crayon/Paint"));
    PassState pass;
    ASSERT_TRUE(m.BuildPass(0, pass));
    EXPECT_EQ(pass.sources[0], Texture2D::WhiteTexture());  // unassigned: the shader's default
    auto tex = std::make_shared<Texture2D>(2, 2);
    m.SetMainTexture(tex);
    EXPECT_EQ(m.MainTexture(), tex.get());
    DestroyImmediate(tex);
    // The getter gives null both for a destroyed texture and for one never assigned. BuildPass
    // still tells them apart, as the next check shows.
    EXPECT_EQ(m.MainTexture(), nullptr);
    ASSERT_TRUE(m.BuildPass(0, pass));
    EXPECT_EQ(pass.sources[0], Texture2D::MissingTexture());  // assigned, then destroyed: the missing look
    // Clearing the property goes back to the default.
    m.SetMainTexture(nullptr);
    ASSERT_TRUE(m.BuildPass(0, pass));
    EXPECT_EQ(pass.sources[0], Texture2D::WhiteTexture());
}

TEST(Material, PassStateReadsBlendCullAndCutoff) {
    Material m(Shader::Find("Crayon/Paint"));
    m.SetFloat("_BlendSrc", 0);
    m.SetFloat("_BlendDst", 10);
    m.SetFloat("_CullMode", 2);
    m.SetFloat("_Cutoff", 0.01f);
    PassState pass;
    ASSERT_TRUE(m.BuildPass(0, pass));
    EXPECT_EQ(pass.blendSrc, 0);
    EXPECT_EQ(pass.blendDst, 10);
    EXPECT_EQ(pass.cull, CullMode::Back);
    EXPECT_FLOAT_EQ(pass.cutoff, 0.01f);
    EXPECT_FALSE(m.BuildPass(1, pass));  // one pass only
    // Out-of-range codes fall back to a plain copy.
    m.SetFloat("_BlendSrc", 42);
    m.SetFloat("_BlendDst", -3);
    // 42 and -3 lie beyond the two ends of the valid codes, so both bounds are covered.
    ASSERT_TRUE(m.BuildPass(0, pass));
    EXPECT_EQ(pass.blendSrc, 1);
    EXPECT_EQ(pass.blendDst, 0);
}

TEST(Material, PropertyBlockOverridesForOneDrawOnly) {
    Material m(Shader::Find("Crayon/Paint"));
    m.SetColor(Color::Red());
    MaterialPropertyBlock block;
    EXPECT_TRUE(block.IsEmpty());
    block.SetColor("_Color", Color::Blue());
    block.SetFloat("_Alpha", 0.25f);
    // The pass with the block is built first, so an override that leaked into the material would
    // show up in the second pass.
    PassState withBlock, without;
    ASSERT_TRUE(m.BuildPass(0, withBlock, &block));
    ASSERT_TRUE(m.BuildPass(0, without));
    EXPECT_EQ(withBlock.colors[0], Color::Blue());
    EXPECT_FLOAT_EQ(withBlock.floats[0], 0.25f);
    EXPECT_EQ(without.colors[0], Color::Red());
    EXPECT_EQ(m.GetColor(), Color::Red());
    block.Clear();
    EXPECT_TRUE(block.IsEmpty());
}

TEST(Material, SetPassTakesTheValuesOfThatMoment) {
    RenderTexture rt(4, 4);
    Material m(Shader::Find("Crayon/Paint"));
    // Source 1 with destination 0 is a plain copy, so the pixel read at the end is the tint
    // itself, whatever the target held.
    m.SetFloat("_BlendSrc", 1);
    m.SetFloat("_BlendDst", 0);
    m.SetColor(Color::Green());
    RenderTexture::SetActive(&rt);
    GL::PushMatrix();
    GL::LoadPixelMatrix(0, 4, 4, 0);
    ASSERT_TRUE(m.SetPass(0));
    m.SetColor(Color::Red());  // too late for this pass
    // White vertices leave the tint unchanged, so green can only come from the value SetPass took.
    GL::Color(Color::White());
    GL::Begin(GL::QUADS);
    GL::Vertex3(0, 0, 0), GL::Vertex3(4, 0, 0), GL::Vertex3(4, 4, 0), GL::Vertex3(0, 4, 0);
    GL::End();
    GL::PopMatrix();
    RenderTexture::SetActive(nullptr);
    EXPECT_EQ(test::CanvasPixel(rt, 2, 2), Color32(0, 255, 0, 255));
}

TEST(Material, FactorAFadesTheTintOut) {
    // Erasing in the line modes: _FactorA 0 ignores the pen colour's alpha.
    RenderTexture rt(2, 2);
    test::FillTarget(rt, {100, 100, 100, 255});
    Material eraser(Shader::Find("Crayon/Paint"));
    eraser.SetFloat("_BlendSrc", 0);
    eraser.SetFloat("_BlendDst", 10);
    // If the 0.3 still counted, the quad would erase only in part and some of the 100s would
    // remain.
    eraser.SetFloat("_FactorA", 0);
    RenderTexture::SetActive(&rt);
    GL::PushMatrix();
    GL::LoadPixelMatrix(0, 2, 2, 0);
    eraser.SetPass(0);
    GL::Color(Color(1, 0, 0, 0.3f));
    GL::Begin(GL::QUADS);
    GL::Vertex3(0, 0, 0), GL::Vertex3(2, 0, 0), GL::Vertex3(2, 2, 0), GL::Vertex3(0, 2, 0);
    GL::End();
    GL::PopMatrix();
    RenderTexture::SetActive(nullptr);
    EXPECT_EQ(test::CanvasPixel(rt, 0, 0), Color32(0, 0, 0, 0));  // fully erased despite alpha 0.3
}

}  // namespace
}  // namespace engine
