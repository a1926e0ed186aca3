/*
 * Exercises AtlasReader, which turns atlas XML and a texture into a map of named sprites. The text
 * goes through Parse into a list of entries, and Cut then makes sprites from those entries and the
 * texture; both report trouble through the same error string. The cases cover the change from
 * top-down to bottom-up rows, the names sprites end up with, and the input that is refused. Only
 * the size of a texture matters here, since no pixel is looked at.
 */
#include "resources/AtlasReader.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/render/Sprite.h"
#include "engine/render/Texture2D.h"

namespace {

std::shared_ptr<engine::Texture2D> Picture(int width, int height) {
    return std::make_shared<engine::Texture2D>(width, height, engine::TextureFormat::RGBA32, false);
}

// Cut runs only if Parse succeeded, so after a parse failure the map comes back empty and error
// still holds Parse's message.
SpriteMap Read(const std::string& xml, const std::shared_ptr<engine::Texture2D>& texture, std::string& error) {
    std::vector<AtlasEntry> entries;
    SpriteMap sprites;
    if (AtlasReader::Parse(xml, entries, error)) AtlasReader::Cut(texture, entries, 0, sprites, error);
    return sprites;
}

// The expected y is image height minus y minus height: 256 - 20 - 40 = 196 in the first case, 100
// - 2.25 - 4.75 = 93 in the last. The fractions are exact in binary, so plain equality holds. The
// last case also puts a space before a number, which must be accepted.
TEST(AtlasReader, FlipsRectanglesToBottomUpRows) {
    struct Case {
        int imageHeight;
        const char* attributes;
        engine::Rect expected;
    };
    const Case cases[] = {
        {256, R"(x="10" y="20" width="30" height="40")", {10, 196, 30, 40}},
        {256, R"(x="0" y="0" width="256" height="256")", {0, 0, 256, 256}},
        {256, R"(x="0" y="216" width="5" height="40")", {0, 0, 5, 40}},
        {100, R"(x="1.5" y=" 2.25" width="3" height="4.75")", {1.5f, 93.0f, 3, 4.75f}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.attributes);
        std::string error;
        const auto sprites = Read(std::string(R"(<?xml version="1.0"?><TextureAtlas imagePath="a.png">)") +
                                      "<sprite name=\"s\" " + c.attributes + "/></TextureAtlas>",
                                  Picture(256, c.imageHeight), error);
        // Leaves the test with the reader's message before at("s") could throw on a missing name.
        ASSERT_EQ(sprites.size(), 1u) << error;
        const auto& sprite = sprites.at("s");
        EXPECT_EQ(sprite->GetRect().x, c.expected.x);
        EXPECT_EQ(sprite->GetRect().y, c.expected.y);
        EXPECT_EQ(sprite->GetRect().width, c.expected.width);
        EXPECT_EQ(sprite->GetRect().height, c.expected.height);
        EXPECT_EQ(sprite->Name(), "s");
        EXPECT_EQ(sprite->PixelsPerUnit(), 100.0f);
        EXPECT_EQ(sprite->Extrude(), 1u);
    }
}

// "ui/btn" is stored as "ui_btn", the key the second child uses too, so three children give two
// sprites and x = 16 comes from the later one. The children's element names play no part.
TEST(AtlasReader, SlashesBecomeUnderscoresAndTheLaterNameWins) {
    std::string error;
    const auto texture = Picture(64, 64);
    const auto sprites = Read(R"(<TextureAtlas>
        <SubTexture name="ui/btn" x="0" y="0" width="8" height="8"/>
        <anything name="ui_btn" x="16" y="0" width="4" height="4"/>
        <SubTexture name="star" x="0" y="32" width="32" height="32"/>
        </TextureAtlas>)",
                              texture, error);
    ASSERT_EQ(sprites.size(), 2u) << error;
    EXPECT_EQ(sprites.at("ui_btn")->GetRect().x, 16.0f);
    EXPECT_EQ(sprites.at("ui_btn")->GetRect().width, 4.0f);
    EXPECT_EQ(sprites.at("star")->GetRect().y, 0.0f);
    EXPECT_EQ(sprites.at("star")->GetTexture(), texture.get());
}

TEST(AtlasReader, RefusesWhatIsNoAtlasOrLeavesThePicture) {
    // The error field is a fragment to be found in the message, not the whole text. 1e39 is beyond
    // the range of a float and counts as no number. For x = 60 the right edge is 60 + 8 = 68, past
    // 64; the message names the picture's size, which only Cut is given.
    struct Case {
        const char* xml;
        const char* error;
    };
    const Case cases[] = {
        {"", "not an atlas description"},
        {"<TextureAtlas><s name='a' x='0'", "not an atlas description"},
        {"<Atlas><s name='a' x='0' y='0' width='1' height='1'/></Atlas>", "no TextureAtlas element"},
        {"<TextureAtlas><s x='0' y='0' width='1' height='1'/></TextureAtlas>", "has no name"},
        {"<TextureAtlas><s name='a' x='zero' y='0' width='1' height='1'/></TextureAtlas>", "'a' has no number for x"},
        {"<TextureAtlas><s name='a' x='0' y='0' width='1'/></TextureAtlas>", "'a' has no number for height"},
        {"<TextureAtlas><s name='a' x='0' y='0' width='1e39' height='1'/></TextureAtlas>", "number for width"},
        {"<TextureAtlas><s name='a' x='60' y='0' width='8' height='8'/></TextureAtlas>", "'a' falls outside its 64x64"},
        {"<TextureAtlas><s name='a' x='0' y='-1' width='8' height='8'/></TextureAtlas>", "falls outside"},
        {"<TextureAtlas><s name='a' x='0' y='0' width='8' height='-8'/></TextureAtlas>", "falls outside"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.xml);
        std::string error;
        EXPECT_TRUE(Read(c.xml, Picture(64, 64), error).empty());
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
    // A refusal after good children hands none of them out.
    std::vector<AtlasEntry> partial{{"old", 0, 0, 1, 1}};
    std::string partialError;
    EXPECT_FALSE(AtlasReader::Parse(
        "<TextureAtlas><s name='a' x='0' y='0' width='1' height='1'/><s name='b' x='0'/></TextureAtlas>", partial,
        partialError));
    // The list went in holding "old", so being empty means that Parse dropped the caller's earlier
    // content as well as the good child "a".
    EXPECT_TRUE(partial.empty());
    // An atlas without children is a valid, empty one.
    std::string error;
    std::vector<AtlasEntry> entries;
    EXPECT_TRUE(AtlasReader::Parse("<TextureAtlas/>", entries, error));
    EXPECT_TRUE(entries.empty());
}

}  // namespace
