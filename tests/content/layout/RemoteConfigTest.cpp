// Server records from the native SDK's JSON and the package settings.

#include <gtest/gtest.h>

#include "content/RemoteConfig.h"

namespace {

TEST(RemoteConfig, ReadsBothLists) {
    const auto config = RemoteConfig::Parse(R"({"urls":[{"url":"http://a/","slash":"%2F","suffix":"k=v"},
        {"url":"http://b/"}],"test_urls":[{"url":"http://t/","slash":"/","suffix":""}]})");
    ASSERT_TRUE(config);
    // The second record leaves out slash and suffix and reads back with the defaults "/" and an
    // empty suffix, while "%2F" stays encoded exactly as sent.
    EXPECT_EQ(config->urls, (std::vector<ConfigUrls>{{"http://a/", "%2F", "k=v"}, {"http://b/", "/", ""}}));
    EXPECT_EQ(config->test_urls, (std::vector<ConfigUrls>{{"http://t/", "/", ""}}));
    // Addresses are compared, not contents, so Servers has to hand out a reference to the member
    // list itself; true selects test_urls and false selects urls.
    EXPECT_EQ(&config->Servers(true), &config->test_urls);
    EXPECT_EQ(&config->Servers(false), &config->urls);
    // Writing the config out and parsing it again must give an equal config, so ToJson may drop
    // neither list nor any field.
    EXPECT_EQ(RemoteConfig::Parse(config->ToJson()), config);

    const auto onlyTest = RemoteConfig::Parse(R"({"test_urls":[{"url":"http://t/"}]})");
    ASSERT_TRUE(onlyTest);
    EXPECT_TRUE(onlyTest->urls.empty());

    // Lists with no server to try are read as sent: the check then has
    // nothing to probe (records without a url are skipped there).
    for (const char* none : {"{}", R"({"urls":[],"test_urls":[]})"}) {
        const auto empty = RemoteConfig::Parse(none);
        ASSERT_TRUE(empty) << none;
        EXPECT_EQ(*empty, RemoteConfig{}) << none;
    }
    // A missing url and an empty one both read as an empty text, and the records keep their
    // places: three go in, three come out.
    const auto noUrl = RemoteConfig::Parse(R"({"urls":[{"slash":"/"},{"url":""},{"url":"http://b/"}]})");
    ASSERT_TRUE(noUrl);
    EXPECT_EQ(noUrl->urls, (std::vector<ConfigUrls>{{"", "/", ""}, {"", "/", ""}, {"http://b/", "/", ""}}));
}

TEST(RemoteConfig, RefusesWhatItCannotUse) {
    // Each reason is a piece of the expected message, not the whole of it. The third text breaks
    // off before its brackets close, and in the last one a bad record in test_urls refuses the
    // whole config although urls is fine.
    const struct { const char* text; const char* reason; } cases[] = {
        {"", "not a JSON object"},
        {"[1]", "not a JSON object"},
        {R"({"urls":[{"url":"http://a/")", "not a JSON object"},
        {R"({"urls":{"url":"http://a/"}})", "not a list"},
        {R"({"urls":["http://a/"]})", "not an object"},  // bare texts only in the package settings
        {R"({"urls":[{"url":5}]})", "\"url\" is not a text"},
        {R"({"urls":[{"url":"http://a/","slash":null}]})", "\"slash\" is not a text"},
        {R"({"urls":[{"url":"http://a/"}],"test_urls":[{"url":"http://t/","suffix":[]}]})", "\"suffix\" is not a text"},
    };
    for (const auto& c : cases) {
        // A fresh text for each case keeps a message left by an earlier one from satisfying the
        // search below.
        std::string error;
        EXPECT_FALSE(RemoteConfig::Parse(c.text, &error)) << c.text;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.text << " -> " << error;
    }
}

TEST(RemoteConfig, BuiltInListsAreSettings) {
    const char* config = R"({"wrapVersion":3,"contentServers":{
        "china":["http://cn.example/"],
        "elsewhere":["http://backup.example/bucket/",{"url":"http://second.example/","suffix":"a=b"}]}})";
    // The flag picks the list: true reads "china", false reads "elsewhere". An entry may be a bare
    // text, which gets the default slash and suffix, or a full record.
    const RemoteConfig cn = RemoteConfig::BuiltIn(config, true);
    EXPECT_EQ(cn.urls, (std::vector<ConfigUrls>{{"http://cn.example/", "/", ""}}));
    EXPECT_EQ(cn.test_urls, cn.urls);
    const RemoteConfig world = RemoteConfig::BuiltIn(config, false);
    EXPECT_EQ(world.urls,
              (std::vector<ConfigUrls>{{"http://backup.example/bucket/", "/", ""}, {"http://second.example/", "/", "a=b"}}));
    EXPECT_EQ(world.test_urls, world.urls);

    // Settings without a usable list give an empty config instead of an error. The blank server
    // text in the last case is dropped, whereas Parse keeps a record with an empty url.
    for (const char* none : {"", "{}", R"({"contentServers":{}})", R"({"contentServers":5})",
                             R"({"contentServers":{"china":[""]}})"}) {
        EXPECT_EQ(RemoteConfig::BuiltIn(none, true), RemoteConfig{}) << none;
    }
}

}  // namespace

namespace {

// Texts from the native SDK that no parser should choke on: nesting far
// deeper than any list, a NUL inside, a server list of a million records.
TEST(RemoteConfig, HostileTextsFromTheSdk) {
    const std::size_t depth = 200000;
    // The brackets balance, so the text is valid JSON; it is refused because the first element of
    // urls is a list, hence "not an object".
    const std::string deep = R"({"urls":)" + std::string(depth, '[') + std::string(depth, ']') + "}";
    std::string error;
    EXPECT_FALSE(RemoteConfig::Parse(deep, &error));
    EXPECT_NE(error.find("not an object"), std::string::npos) << error;

    // The NUL is appended as a single char because a C string literal converted to std::string
    // would end there.
    const std::string withNul = std::string(R"({"urls":[{"url":"http://a/)") + '\0' + R"("}]})";
    EXPECT_FALSE(RemoteConfig::Parse(withNul, &error));

    std::string many = R"({"urls":[)";
    for (int i = 0; i < 1000000; ++i) many += R"({"url":"http://a/"},)";
    // Every record was added with a comma after it; overwriting the last comma with the closing
    // bracket keeps the list valid.
    many.back() = ']';
    many += "}";
    const auto parsed = RemoteConfig::Parse(many, &error);
    ASSERT_TRUE(parsed) << error;
    EXPECT_EQ(parsed->urls.size(), 1000000u);
}

}  // namespace
