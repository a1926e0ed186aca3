// Whatever a script hands a native member, the outcome is a Lua error with
// the binding's texts, never a crash: wrong kinds, nil, missing and extra
// arguments, destroyed objects, objects of another class, userdata that are
// not handles (forged ones included), numbers that do not fit sizes and
// indices. Each case runs against a member with one overload (called
// directly) and against the same member with a second overload (chosen by
// argument types), which must agree.

#include <gmock/gmock.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "tests/engine/lua/LuaTestTypes.h"

namespace luatest {
namespace {

class Shelf : public Asset {
public:
    std::vector<int> items;

    void Resize(std::size_t size) {
        if (size > 1000) throw std::length_error("too many items");
        items.resize(size);
    }
    int At(std::size_t index) const { return items.at(index); }
    void Put(int index, int value) {
        if (index < 0 || static_cast<std::size_t>(index) >= items.size()) throw std::out_of_range("no such item");
        items[static_cast<std::size_t>(index)] = value;
    }
    std::int64_t Wide(std::int64_t v) const { return v; }
    int Byte(std::uint8_t b) const { return b; }
    float Scale(float f) const { return f * 2; }
    std::size_t Length(std::string_view text) const { return text.size(); }
    float Sum(Vector3 v) const { return v.x + v.y + v.z; }
    int SizeOf(Sticker& sticker) const { return sticker.size; }
    int SizeOrZero(const Sticker* sticker) const { return sticker ? sticker->size : 0; }
    int Held(std::shared_ptr<Sticker> sticker) const { return sticker ? sticker->size : -1; }
    int ModeOf(Gadget::Mode mode) const { return static_cast<int>(mode); }
    int Apply(const std::function<int(int)>& f, int x) const { return f ? f(x) : -1; }
    bool Flag(bool b) const { return !b; }

    static void Reflect(Reflector<Shelf>& r);
};

// The second overload of every "<name>Or" member: nothing a case passes.
int Other(const Shelf&, Vector4) { return 0; }

template <typename F>
void Both(Reflector<Shelf>& r, const std::string& name, F method) {
    r.Method(name, method).Method(name + "Or", method).Method(name + "Or", &Other);
}

void Shelf::Reflect(Reflector<Shelf>& r) {
    r.Constructor<>();
    Both(r, "Resize", &Shelf::Resize);
    Both(r, "At", &Shelf::At);
    Both(r, "Put", &Shelf::Put);
    Both(r, "Wide", &Shelf::Wide);
    Both(r, "Byte", &Shelf::Byte);
    Both(r, "Scale", &Shelf::Scale);
    Both(r, "Length", &Shelf::Length);
    Both(r, "Sum", &Shelf::Sum);
    Both(r, "SizeOf", &Shelf::SizeOf);
    Both(r, "SizeOrZero", &Shelf::SizeOrZero);
    Both(r, "Held", &Shelf::Held);
    Both(r, "ModeOf", &Shelf::ModeOf);
    Both(r, "Apply", &Shelf::Apply);
    Both(r, "Flag", &Shelf::Flag);
}

class LuaHostileInputTest : public LuaTest {
protected:
    LuaHostileInputTest() {
        TypeRegistry::Register<Shelf>("LuaTest.Shelf");
        lua->ExposeAll();
        gadget = &world.Spawn("Box").AddComponent<Gadget>();
        lua->SetGlobal("g", Value(*gadget));
        auto& dead = world.Spawn("Dead").AddComponent<Gadget>();
        lua->SetGlobal("dead", Value(dead));
        DestroyImmediate(dead);
        Run(R"(
            s = LuaTest.Shelf.New()
            sticker = LuaTest.Sticker.New("moon", 4)
            forged = newproxy(false)
            debug.setmetatable(forged, getmetatable(s))
        )");
    }

    // The printed line of a chunk that ends in print(...), or its error.
    std::string Outcome(const std::string& code) {
        printed.clear();
        if (!lua->DoString(code, "case.lua")) {
            const std::string& error = lua->LastError();
            return error.substr(0, error.find('\n'));
        }
        return printed.empty() ? "(nothing printed)" : printed.back();
    }

