// A packed content tree served by a real nginx on loopback: the server CI
// runs the content end to end against. Every file of the tree comes back
// whole with its exact length (query texts such as "?ran=" ignored), ranges
// as 206 with the right bytes, and what is not there as 404.

#include <gtest/gtest.h>
#include <httplib.h>

#include <filesystem>
#include <string>

#include "tests/content/nginx/PackedTree.h"
#include "tests/support/TempDir.h"
#include "tests/support/nginx/NginxServer.h"

namespace {

namespace fs = std::filesystem;
using engine::test::NginxServer;
using engine::test::ReadFile;

class NginxContent : public ::testing::Test {
protected:
    void SetUp() override {
        tree = contenttest::PackSampleTree(work.Path() / "pack");
        ASSERT_TRUE(tree.ok) << tree.error;
        nginx = std::make_unique<NginxServer>(tree.server, work.Path() / "nginx");
        std::string error;
        ASSERT_TRUE(nginx->Start(&error)) << "the nginx end-to-end tests need a running nginx: " << error;
    }
    void TearDown() override {
        if (HasFailure() && nginx) std::cout << "nginx error log:\n" << nginx->ErrorLog() << "\n";
        nginx.reset();
    }

    httplib::Client Client() const {
        httplib::Client client("127.0.0.1", nginx->Port());
        client.set_keep_alive(true);
        return client;
    }

    contenttest::BuildFolderTemp work{"nginx-content"};
    contenttest::PackedTree tree;
    std::unique_ptr<NginxServer> nginx;
};

TEST_F(NginxContent, ServesEveryPackedFileWholeWithItsLength) {
    httplib::Client client = Client();
    std::size_t files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(tree.server)) {
        if (!entry.is_regular_file()) continue;
        const std::string relative = entry.path().lexically_relative(tree.server).generic_string();
        // Listed files are asked for with a cache-defeating query.
        const auto response = client.Get("/" + relative + "?ran=0123456789abcdef");
        ASSERT_TRUE(response) << relative << ": " << httplib::to_string(response.error());
        EXPECT_EQ(response->status, 200) << relative;
        EXPECT_EQ(response->get_header_value("Content-Length"), std::to_string(entry.file_size())) << relative;
        EXPECT_TRUE(response->body == ReadFile(entry.path())) << relative << ": body differs";
        ++files;
    }
    // Both platforms and channels of two apps, each with lists, archives,
    // descriptions and files.
    EXPECT_GT(files, 40u);
}

TEST_F(NginxContent, AnswersRangesAndMisses) {
    httplib::Client client = Client();
    const std::string archive = tree.root + "mainapp.zip";
    const std::string whole = ReadFile(tree.server / archive);
    ASSERT_GT(whole.size(), 2000u);

    struct Case {
        std::string range;
        int status;
        std::size_t from, length;
    };
    const Case cases[] = {
        {"bytes=100-1099", 206, 100, 1000},
        {"bytes=" + std::to_string(whole.size() - 10) + "-", 206, whole.size() - 10, 10},
        {"bytes=-25", 206, whole.size() - 25, 25},
        {"bytes=" + std::to_string(whole.size() + 5) + "-", 416, 0, 0},
    };
    for (const Case& c : cases) {
        const auto response = client.Get("/" + archive, {{"Range", c.range}});
        ASSERT_TRUE(response) << c.range;
        EXPECT_EQ(response->status, c.status) << c.range;
        if (c.status != 206) continue;
        EXPECT_EQ(response->get_header_value("Content-Length"), std::to_string(c.length)) << c.range;
        EXPECT_TRUE(response->body == whole.substr(c.from, c.length)) << c.range << ": bytes differ";
    }

    // Nothing outside the tree, nothing that is not a file.
    const std::pair<std::string, int> misses[] = {
        {tree.root + "nothere.txt", 404}, {tree.root + "../../../../../etc/passwd", 400}, {"android/", 404}};
    for (const auto& [path, status] : misses) {
        const auto response = client.Get("/" + path);
        ASSERT_TRUE(response) << path;
        EXPECT_EQ(response->status, status) << path;
    }
}

}  // namespace

namespace {

// Without a usable nginx the end-to-end tests fail and say why; they never
// pass by skipping.
TEST(NginxServer, ExplainsWhyItCannotStart) {
    contenttest::BuildFolderTemp work{"nginx-fail"};
    fs::create_directories(work.Path() / "tree");
    std::string error;
    NginxServer missing(work.Path() / "tree", work.Path() / "a", "/nonexistent/sbin/nginx");
    EXPECT_FALSE(missing.Start(&error));
    EXPECT_NE(error.find("install the Debian package nginx"), std::string::npos) << error;
    EXPECT_FALSE(missing.Running());

    NginxServer nothing(work.Path() / "no-tree", work.Path() / "b");
    EXPECT_FALSE(nothing.Start(&error));
    EXPECT_NE(error.find("nothing to serve"), std::string::npos) << error;
}

}  // namespace
