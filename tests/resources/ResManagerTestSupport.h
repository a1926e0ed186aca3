/*
 * Each test gets its own world, whose frames move resource requests forward while callbacks record
 * the answers. SetUp points the engine at the folders and registers the loaders; files are then
 * written, a request is built with Request, and LoadNow or LoadAsset followed by Step drives it to
 * an answer. The frame counter is shared between Step and the callbacks, so a test can tell in
 * which frame an answer came.
 */
#pragma once
// A world with the three storage roots in temporary folders, real PNG and
// WAV files written into them, and a resource manager.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/audio/AudioClip.h"
#include "engine/audio/AudioResources.h"
#include "engine/bundle/Resources.h"
#include "engine/platform/Application.h"
#include "engine/render/Sprite.h"
#include "engine/render/Texture2D.h"
#include "engine/render/TextureResources.h"
#include "resources/ResManager.h"
#include "tests/support/RealTime.h"
#include "tests/support/TempDir.h"
#include "tests/support/World.h"

namespace restest {

namespace fs = std::filesystem;
using AssetPtr = ResManager::AssetPtr;
using AssetType = ResManager::AssetType;
using AssetPath = ResManager::AssetPath;

// A PNG of one colour.
inline std::vector<std::uint8_t> Png(int width, int height, engine::Color32 colour) {
    engine::Texture2D texture(width, height, engine::TextureFormat::RGBA32, false);
    texture.SetPixels32(std::vector<engine::Color32>(static_cast<std::size_t>(width * height), colour));
    return texture.EncodeToPNG();
}

inline std::vector<std::uint8_t> Reversed(std::vector<std::uint8_t> bytes) {
    std::reverse(bytes.begin(), bytes.end());
    return bytes;
}

// The iterator range carries the exact length, so zero bytes inside a PNG or WAV do not cut the
// file short.
inline void Write(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
    engine::test::WriteFile(path, std::string(bytes.begin(), bytes.end()));
}

inline std::string Text(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

// What the callbacks of one request saw.
struct Answer {
    // Lists instead of flags, so a callback that runs twice for one request shows up as two
    // entries.
    std::vector<AssetPtr> loaded;
    std::vector<AssetPtr> failed;
    int frameAnswered = -1;

    // The callback keeps this and the frame pointer, so the Answer must stay at its address, and
    // the counter alive, until the request is answered. The counter is read when the callback
    // runs, not when it is made.
    ResManager::AssetCallback OnLoaded(const int* frame = nullptr) {
        return [this, frame](const AssetPtr& a) {
            loaded.push_back(a);
            if (frame) frameAnswered = *frame;
        };
    }
    ResManager::AssetCallback OnFailed(const int* frame = nullptr) {
        return [this, frame](const AssetPtr& a) {
            failed.push_back(a);
            if (frame) frameAnswered = *frame;
        };
    }
    bool Done() const { return !loaded.empty() || !failed.empty(); }
};

class ResManagerFixture : public ::testing::Test {
protected:
    void SetUp() override {
        package = world.DataFolder() / "package";
        persistent = world.PersistentDataFolder();
        fs::create_directories(package / "Resources");
        fs::create_directories(persistent);
        engine::Application::SetStreamingAssetsPath(package.string());
        engine::Resources::SetFolder((package / "Resources").string());
        engine::RegisterTextureResources();
        engine::RegisterAudioResources();
    }
    void TearDown() override {
        // Loader registrations are static and outlast the fixture, so they are undone here for the
        // next test.
        engine::Resources::UnregisterLoader<engine::Texture2D>();
        engine::Resources::UnregisterLoader<engine::Sprite>();
        engine::Resources::UnregisterLoader<engine::AudioClip>();
        engine::Resources::SetFolder({});
    }

    AssetPtr Request(const std::string& url, AssetType type, AssetPath path = AssetPath::StreamingAssets,
                     bool cached = false) {
        return std::make_shared<ResManager::Asset>(url, type, path, cached);
    }
    // Loads and steps frames until answered (reads through the web client
    // finish on a real thread, so the wait is bounded on the wall clock).
    Answer LoadNow(const AssetPtr& asset) {
        Answer answer;
        res().LoadAsset(asset, answer.OnLoaded(), answer.OnFailed());
        Step([&] { return answer.Done(); });
        return answer;
    }
    // The condition is tested before a frame runs, so one that already holds costs no frame and
    // leaves the counter alone. The counter goes up before RunFrames, so a callback in the first
    // frame sees 1, while one that answers inside LoadAsset itself sees 0.
    bool Step(const std::function<bool()>& pred) {
        return engine::test::WaitReal([&] {
            if (pred()) return true;
            ++frame;  // the frame about to run
            world.RunFrames(1);
            return pred();
        });
    }
    ResManager& res() { return ResManager::Instance(); }

    engine::test::World world;
    fs::path package;
    fs::path persistent;
    int frame = 0;
};

}  // namespace restest
