/*
 * Downloads two files from a local test server, a PNG made on the spot and a text under a
 * picture's name, and checks what the texture handler makes of them. The test keeps its own
 * pointer to each handler and asks it for the texture once the request is done.
 */
#include <gtest/gtest.h>

#include <stb/stb_image_write.h>

#include "engine/log/LogSinks.h"
#include "engine/net/DownloadHandlerTexture.h"
#include "engine/net/WebRequest.h"
#include "engine/render/Texture2D.h"
#include "tests/engine/net/NetTestSupport.h"
#include "tests/support/http/HttpTestServer.h"

namespace {

std::string EncodePng(int width, int height, const std::vector<std::uint8_t>& rgba) {
    std::string out;
    // The writer hands over its output through the callback, so each piece is appended to the
    // string. The last argument is the length of a row in bytes, four per pixel.
    stbi_write_png_to_func(
        [](void* context, void* data, int size) {
            static_cast<std::string*>(context)->append(static_cast<const char*>(data), static_cast<std::size_t>(size));
        },
        &out, width, height, 4, rgba.data(), width * 4);
    return out;
}

TEST(DownloadHandlerTexture, DecodesADownloadedPng) {
    engine::MemorySink log;
    engine::test::TempDir dir{"crayon-net"};
    engine::test::HttpTestServer server(dir.Path());
    // 3x2, top row red, bottom row blue (PNG rows run top to bottom).
    std::vector<std::uint8_t> rgba;
    for (int i = 0; i < 3; ++i) rgba.insert(rgba.end(), {255, 0, 0, 255});
    for (int i = 0; i < 3; ++i) rgba.insert(rgba.end(), {0, 0, 255, 255});
    server.WriteFile("/pic.png", EncodePng(3, 2, rgba));
    server.WriteFile("/bad.png", "not a picture");

    auto good = std::make_shared<engine::DownloadHandlerTexture>();
    auto request = engine::WebRequest::Get(server.Url("/pic.png"));
    request->SetDownloadHandler(good);
    request->Send();
    ASSERT_TRUE(nettest::WaitDone(*request));
    auto texture = good->GetTexture();
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->Width(), 3);
    EXPECT_EQ(texture->Height(), 2);
    // Texture rows start at the bottom.
    EXPECT_GT(texture->GetPixel(0, 0).b, 0.9f);
    // Row 1 is the upper one of two, so it holds the red that came first in the PNG.
    EXPECT_GT(texture->GetPixel(2, 1).r, 0.9f);
    EXPECT_EQ(good->GetTexture(), texture);  // decoded once
    engine::DestroyImmediate(texture);
    EXPECT_EQ(good->GetTexture(), nullptr);  // destroyed: no longer handed out

    auto bad = std::make_shared<engine::DownloadHandlerTexture>();
    auto other = engine::WebRequest::Get(server.Url("/bad.png"));
    other->SetDownloadHandler(bad);
    other->Send();
    ASSERT_TRUE(nettest::WaitDone(*other));
    // The download itself completes; data that cannot be decoded shows only as a null texture.
    EXPECT_EQ(bad->GetTexture(), nullptr);
}

}  // namespace
