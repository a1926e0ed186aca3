// Plain records cross as tables of their fields that carry their class's
// methods: a method runs on a copy made from the table, and one that may
// change the record writes its fields back. Plain tables are still taken
// where a record is expected.

#include <gmock/gmock.h>

#include <string>

#include "tests/engine/lua/LuaTestTypes.h"

namespace luatest {
namespace {

// A half-open range: `from` belongs to it and `to` does not, so {2, 5} has length 3, contains 4
// and does not contain 5.
struct Span {
    int from = 0;
    int to = 0;
    int Length() const { return to - from; }
    bool Contains(int x) const { return x >= from && x < to; }
    void Shift(int by) {
        from += by;
        to += by;
    }
    // Gives the smallest span covering both, including a gap between them: {0, 1} joined with {4,
    // 6} is {0, 6}.
    Span Joined(const Span& other) const { return {std::min(from, other.from), std::max(to, other.to)}; }
    static void Reflect(Reflector<Span>& r) {
        r.Field("from", &Span::from, Access::All)
            .Field("to", &Span::to, Access::All)
            .Method("Length", &Span::Length)
            .Method("Contains", &Span::Contains)
            .Method("Shift", &Span::Shift)
            .Method("Joined", &Span::Joined)
            .Constructor<>();
    }
};

// Length is hidden, not overridden, so the static type decides which one runs: Describe uses the
// inclusive count, while a call through a Span reference would still get the exclusive one.
struct NamedSpan : Span {
    std::string name;
    std::string Describe() const { return name + ":" + std::to_string(Length()); }
    // Hides the base's: a named span counts its ends.
    int Length() const { return to - from + 1; }
    // Contains and Shift are not registered again, so a script reaches them on a NamedSpan only
    // through the base. Length is registered in both classes, and the derived one has to win.
    static void Reflect(Reflector<NamedSpan>& r) {
        r.Base<Span>()
            .Field("name", &NamedSpan::name, Access::All)
            .Method("Describe", &NamedSpan::Describe)
            .Method("Length", &NamedSpan::Length)
            .Constructor<>();
    }
};

class Ruler : public Asset {
public:
    // The expected numbers in the tests below are derived from these bounds.
    Span marked{2, 5};
    Span Marked() const { return marked; }
    int Measure(const Span& span) const { return span.Length(); }
    static void Reflect(Reflector<Ruler>& r) {
        r.Field("marked", &Ruler::marked, Access::All)
            .Method("Marked", &Ruler::Marked)
            .Method("Measure", &Ruler::Measure)
            .Constructor<>();
    }
};

class LuaRecordsTest : public LuaTest {
protected:
    LuaRecordsTest() {
        TypeRegistry::Register<Span>("LuaTest.Span");
        TypeRegistry::Register<NamedSpan>("LuaTest.NamedSpan");
        TypeRegistry::Register<Ruler>("LuaTest.Ruler");
        lua->ExposeAll();
        ruler = std::make_shared<Ruler>();
        lua->SetGlobal("ruler", Value(ruler));
    }
    // Shared with the Lua global, so a test can read the native fields directly after a script has
    // run.
    std::shared_ptr<Ruler> ruler;
};

TEST_F(LuaRecordsTest, RecordsFromFieldsMethodsAndNewCarryTheirMethods) {
    Run(R"(
        local field, result, made = ruler.marked, ruler:Marked(), LuaTest.Span.New()
        print(field:Length(), field:Contains(4), field:Contains(5), result:Length(), made:Length())
        made.from, made.to = -1, 9
        print(made:Length(), made:Joined(field).from, made:Joined(field):Length(), ruler:Measure(made))
    )");
    // The new span starts at {0, 0}, hence length 0. Once set to {-1, 9} it has length 10, and
    // joining it with {2, 5} changes nothing: min(-1, 2) is -1 and max(9, 5) is 9.
    EXPECT_EQ(printed, (std::vector<std::string>{"3\ttrue\tfalse\t3\t0", "10\t-1\t10\t10"}));
}

TEST_F(LuaRecordsTest, AChangingMethodWritesTheFieldsBackAndOnlyThere) {
    Run(R"(
        span = ruler.marked
        span:Shift(10)
        print(span.from, span.to, span:Length())
    )");
    // Both ends move by 10, from {2, 5} to {12, 15}, so the length stays 3.
    EXPECT_EQ(printed, (std::vector<std::string>{"12\t15\t3"}));
    // The table is a copy: the native field changes when it is assigned back.
    EXPECT_EQ(ruler->marked.from, 2);
    Run("ruler.marked = span");
    EXPECT_EQ(ruler->marked.from, 12);
    EXPECT_EQ(ruler->marked.to, 15);
}

TEST_F(LuaRecordsTest, DerivedRecordsReachBaseMethodsAndHideThemByName) {
    Run(R"(
        local named = LuaTest.NamedSpan.New()
        named.name, named.from, named.to = "week", 1, 7
        print(named:Describe(), named:Length(), named:Contains(6))
        named:Shift(1)
        print(named.name, named.from, named.to)
    )");
    // Describe and Length both give 7 - 1 + 1 = 7, and 6 lies below the excluded end 7. The
    // inherited Shift moves the ends to 2 and 8, and the write-back leaves the derived field
    // `name` intact.
    EXPECT_EQ(printed, (std::vector<std::string>{"week:7\t7\ttrue", "week\t2\t8"}));
}

TEST_F(LuaRecordsTest, PlainTablesStillCrossAndBadSelvesAreRefused) {
    // Fields absent from a table keep their defaults, so {} measures as {0, 0}.
    Run("print(ruler:Measure({from = 1, to = 4}), ruler:Measure({}))");
    EXPECT_EQ(printed, (std::vector<std::string>{"3\t0"}));
    struct Case {
        const char* code;
        const char* error;
    };
    // The first six take the method off a record and call it with a bad self: nil, a number, an
    // array, a field of the wrong type, an unknown field and an object of another class. An
    // unknown key is refused although an empty table is accepted. The rest have a good self and a
    // bad argument; 2^40 does not fit the int that Shift takes.
    const Case cases[] = {
        {"local f = ruler.marked.Length; f(nil)", "case.lua:1: invalid arguments to method: LuaTest.Span.Length"},
        {"local f = ruler.marked.Length; f(5)", "case.lua:1: invalid arguments to method: LuaTest.Span.Length"},
        {"local f = ruler.marked.Length; f({1, 2})", "case.lua:1: invalid arguments to method: LuaTest.Span.Length"},
        {"local f = ruler.marked.Length; f({from = 'a'})", "case.lua:1: invalid arguments to method: LuaTest.Span.Length"},
        {"local f = ruler.marked.Length; f({width = 3})", "case.lua:1: invalid arguments to method: LuaTest.Span.Length"},
        {"local f = ruler.marked.Length; f(ruler)", "case.lua:1: invalid arguments to method: LuaTest.Span.Length"},
        {"ruler.marked:Contains('x')", "case.lua:1: invalid arguments to method: LuaTest.Span.Contains"},
        {"ruler.marked:Shift(2^40)", "case.lua:1: invalid arguments to method: LuaTest.Span.Shift"},
        {"ruler:Measure({1, 2})", "case.lua:1: invalid arguments to method: LuaTest.Ruler.Measure"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        // Compared whole, so the script position and the full method name are both fixed, and
        // nothing may follow them.
        EXPECT_EQ(Fails(c.code), c.error);
    }
}

}  // namespace
}  // namespace luatest
