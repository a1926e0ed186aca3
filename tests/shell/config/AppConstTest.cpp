/*
 * Checks how AppConst turns a JSON configuration text into its settings and what it logs on the
 * way. Each test hands a text to SetConfig, then reads the result through the getters or compares
 * config() with a Config value, while a MemorySink that is alive during the call collects the log
 * lines. The settings are static state shared by the whole process, so the fixture calls Reset
 * before and after each test. The tables of cases also rely on SetConfig replacing the earlier
 * configuration instead of merging into it.
 */
#include "shell/AppConst.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "engine/log/LogSinks.h"
#include "shell/Config.h"

namespace {

using engine::LogKind;
using engine::MemorySink;
using LuaFramework::AppConst;
using LuaFramework::Config;
using Names = std::vector<std::string>;
using Versions = std::vector<std::int32_t>;

class AppConfig : public ::testing::Test {
protected:
    // Resetting on both sides covers state left behind by other suites in the same process and
    // keeps changes made here from reaching them.
    void SetUp() override { AppConst::Reset(); }
    void TearDown() override { AppConst::Reset(); }
};

TEST_F(AppConfig, StartsWithDefaultsAndPrintsThem) {
    EXPECT_FALSE(AppConst::UpdateMode);
    EXPECT_TRUE(AppConst::DebugMode);
    EXPECT_EQ(AppConst::config(), Config{});
    EXPECT_FALSE(AppConst::getAllSubAppName().has_value());
    MemorySink log;
    AppConst::config().Print();
    ASSERT_EQ(log.Size(), 1u);
    EXPECT_EQ(log.Lines()[0].kind, LogKind::Info);
    // Print writes booleans as True and False and puts nothing after the colon of an empty string.
    // The runs of spaces are compared too, so changing the spacing breaks this test.
    EXPECT_EQ(log.Lines()[0].text,
              "wrapVersion:0     resVersion:0   isPrelaunch:False   testLocalUrl:False  iosLocalPro:  androidLocalPro:");
}

TEST_F(AppConfig, SetConfigReadsEveryFieldAndLogsTheConfiguration) {
    MemorySink log;
    // The unknown member somethingNew must be skipped without an error, which the zero error count
    // below confirms.
    AppConst::SetConfig(R"({"wrapVersion": 12, "resVersion": 7, "prelaunch": false, "testLocalUrl": true,
        "iosLocalPro": "paint,zoo", "androidLocalPro": "zoo", "subappName": ["paint", "zoo"],
        "subappVersion": [3, -4], "somethingNew": {"ignored": true}})");
    EXPECT_EQ(AppConst::wrapVersion(), 12);
    EXPECT_EQ(AppConst::resVersion(), 7);
    EXPECT_FALSE(AppConst::isPrelaunch());
    EXPECT_TRUE(AppConst::config().testLocalUrl);
    EXPECT_EQ(AppConst::getIosLocalPro(), "paint,zoo");
    EXPECT_EQ(AppConst::getAndroidLocalPro(), "zoo");
    EXPECT_EQ(AppConst::getAllSubAppName(), (Names{"paint", "zoo"}));
    EXPECT_EQ(AppConst::getAllSubAppVersion(), (Versions{3, -4}));
    // "zoo" is at index 1 of the names, so its version is element 1 of the versions, -4. Negative
    // versions come back as they stand.
    EXPECT_EQ(AppConst::getSubAppVersion("zoo"), -4);
    EXPECT_EQ(log.Count(LogKind::Error), 0u);
    // This compares the whole log, so it also shows that one SetConfig call writes exactly one
    // line.
    EXPECT_EQ(log.Texts(), (std::vector<std::string>{"wrapVersion:12     resVersion:7   isPrelaunch:False   "
                                                     "testLocalUrl:True  iosLocalPro:paint,zoo  androidLocalPro:zoo"}));
}

