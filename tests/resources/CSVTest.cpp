/*
 * Checks CSV::Decode against a table of small texts, each paired with the exact rows expected.
 * Every DecodeCase becomes one run of the CsvGrammar test, which decodes the text and compares the
 * whole nested vector, so a missing row, an extra empty field or a changed byte fails it. The
 * cases share no state and may run in any order.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "resources/CSV.h"

namespace {

using LuaFramework::CSV;
using Rows = std::vector<std::vector<std::string>>;

struct DecodeCase {
    const char* name;
    std::string text;
    Rows rows;
};

class CsvGrammar : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(CsvGrammar, Decodes) {
    const DecodeCase& c = GetParam();
    EXPECT_EQ(CSV::Decode(c.text), c.rows);
}

// The closest pairs show the rules best. A final line break adds no row, but an empty line between
// two breaks is a row with one empty field. A lone pair of quotes gives no row, while the same
// pair before a line break gives one. The name of a case becomes the test's suffix, so it must be
// unique and alphanumeric.
INSTANTIATE_TEST_SUITE_P(
    Cases, CsvGrammar,
    ::testing::Values(
        DecodeCase{"Empty", "", {}},
        DecodeCase{"OneField", "a", {{"a"}}},
        DecodeCase{"CrLfEndsARow", "a,b\r\nc", {{"a", "b"}, {"c"}}},
        DecodeCase{"BareCrEndsARow", "a\rb", {{"a"}, {"b"}}},
        DecodeCase{"BareLineFeedStaysInTheField", "a\nb,c", {{"a\nb", "c"}}},
        DecodeCase{"TrailingComma", "a,", {{"a", ""}}},
        DecodeCase{"TrailingCommaBeforeLineBreak", "a,b,\r\nc", {{"a", "b", ""}, {"c"}}},
        DecodeCase{"OnlyAComma", ",", {{"", ""}}},
        DecodeCase{"FinalLineBreakAddsNoRow", "a\r\n", {{"a"}}},
        DecodeCase{"EmptyLineIsOneEmptyField", "a\r\n\r\nb", {{"a"}, {""}, {"b"}}},
        DecodeCase{"OnlyALineBreak", "\r\n", {{""}}},
        DecodeCase{"DoubledQuoteInsideQuotes", "\"x\"\"y\"", {{"x\"y"}}},
        DecodeCase{"QuotedCommaAndBreaksStay", "\"a,\rb\r\nc\",d", {{"a,\rb\r\nc", "d"}}},
        DecodeCase{"EmptyQuotedField", "\"\",x", {{"", "x"}}},
        DecodeCase{"TextAfterClosingQuoteJoinsTheField", "\"ab\"cd,e", {{"abcd", "e"}}},
        DecodeCase{"QuoteInsideUnquotedFieldIsText", "a\"b\",c", {{"a\"b\"", "c"}}},
        DecodeCase{"UnterminatedQuoteRunsToTheEnd", "\"abc,d\r\ne", {{"abc,d\r\ne"}}},
        DecodeCase{"QuoteAfterTextAfterClosingIsText", "\"a\" \"b\"", {{"a \"b\""}}},
        DecodeCase{"EmptyQuotedLastFieldIsKept", "x,\"\"", {{"x", ""}}},
        DecodeCase{"LoneEmptyQuotedFieldGivesNoRow", "\"\"", {}},
        DecodeCase{"EmptyQuotedFieldBeforeLineBreak", "\"\"\r\n", {{""}}},
        DecodeCase{"SeveralRows", "q,1,2\r\nr,,3\r\n", {{"q", "1", "2"}, {"r", "", "3"}}},
        DecodeCase{"Utf8PassesThrough", "\xE4\xB8\xAD,\xE6\x96\x87", {{"\xE4\xB8\xAD", "\xE6\x96\x87"}}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
