/*
 * Checks that a task can wait on an asynchronous resource load and then read its result. The
 * Reader component starts a coroutine that awaits a text that exists and then one that does not,
 * recording both outcomes for the test to inspect after two frames.
 */
#include "engine/bundle/ResourceRequest.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "engine/core/Behaviour.h"
#include "tests/support/World.h"

namespace {

namespace fs = std::filesystem;
using namespace engine;

class Reader : public Behaviour {
public:
    // Differs from "(none)", so a task that never resumed can be told from one that got no asset.
    std::string text = "(not yet)";
    bool missingWasNull = false;

protected:
    void Start() override { StartTask(Read()); }

private:
    Task Read() {
        auto request = LoadResourceAsync<TextAsset>("Texts/hello");
        co_await *request;
        text = request->Asset() ? std::string(request->Asset()->Text()) : "(none)";
        auto missing = LoadResourceAsync<TextAsset>("Texts/missing");
        // A missing resource still completes its request, with a null asset; otherwise the task
        // would wait here forever.
        co_await *missing;
        missingWasNull = missing->IsDone() && !missing->Asset();
    }
};

TEST(ResourceRequest, TaskWaitsForTheRequestAndReadsTheAsset) {
    test::World world;
    const fs::path folder = world.DataFolder() / "Resources";
    fs::create_directories(folder / "Texts");
    std::ofstream(folder / "Texts" / "hello.txt") << "hello from resources";
    Resources::SetFolder(folder.string());

    auto& reader = world.Spawn("Reader").AddComponent<Reader>();
    world.RunFrames(2);
    EXPECT_EQ(reader.text, "hello from resources");
    EXPECT_TRUE(reader.missingWasNull);
    Resources::SetFolder("");
}

}  // namespace
