// The built-in font and fonts read from bytes.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "engine/log/LogSinks.h"
#include "engine/render/Font.h"
#include "tests/support/TempDir.h"
#include "tests/support/World.h"

namespace {

using engine::Font;

// Checks the shared default font by identity, by character coverage on both sides (a Latin accent
// present, an emoji absent) and by its measurements.
TEST(FontTest, TheDefaultFontHasArialsMetrics) {
    engine::test::World world;
    const auto font = Font::GetDefault();
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->Name(), "Arial.ttf");
    EXPECT_EQ(Font::GetDefault(), font) << "one shared font";
    EXPECT_TRUE(font->HasCharacter(U'A'));
    EXPECT_TRUE(font->HasCharacter(U'\u00e9'));
    EXPECT_FALSE(font->HasCharacter(U'\U0001F600'));
    // At a pixel height equal to ascent minus descent (2288 units) one pixel
    // is one font unit: Arial's widths are 455 for "i" and 1933 for "W".
    EXPECT_FLOAT_EQ(font->Advance(U'i', 2288.0f), 455.0f);
    EXPECT_FLOAT_EQ(font->Advance(U'W', 2288.0f), 1933.0f);
    // The width of a string is the plain sum of its advances here, 455 + 1933 = 2388, with no
    // adjustment between the pair.
    EXPECT_FLOAT_EQ(font->TextWidth(U"iW", 2288.0f), 455.0f + 1933.0f);
    EXPECT_NEAR(font->LineHeight(40.0f), 2.0f * font->LineHeight(20.0f), 1e-4f);
    EXPECT_GT(font->LineHeight(20.0f), 20.0f);  // the line gap comes on top
}

TEST(FontTest, WhatIsNoFontIsRefusedWithAnError) {
    engine::test::World world;
    // The sink has to exist before the first load, since the checks below count the messages it
    // collects.
    engine::MemorySink log;
    const std::vector<std::vector<std::uint8_t>> cases = {
        {}, {0, 1, 0, 0}, std::vector<std::uint8_t>(64, 0xff), {'O', 'T', 'T', 'O', 0, 0, 0, 0, 0, 0, 0, 0}};
    for (const auto& bytes : cases) EXPECT_EQ(Font::FromBytes("bad.ttf", bytes), nullptr);
    // Each of the four inputs must log this message once, so both a silent refusal and a repeated
    // error fail the test.
    EXPECT_EQ(log.CountContaining("Font bad.ttf: not a TrueType font"), cases.size());

    engine::test::TempDir dir;
    // Nothing creates this file in the temporary folder, so reading it fails; the error still
    // names the font Arial.ttf, not the path.
    Font::SetDefaultFontFile((dir.Path() / "missing.ttf").string());
    EXPECT_EQ(Font::GetDefault(), nullptr);
    EXPECT_TRUE(log.Contains("Font Arial.ttf: cannot read"));
}

TEST(FontTest, ADestroyedFontMeasuresNothing) {
    engine::test::World world;
    auto font = Font::GetDefault();
    ASSERT_NE(font, nullptr);
    // The calls below go through the same pointer, so a destroyed font must stay callable and
    // answer with empty results.
    engine::DestroyImmediate(*font);
    EXPECT_FALSE(font->HasCharacter(U'A'));
    EXPECT_EQ(font->Advance(U'A', 20.0f), 0.0f);
    EXPECT_TRUE(font->Data().empty());
    const auto fresh = Font::GetDefault();
    ASSERT_NE(fresh, nullptr);
    EXPECT_NE(fresh, font) << "the built-in font is read again";
    EXPECT_TRUE(fresh->HasCharacter(U'A'));
}

}  // namespace
