/*
 * Feeds short texts to PluginMessages::Parse and compares the whole resulting map, so a surplus
 * entry fails a case just as a missing one does.
 */
#include "platform/PluginMessages.h"

#include <gtest/gtest.h>

namespace {

struct MessageCase {
    // Becomes the end of the test name, so it has to be unique and made of characters gtest
    // accepts there.
    const char* name;
    std::string_view text;
    PluginMessages::Map expected;
};

class PluginMessagesParse : public ::testing::TestWithParam<MessageCase> {};

TEST_P(PluginMessagesParse, ReadsEntries) { EXPECT_EQ(PluginMessages::Parse(GetParam().text), GetParam().expected); }

// A lone = is skipped because the line is one character long, while =b has two and is kept under
// an empty key.
INSTANTIATE_TEST_SUITE_P(
    Lines, PluginMessagesParse,
    ::testing::Values(
        MessageCase{"Empty", "", {}},
        MessageCase{"OneEntryNoFinalNewline", "a=b", {{"a", "b"}}},
        MessageCase{"SecondEqualsDropsTheRest", "key=value=more\n", {{"key", "value"}}},
        MessageCase{"OneCharacterLineAndNoEqualsSkipped", "=\nx\nnoequals\nk=v\n", {{"k", "v"}}},
        MessageCase{"EmptyValueAndEmptyKeyKept", "a=\n=b\n", {{"a", ""}, {"", "b"}}},
        MessageCase{"NothingTrimmed", " a = b \n", {{" a ", " b "}}},
        // Only a line feed separates lines: a carriage return stays in the value.
        MessageCase{"CarriageReturnIsPartOfTheValue", "a=b\r\nc=d\r\n", {{"a", "b\r"}, {"c", "d\r"}}},
        MessageCase{"LaterLineWins", "a=1\nb=2\na=3\n", {{"a", "3"}, {"b", "2"}}},
        MessageCase{"BlankLinesSkipped", "\n\na=1\n\n", {{"a", "1"}}},
        MessageCase{"Utf8Text", "Ads_loading_problem=广告加载失败\n", {{"Ads_loading_problem", "广告加载失败"}}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