TEST_F(AppConfig, PrelaunchInTestModeUpdatesFromVersionZero) {
    const char* text = R"({"wrapVersion": 12, "resVersion": 7, "prelaunch": true})";
    struct Case {
        const char* name;
        std::function<bool()> query;
        std::int32_t wrapVersion;
    };
    const Case cases[] = {
        {"test mode", [] { return true; }, 0},
        {"not test mode", [] { return false; }, 12},
        {"no SDK: its off-device answer", nullptr, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The query is installed before the text is read. A null query counts as test mode, so its
        // row expects 0 just like the query that answers true.
        AppConst::SetTestModeQuery(c.query);
        AppConst::SetConfig(text);
        EXPECT_EQ(AppConst::wrapVersion(), c.wrapVersion);
        // Only wrapVersion drops to 0 in test mode; resVersion stays 7 in each row.
        EXPECT_EQ(AppConst::resVersion(), 7);
        EXPECT_TRUE(AppConst::isPrelaunch());
    }
    // Not a prelaunch build: test mode changes nothing.
    AppConst::SetTestModeQuery([] { return true; });
    AppConst::SetConfig(R"({"wrapVersion": 12})");
    EXPECT_EQ(AppConst::wrapVersion(), 12);
}

TEST_F(AppConfig, FailingTestModeQueryIsLogged) {
    // The return type has to be spelled out: a body that only throws would be deduced as void,
    // which does not convert to a function returning bool.
    AppConst::SetTestModeQuery([]() -> bool { throw std::runtime_error("bridge gone"); });
    MemorySink log;
    AppConst::SetConfig(R"({"wrapVersion": 12, "prelaunch": true})");
    // A query that throws counts as "not in test mode", so 12 is kept, and the exception does not
    // reach the caller.
    EXPECT_EQ(AppConst::wrapVersion(), 12);
    EXPECT_TRUE(log.Contains("bridge gone"));
}

TEST_F(AppConfig, SetConfigReplacesTheWholeConfiguration) {
    AppConst::SetConfig(R"({"wrapVersion": 3, "iosLocalPro": "x", "subappName": ["a"], "subappVersion": [1]})");
    // This text names only resVersion, so wrapVersion must fall from 3 back to 0 and both lists
    // must become absent.
    AppConst::SetConfig(R"({"resVersion": 2})");
    EXPECT_EQ(AppConst::wrapVersion(), 0);
    EXPECT_EQ(AppConst::resVersion(), 2);
    EXPECT_EQ(AppConst::getIosLocalPro(), "");
    EXPECT_FALSE(AppConst::getAllSubAppName().has_value());
    EXPECT_EQ(AppConst::getSubAppVersion("a"), -1);
}

TEST_F(AppConfig, SubAppVersionByFirstMatchingName) {
    struct Case {
        const char* json;
        const char* name;
        std::int32_t version;
    };
    // The lookup takes the first index whose name matches exactly, then the version at that index.
    // In the first row "b" is at indexes 1 and 2, and index 1 gives 2. With names a, b, c and the
    // single version 1, "c" has index 2, past the end of the versions, so the answer is -1.
    const Case cases[] = {
        {R"({"subappName": ["a","b","b"], "subappVersion": [1,2,3]})", "b", 2},
        {R"({"subappName": ["a","b","b"], "subappVersion": [1,2,3]})", "c", -1},
        {R"({"subappName": ["a","b","b"], "subappVersion": [1,2,3]})", "B", -1},
        {R"({"subappName": ["a","b","b"], "subappVersion": [1,2,3]})", "", -1},
        {R"({"subappName": ["a","b","c"], "subappVersion": [1]})", "a", 1},
        {R"({"subappName": ["a","b","c"], "subappVersion": [1]})", "c", -1},
        {R"({"subappName": ["a"], "subappVersion": [1, 2, 3]})", "a", 1},
        {R"({"subappName": ["a"]})", "a", -1},
        {R"({"subappVersion": [1]})", "a", -1},
        {R"({})", "a", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.json) + " " + c.name);
        AppConst::SetConfig(c.json);
        EXPECT_EQ(AppConst::getSubAppVersion(c.name), c.version);
    }
}