    Gadget* gadget = nullptr;
};

std::string Replace(std::string text, std::string_view from, std::string_view to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

TEST_F(LuaHostileInputTest, EveryArgumentFaultIsALuaErrorOnBothCallPaths) {
    struct Case {
        const char* member;
        const char* code;     // `$` is the member's name
        const char* outcome;  // the printed line, or the error ("#" for the member's full name)
    };
    const char* invalid = "case.lua:1: invalid arguments to method: #";
    const Case cases[] = {
        // Calls that fit, so that the refusals below are not refusing everything.
        {"At", "s:Resize(3) s:Put(2, 7) print(s:$(2))", "7"},
        {"Byte", "print(s:$(0), s:$(255))", "0\t255"},
        {"Wide", "print(s:$(2^53), s:$(-2^53))", "9.007199254741e+15\t-9.007199254741e+15"},
        {"Scale", "print(s:$(1.5), s:$(-2^100))", "3\t-2.5353012004565e+30"},
        {"Length", "print(s:$(''), s:$('four'))", "0\t4"},
        {"Sum", "print(s:$(Vector3.New(1, 2, 3)))", "6"},
        {"SizeOf", "print(s:$(sticker))", "4"},
        {"SizeOrZero", "print(s:$(nil), s:$(sticker), s:$(dead))", "0\t4\t0"},
        {"Held", "print(s:$(nil), s:$(sticker))", "-1\t4"},
        {"ModeOf", "print(s:$(LuaTest.Gadget.Mode.Auto), s:$('On'))", "2\t1"},
        {"Apply", "print(s:$(function(x) return x * 3 end, 5), s:$(nil, 5))", "15\t-1"},
        {"Flag", "print(s:$(false))", "true"},
        // Sizes: negative, huge, not whole, not a number at all.
        {"Resize", "s:$(-1)", invalid},
        {"Resize", "s:$(2^64)", invalid},
        {"Resize", "s:$(1e300)", invalid},
        {"Resize", "s:$(0/0)", invalid},
        {"Resize", "s:$(1/0)", invalid},
        {"Resize", "s:$(-1/0)", invalid},
        {"Resize", "s:$(2.5)", invalid},
        {"Resize", "s:$('3')", invalid},
        {"Resize", "s:$({})", invalid},
        {"Resize", "s:$(s)", invalid},
        {"Resize", "s:$(true)", invalid},
        {"Resize", "s:$(2^20)", "case.lua:1: #: threw: too many items"},
        // Indices: past the end, negative, beyond the parameter's range.
        {"At", "s:Resize(3) s:$(3)", "case.lua:1: #: threw: vector::_M_range_check: __n (which is 3) >= this->size() (which is 3)"},
        {"At", "s:$(-1)", invalid},
        {"Put", "s:$(-1, 0)", "case.lua:1: #: threw: no such item"},
        {"Put", "s:$(2^31, 0)", invalid},
        {"Put", "s:$(-2^31 - 1, 0)", invalid},
        {"Put", "s:$(0, 0.5)", invalid},
        {"Wide", "s:$(2^63)", invalid},
        {"Wide", "s:$(-2^64)", invalid},
        {"Byte", "s:$(256)", invalid},
        {"Byte", "s:$(-1)", invalid},
        {"Scale", "s:$(1e39)", invalid},
        {"Scale", "s:$('1')", invalid},
        // Missing, extra and nil arguments.
        {"Resize", "s:$()", invalid},
        {"Resize", "s:$(1, 2)", invalid},
        {"Resize", "s:$(nil)", invalid},
        {"Put", "s:$(nil, 1)", invalid},
        {"Put", "s:$(1)", invalid},
        {"Length", "s:$(nil)", invalid},
        {"Length", "s:$(12)", invalid},
        {"Sum", "s:$({x = 1, y = 2, z = 3})", invalid},
        {"Sum", "s:$(Vector2.New(1, 2))", invalid},
        {"Apply", "s:$(5, 5)", invalid},
        {"Apply", "s:$(print)", invalid},
        // Objects: nil for a reference, destroyed, of another class, not handles.
        {"SizeOf", "s:$(nil)", invalid},
        {"SizeOf", "s:$(dead)", invalid},
        {"SizeOf", "s:$(g)", invalid},
        {"SizeOf", "s:$(require('cjson').null)", invalid},
        {"SizeOf", "s:$(newproxy(false))", invalid},
        {"SizeOf", "s:$(forged)", invalid},
        {"SizeOf", "s:$(coroutine.create(print))", invalid},
        {"SizeOf", "s:$('moon')", invalid},
        {"SizeOrZero", "s:$(g)", invalid},
        {"SizeOrZero", "s:$(forged)", invalid},
        {"Held", "s:$(g)", invalid},
        {"Held", "s:$(forged)", invalid},
        // Enumerations and flags.
        {"ModeOf", "s:$(2^40)", invalid},
        {"ModeOf", "s:$('Sideways')", invalid},
        {"ModeOf", "s:$(1.5)", invalid},
        {"Flag", "s:$(nil)", invalid},
        {"Flag", "s:$(0)", invalid},
        // The object itself: missing, of another class, destroyed, forged.
        {"Resize", "s.$()", invalid},
        {"Resize", "s.$(g, 1)", invalid},
        {"Resize", "s.$(forged, 1)", invalid},
        {"Resize", "s.$(require('cjson').null, 1)", invalid},
        {"Resize", "forged:$(1)", "case.lua:1: attempt to index $ on a nil value"},
    };
    for (const Case& c : cases) {
        for (const std::string suffix : {"", "Or"}) {
            const std::string name = c.member + suffix;
            const std::string code = Replace(c.code, "$", name);
            SCOPED_TRACE(code);
            EXPECT_EQ(Outcome(code), Replace(Replace(c.outcome, "#", "LuaTest.Shelf." + name), "$", name));
        }
    }
}

TEST_F(LuaHostileInputTest, FieldsAndStaticsRefuseWhatDoesNotFit) {
    struct Case {
        const char* code;
        const char* error;
    };
    const Case cases[] = {
        {"g.count = 0/0", "case.lua:1: invalid value for LuaTest.Gadget.count: expected int32, got number"},
        {"g.count = -2^31 - 1", "case.lua:1: invalid value for LuaTest.Gadget.count: value -2147483649 is out of range for int32"},
        {"g.count = nil", "case.lua:1: invalid value for LuaTest.Gadget.count: expected int32, got nil"},
        {"g.label = 5", "case.lua:1: invalid value for LuaTest.Gadget.label: expected text, got integer"},
        {"g.offset = {1, 2, 3}", "case.lua:1: invalid value for LuaTest.Gadget.offset: expected Vector3, got list"},
        {"g.sticker = g", "case.lua:1: invalid value for LuaTest.Gadget.sticker: expected LuaTest.Sticker, got LuaTest.Gadget on \"Box\""},
        {"g.mode = 'Sideways'", "case.lua:1: invalid value for LuaTest.Gadget.mode: \"Sideways\" is not a value of LuaTest.Gadget.Mode"},
        {"LuaTest.Gadget.level = 1e10", "case.lua:1: invalid value for LuaTest.Gadget.level: value 10000000000 is out of range for int32"},
        {"LuaTest.Gadget.Twice(forged)", "case.lua:1: invalid arguments to method: LuaTest.Gadget.Twice"},
        {"LuaTest.Sticker.New('a', -2^40)", "case.lua:1: invalid arguments to ctor method: LuaTest.Sticker.New"},
        {"LuaTest.Sticker.New(forged, 1)", "case.lua:1: invalid arguments to ctor method: LuaTest.Sticker.New"},
        {"local x = forged.count", "case.lua:1: attempt to index count on a nil value"},
        {"forged.count = 1", "case.lua:1: attempt to index count on a nil value"},
        {"print(forged == s, tostring(forged))", "(no error)"},
        {"g.onHit.Add(forged, print)", "case.lua:1: invalid arguments to method: Event.Add"},
        {"g.onHit:Add(7)", "case.lua:1: invalid arguments to method: LuaTest.Gadget.onHit.Add"},
        // Event proxies and member tables are plain Lua tables: what a script
        // puts in them is never taken for a native field.
        {"local p = g.onHit rawset(p, 2, io.stdout) p:Add(print)", "case.lua:1: invalid arguments to method: Event.Add"},
        {"local p = g.onHit rawset(p, 2, io.stdout) p:Remove(1)", "case.lua:1: invalid arguments to method: Event.Remove"},
        {"local p = g.onHit rawset(p, 2, 'onHit') p:Add(print)", "case.lua:1: invalid arguments to method: Event.Add"},
        {"getmetatable(g).__members.boom = io.stdout assert(g.boom == io.stdout) error('kept', 0)", "kept"},
        {"getmetatable(g).__members.boom = io.stdout g.boom = 1", "case.lua:1: no field or property boom of LuaTest.Gadget"},
        // Engine members with indices.
        {"g.transform:GetChild(0)", "case.lua:1: Transform.GetChild: threw: Transform child out of bounds"},
        {"g.transform:GetChild(2^31 - 1)", "case.lua:1: Transform.GetChild: threw: Transform child out of bounds"},
        {"g.transform:SetSiblingIndex(-2^31) g.transform:SetSiblingIndex(2^31 - 1) error('kept', 0)", "kept"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(Fails(c.code), c.error);
    }
    EXPECT_EQ(gadget->count, 0);
    EXPECT_EQ(gadget->label, "");
    EXPECT_EQ(Gadget::level, 3);
}

// Endless recursion through native code (a slot calling the method that
// calls it, a task starting itself) ends in a logged error at a fixed depth,
// not in a C stack overflow; the calls above the refused one return.
TEST_F(LuaHostileInputTest, RecursionThroughNativeCodeStopsAtAFixedDepth) {
    struct Case {
        const char* code;
        int depth;  // the chunk's own call is the first of the nested ones
    };
    const int most = LuaState::kMostNestedCalls;
    const Case cases[] = {
        {"depth = 0 g.onCompute = function(x) depth = depth + 1 return g:Compute(x + 1) end print(g:Compute(1), depth)",
         most - 1},
        {"depth = 0 local function f() depth = depth + 1 Tasks.Start(f) end f() print(0, depth)", most},
        {"depth = 0 local function f(x) depth = depth + 1 return g:Each({x}, f) end print(f(1), depth)", most},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(Outcome(c.code), "0\t" + std::to_string(c.depth));
        EXPECT_EQ(lua->LastError(), "calls from native code into Lua nest too deeply (C stack overflow)");
        EXPECT_EQ(Outcome("print(g:Add(1, 2))"), "3");
    }
}

}  // namespace
}  // namespace luatest
