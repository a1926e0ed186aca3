/*
 * Checks how the simulated SDK's two text formats are read: whole scripts through ParseSdkScript,
 * which returns either a script or an error, and callback payloads through ParseSdkPayload, which
 * returns an optional record and fills the caller's error string. Refusals are tables in which a
 * row becomes a test named after it, and messages are compared by their beginning. Separate tests
 * then look inside accepted input, and others feed in very large or deeply nested text. The tests
 * share no state, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <string>

#include "engine/platform/sdk/SdkPayload.h"
#include "engine/platform/sdk/SdkScript.h"

namespace {

using engine::ParseSdkScript;

// One text that must be refused. The line in `expected` follows from the newlines inside `text`,
// so adding or removing a \n in a row means counting again.
struct Refusal {
    const char* name;
    const char* text;
    const char* expected;  // the whole refusal message starts with this
};

// GoogleTest finds this overload by the argument's type and prints the row's name in its output
// instead of the raw bytes of the struct.
void PrintTo(const Refusal& r, std::ostream* os) { *os << r.name; }

class SdkScriptRefusal : public ::testing::TestWithParam<Refusal> {};

TEST_P(SdkScriptRefusal, NamesTheLineAndTheProblem) {
    const auto parsed = ParseSdkScript(GetParam().text);
    // On an accepted text the test ends here, since there is no refusal message to compare.
    ASSERT_FALSE(parsed.script.has_value());
    EXPECT_EQ(parsed.error.rfind(GetParam().expected, 0), 0u) << "got: " << parsed.error;
}

INSTANTIATE_TEST_SUITE_P(
    Scripts, SdkScriptRefusal,
    ::testing::Values(
        Refusal{"Syntax", "{\n  \"calls\": {\n    \"a.b\": tru\n  }\n}", "line 3, column"},
        Refusal{"MissingBrace", "{\n\"calls\": {}\n", "line 2, column 11: syntax error while parsing object - unexpected end of input"},
        Refusal{"Empty", "", "line 1, column 1"},
        Refusal{"NumberTooLarge", "{ \"calls\": {\n\n \"a.b\": 1e999 } }", "line 3: number overflow"},
        Refusal{"NotAnObject", "[1, 2]", "line 1: the script must be a JSON object"},
        Refusal{"UnknownTopKey", "{\n  \"calls\": {},\n  \"callz\": {}\n}", "line 3: unknown key \"callz\""},
        Refusal{"StrictNotBool", "{\n\n \"strict\": \"yes\"}", "line 3: \"strict\" must be true or false"},
        Refusal{"CallsNotObject", "{ \"calls\":\n [] }", "line 2: \"calls\" must be an object"},
        Refusal{"KeyWithoutMethod", "{ \"calls\": {\n  \"isDebug\": true } }", "line 2: \"isDebug\" is not \"Class.method\""},
        Refusal{"KeyEndingInDot", "{ \"calls\": {\n\n  \"a.b.\": true } }", "line 3: \"a.b.\" is not \"Class.method\""},
        Refusal{"EmptySequence", "{ \"calls\": {\n \"a.b\": [] } }", "line 2: \"a.b\" has an empty list of answers"},
        Refusal{"NestedSequence", "{ \"calls\": { \"a.b\": [\n true,\n [1] ] } }", "line 3: a.b: a list of answers"},
        Refusal{"ThrowsNotText", "{ \"calls\": {\n \"a.b\": { \"throws\": 3 } } }",
                "line 2: a.b: \"throws\" must be a non-empty text"},
        Refusal{"AnswerObjectOther", "{ \"calls\": { \"a.b\":\n { \"value\": 3 } } }",
                "line 2: a.b: an answer object must be"},
        Refusal{"AfterNotList", "{ \"after\": {} }", "line 1: \"after\" must be a list"},
        Refusal{"AfterEntryNotObject", "{ \"after\": [\n  {\"send\": {\"to\": \"x\", \"method\": \"m\"}},\n  7 ] }",
                "line 3: after[1] must be an object"},
        Refusal{"AfterNoSend", "{ \"after\": [\n  { \"when\": \"a.b\" } ] }", "line 2: after[0] has no \"send\""},
        Refusal{"AfterUnknownKey", "{ \"after\": [ { \"send\": {\"to\": \"x\", \"method\": \"m\"},\n \"delay\": 3 } ] }",
                "line 2: after[0]: unknown key \"delay\""},
        Refusal{"WhenNotCall", "{ \"after\": [ {\n \"when\": \"vexaIsReady\", \"send\": {\"to\": \"x\", \"method\": \"m\"} } ] }",
                "line 2: after[0].when must be"},
        Refusal{"SendWithoutTo", "{ \"after\": [ { \"send\":\n {\"method\": \"m\"} } ] }",
                "line 2: after[0].send.to must be a non-empty text"},
        Refusal{"SendEmptyMethod", "{ \"after\": [ { \"send\": {\"to\": \"x\",\n \"method\": \"\"} } ] }",
                "line 2: after[0].send.method must be a non-empty text"},
        Refusal{"SendUnknownKey", "{ \"after\": [ { \"send\": {\"to\": \"x\", \"method\": \"m\",\n\n \"args\": 1} } ] }",
                "line 3: after[0].send: unknown key \"args\""},
        Refusal{"NegativeDelay",
                "{ \"after\": [\n { \"send\": {\"to\": \"x\", \"method\": \"m\"},\n   \"delayFrames\": -1 } ] }",
                "line 3: after[0].delayFrames must be a whole number"},
        Refusal{"FractionalDelay",
                "{ \"after\": [ { \"send\": {\"to\": \"x\", \"method\": \"m\"}, \"delayFrames\": 1.5\n } ] }",
                "line 1: after[0].delayFrames must be a whole number"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SdkScript, ReadsAnswersSequencesFailuresAndCallbacks) {
    const auto parsed = ParseSdkScript(R"({
        "strict": true,
        "calls": { "com.x.A.isDebug": false,
                   "com.x.B.showAd": [false, true, { "throws": "boom" }] },
        "after": [ { "when": "com.x.T.vexaIsReady",
                     "send": { "to": "[PluginManager]", "method": "OnNetworkIsReady", "arg": "" },
                     "delayFrames": 3 },
                   { "send": { "to": "Btn", "method": "OnShow", "arg": { "adType": 2724 } } } ] })");
    ASSERT_TRUE(parsed.script) << parsed.error;
    const engine::SdkScript& s = *parsed.script;
    EXPECT_TRUE(s.strict);
    // The sizes are asserted before the elements are read, so a short result ends the test instead
    // of being indexed past its end.
    ASSERT_EQ(s.calls.size(), 2u);
    // A bare answer is stored as a list of one, so single answers and sequences are read the same
    // way.
    EXPECT_EQ(s.calls.at("com.x.A.isDebug").at(0).value, false);
    const auto& sequence = s.calls.at("com.x.B.showAd");
    ASSERT_EQ(sequence.size(), 3u);
    EXPECT_EQ(sequence[1].value, true);
    // An answer object with "throws" ends up in `failure`, at its own place in the sequence.
    EXPECT_EQ(sequence[2].failure, "boom");
    ASSERT_EQ(s.after.size(), 2u);
    EXPECT_EQ(s.after[0].when, "com.x.T.vexaIsReady");
    EXPECT_EQ(s.after[0].to, "[PluginManager]");
    EXPECT_EQ(s.after[0].method, "OnNetworkIsReady");
    EXPECT_EQ(s.after[0].delayFrames, 3);
    // A callback without "when" is kept with an empty text there, not refused.
    EXPECT_EQ(s.after[1].when, "");
    // A JSON argument travels as its JSON text.
    EXPECT_EQ(s.after[1].arg, R"({"adType":2724})");
}

// For accepted rows `errorStart` is not compared, so it is left empty there.
struct PayloadCase {
    const char* name;
    const char* text;
    bool accepted;
    const char* errorStart;
};

void PrintTo(const PayloadCase& p, std::ostream* os) { *os << p.name; }

class SdkPayloadRead : public ::testing::TestWithParam<PayloadCase> {};

TEST_P(SdkPayloadRead, AcceptsObjectsOnly) {
    std::string error;
    // The error string is filled by reference; it is printed below if the outcome differs from the
    // row's.
    const auto record = engine::ParseSdkPayload(GetParam().text, error);
    EXPECT_EQ(record.has_value(), GetParam().accepted) << error;
    if (!GetParam().accepted) {
        EXPECT_EQ(error.rfind(GetParam().errorStart, 0), 0u) << error;
    }
}

// The refused rows form three groups with their own messages: nothing but white space, text that
// is not JSON, and valid JSON whose outermost value is not an object. The number 2724 alone
// belongs to the last group.
INSTANTIATE_TEST_SUITE_P(Payloads, SdkPayloadRead,
                         ::testing::Values(PayloadCase{"Object", R"({"adType": 2724, "adId": "x"})", true, ""},
                                           PayloadCase{"EmptyObject", "{}", true, ""},
                                           PayloadCase{"Empty", "", false, "empty payload"},
                                           PayloadCase{"Blank", " \n\t", false, "empty payload"},
                                           PayloadCase{"Truncated", R"({"adType": 27)", false, "payload is not JSON"},
                                           PayloadCase{"PlainText", "saved failed", false, "payload is not JSON"},
                                           PayloadCase{"Number", "2724", false, "payload is not a JSON object"},
                                           PayloadCase{"Array", "[1]", false, "payload is not a JSON object"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SdkPayload, KeepsTypesAndNesting) {
    std::string error;
    const auto record =
        engine::ParseSdkPayload(R"({"adType": 2724, "ratio": 0.5, "ok": true, "ids": [1, "a"], "more": {"k": "v"}})",
                                error);
    ASSERT_TRUE(record) << error;
    EXPECT_EQ((*record)["adType"], engine::Value(2724));
    EXPECT_EQ((*record)["ratio"], engine::Value(0.5));
    EXPECT_EQ((*record)["ok"], engine::Value(true));
    // The list mixes a number and a text, and the comparison covers their order as well as their
    // types.
    EXPECT_EQ((*record)["ids"], engine::Value(engine::Value::List{engine::Value(1), engine::Value("a")}));
    EXPECT_EQ((*record)["more"].AsRecord()["k"], engine::Value("v"));
}

TEST(SdkPayload, RefusesHostileNesting) {
    // The brackets are balanced, so the text is valid JSON and depth alone is the reason for
    // refusing it. The message has to say so.
    const std::string deep = std::string(5000, '[') + std::string(5000, ']');
    std::string error;
    EXPECT_FALSE(engine::ParseSdkPayload("{\"a\":" + deep + "}", error));
    EXPECT_NE(error.find("nested deeper"), std::string::npos) << error;
}

// No time is measured. With 200,000 values on lines of their own, a reader that counted lines from
// the start for each value would take about 20 billion steps, and that would show as a test that
// hardly ends.
TEST(SdkScript, LargeAndDeepScriptsAreReadOrRefusedPromptly) {
    // Many values, one per line: read in one pass.
    std::string many = "{\"calls\": {\"a.B.c\": [\n";
    // The comma goes before each value but the first, so the list has no trailing comma.
    for (int i = 0; i < 200000; ++i) many += std::string(i ? "," : "") + "true\n";
    many += "]}}";
    const auto read = ParseSdkScript(many);
    ASSERT_TRUE(read.script) << read.error;
    EXPECT_EQ(read.script->calls.at("a.B.c").size(), 200000u);

    // Nesting far deeper than any script needs, as an answer and as a
    // callback's argument.
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    for (const std::string& text : {"{\"calls\": {\"a.B.c\": " + deep + "}}",
                                    R"({"after": [{"send": {"to": "x", "method": "m", "arg": )" + deep + "}}]}"}) {
        const auto parsed = ParseSdkScript(text);
        EXPECT_FALSE(parsed.script);
        EXPECT_NE(parsed.error.find("line 1"), std::string::npos) << parsed.error;
    }
}

}  // namespace