TEST_F(AppConfig, BrokenTextKeepsTheDefaultsAndSaysWhy) {
    struct Case {
        const char* text;
        const char* problem;
    };
    const Case cases[] = {
        {"", "config.json is not valid JSON"},
        {R"({"wrapVersion": 12,)", "config.json is not valid JSON"},
        {"\xef\xbb\xbf{\"wrapVersion\": 1} trailing", "config.json is not valid JSON"},
        {R"([{"wrapVersion": 12}])", "config.json is not a JSON object (found array)"},
        {R"("wrapVersion")", "config.json is not a JSON object (found string)"},
        {"null", "config.json is not a JSON object (found null)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // A good configuration goes in first, so that comparing with the defaults proves the 5 is
        // dropped and not kept. The sink is created afterwards and does not see this call's line.
        AppConst::SetConfig(R"({"wrapVersion": 5})");
        MemorySink log;
        AppConst::SetConfig(c.text);
        EXPECT_EQ(AppConst::config(), Config{});
        ASSERT_EQ(log.Count(LogKind::Error), 1u);
        // The error must be the first line, ahead of the printed configuration. Only its start is
        // compared, so further detail may follow the message.
        EXPECT_TRUE(log.Lines()[0].text.starts_with(std::string("[AppConst] ") + c.problem)) << log.Lines()[0].text;
        // The defaults are what the launch then goes on with.
        EXPECT_TRUE(log.Contains("wrapVersion:0     resVersion:0"));
    }
}

TEST_F(AppConfig, FieldOfTheWrongTypeKeepsItsDefaultOnly) {
    struct Case {
        const char* member;
        const char* field;
    };
    // The two large wrapVersion numbers lie one step outside the signed 32-bit range. 4294967296
    // is 2 to the power 32 and would turn into 0 if cut to 32 bits. One bad element makes the
    // whole list absent, not just that element.
    const Case cases[] = {
        {R"("wrapVersion": "12")", "wrapVersion"},
        {R"("wrapVersion": 12.5)", "wrapVersion"},
        {R"("wrapVersion": 2147483648)", "wrapVersion"},
        {R"("wrapVersion": -2147483649)", "wrapVersion"},
        {R"("wrapVersion": null)", "wrapVersion"},
        {R"("prelaunch": "true")", "prelaunch"},
        {R"("prelaunch": 1)", "prelaunch"},
        {R"("testLocalUrl": [])", "testLocalUrl"},
        {R"("iosLocalPro": 5)", "iosLocalPro"},
        {R"("androidLocalPro": ["a"])", "androidLocalPro"},
        {R"("subappName": "a,b")", "subappName"},
        {R"("subappName": ["a", 1])", "subappName"},
        {R"("subappVersion": [1, "2"])", "subappVersion"},
        {R"("subappVersion": [1, 4294967296])", "subappVersion"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.member);
        MemorySink log;
        // The other members are read as usual.
        AppConst::SetConfig(std::string(R"({"resVersion": 7, "subappName": ["zoo"], "subappVersion": [9], )") +
                            c.member + "}");
        Config expected;
        expected.resVersion = 7;
        expected.subappName = Names{"zoo"};
        expected.subappVersion = Versions{9};
        // For the list cases the text holds the member twice, first the good one and then the bad
        // one. The last one counts, so the list ends up absent and does not fall back to "zoo".
        if (std::string(c.field) == "subappName") expected.subappName.reset();
        if (std::string(c.field) == "subappVersion") expected.subappVersion.reset();
        EXPECT_EQ(AppConst::config(), expected);
        ASSERT_EQ(log.Count(LogKind::Error), 1u);
        EXPECT_TRUE(log.Lines()[0].text.starts_with(std::string("[AppConst] config.json: \"") + c.field + "\" is not"))
            << log.Lines()[0].text;
    }
    // Integral values at the edges of 32 bits are fine.
    AppConst::SetConfig(R"({"wrapVersion": -2147483648, "resVersion": 2147483647})");
    EXPECT_EQ(AppConst::wrapVersion(), -2147483648);
    EXPECT_EQ(AppConst::resVersion(), 2147483647);
}

TEST_F(AppConfig, HostileTextsAreReadOrRefusedWhole) {
    // The brackets balance, so this is valid JSON, 200000 levels deep. A reader that calls itself
    // once per level could run out of stack on it.
    const std::string deep = std::string(200000, '[') + std::string(200000, ']');
    struct Case {
        std::string text;
        std::int32_t wrapVersion;  // -1: the defaults stay, with one error
    };
    const Case cases[] = {
        {"\xef\xbb\xbf{\"wrapVersion\": 3}", 3},                            // a byte-order mark
        {R"({"wrapVersion": 1, "wrapVersion": 4})", 4},                      // the last of two
        {R"({"skip": )" + deep + R"(, "wrapVersion": 6})", 6},               // deep nesting elsewhere
        {R"({"wrapVersion": )" + deep + "}", -1},                            // deep nesting in a field
        {deep, -1},
        {std::string(200000, '{'), -1},
        {R"({"wrapVersion": 1e400})", -1},
        {R"({"wrapVersion": 123456789012345678901234567890})", -1},
        {R"({"wrapVersion": -0})", 0},
        {"{\"iosLocalPro\": \"\xff\xfe\", \"wrapVersion\": 2}", -1},          // not UTF-8
    };
    for (const Case& c : cases) {
        // Some texts are over 400000 characters long, so the trace shows only the first 60.
        SCOPED_TRACE(c.text.substr(0, 60));
        MemorySink log;
        AppConst::SetConfig(c.text);
        // The row with -0 expects a wrapVersion of 0 without an error, which is why refusal is
        // marked by -1 and not by 0.
        if (c.wrapVersion >= 0) {
            EXPECT_EQ(AppConst::wrapVersion(), c.wrapVersion);
            EXPECT_EQ(log.Count(LogKind::Error), 0u);
        } else {
            EXPECT_EQ(AppConst::wrapVersion(), 0);
            EXPECT_EQ(log.Count(LogKind::Error), 1u);
        }
    }
    // Texts keep NULs and length.
    AppConst::SetConfig(std::string(R"({"iosLocalPro": "a\u0000b", "androidLocalPro": ")") + std::string(1 << 20, 'x') +
                        "\"}");
    // The explicit length 3 is needed because a string built from a plain literal would stop at
    // the NUL and hold only "a".
    EXPECT_EQ(AppConst::getIosLocalPro(), std::string("a\0b", 3));
    EXPECT_EQ(AppConst::getAndroidLocalPro().size(), std::size_t{1} << 20);
}

}  // namespace
