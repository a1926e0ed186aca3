/*
 * Checks how reflected native classes behave in scripts: fields, properties, overloads, statics,
 * enums, base classes and the exact error texts. The fixture puts components into a test world and
 * hands them to Lua as the globals g and big, with one owner object as box. A chunk goes through
 * Run, whose print output collects in printed, or through Fails, which gives back the error text.
 * Tests then compare the printed lines and, where a script writes, the native fields as well. The
 * last two tests build a LuaState of their own to control which classes it knows and when.
 */
#include <gmock/gmock.h>

#include "tests/engine/lua/LuaTestTypes.h"

namespace luatest {
namespace {

using ::testing::HasSubstr;

class LuaClassesTest : public LuaTest {
protected:
    // The base fixture is complete before this body runs, so world and lua can be used here. The
    // world's objects hold the components; the pointers kept below own nothing and are good only
    // while those objects live.
    LuaClassesTest() {
        object = &world.Spawn("Box");
        gadget = &object->AddComponent<Gadget>();
        big = &world.Spawn("Big").AddComponent<BigGadget>();
        lua->SetGlobal("box", Value(*object));
        lua->SetGlobal("g", Value(*gadget));
        lua->SetGlobal("big", Value(*big));
    }
    SceneObject* object = nullptr;
    Gadget* gadget = nullptr;
    BigGadget* big = nullptr;
};

// Covers both directions: the native count of 4 is read by the script, and the script's writes are
// then checked on the native object. Reading an unknown name gives nil, whereas ErrorTexts shows
// that writing one is an error.
TEST_F(LuaClassesTest, FieldsAndPropertiesReadAndWrite) {
    gadget->count = 4;
    Run(R"(
        print(g.count, g.doubled, g.label == "", g.mode, g.offset.z)
        g.count = 10
        g.label = "hello"
        g.mode = LuaTest.Gadget.Mode.Auto
        g.offset = Vector3.New(1, 2, 3)
        g.doubled = 30
        print(g.missing, g.gameObject == box, g.gameObject.name)
    )");
    EXPECT_EQ(printed[0], "4\t8\ttrue\t0\t0");
    EXPECT_EQ(printed[1], "nil\ttrue\tBox");
    // The script wrote 10 first, then 30 to doubled, whose setter stores half of it: 30 / 2 = 15.
    EXPECT_EQ(gadget->count, 15);
    EXPECT_EQ(gadget->label, "hello");
    EXPECT_EQ(gadget->mode, Gadget::Mode::Auto);
    EXPECT_EQ(gadget->offset, (Vector3{1, 2, 3}));
}

// A number's value decides, not how it is written: 2.0 is whole and fits the integer Add, giving
// 5, while 2.5 makes Pick take its float overload. A 1.5 passed to Add is refused in ErrorTexts.
TEST_F(LuaClassesTest, OverloadsAreChosenByArgumentTypes) {
    Run(R"(
        print(g:Add(2, 3), g:Add("a", "b"), g:Add(2.0, 3))
        print(g:Pick(2), g:Pick(2.5), g:Pick("x"), g:Pick(box))
    )");
    EXPECT_EQ(printed, (std::vector<std::string>{"5\tab\t5", "int\tfloat\ttext\tobject Box"}));
}

TEST_F(LuaClassesTest, StaticsEnumsNestedTypesAndNamespaces) {
    // A plain table with matching keys is accepted where a Part is expected, so {depth = 5} comes
    // back one deeper as 6. Twice is also reached through BigGadget, and a script may add
    // functions of its own to a class table.
    Run(R"(
        local Gadget = LuaTest.Gadget
        print(Gadget.Twice(21), Gadget.level, LuaTest.BigGadget.Twice(4))
        Gadget.level = 9
        print(Gadget.Mode.Off, Gadget.Mode.On, Gadget.Mode.Auto, Gadget.Mode.IntToEnum(2))
        local part = Gadget.Part.New()
        part.depth = 2
        print(g:Deeper(part).depth, g:Deeper({depth = 5}).depth)
        print(LuaTestFramework.Util.Join("a", "b"))
        function Gadget.ScriptHelper() return "mine" end
        print(Gadget.ScriptHelper())
    )");
    EXPECT_EQ(printed, (std::vector<std::string>{"42\t3\t8", "0\t1\t2\t2", "3\t6", "a/b", "mine"}));
    EXPECT_EQ(Gadget::level, 9);
    // The level is static and outlives the test, so it goes back to the 3 that the first print
    // above relies on.
    Gadget::level = 3;
}

// The two metatables differ, yet Add is the same function value through either handle. A write to
// the inherited count through big lands in the native object.
TEST_F(LuaClassesTest, MethodsAndFieldsAreFoundAlongTheBaseChain) {
    big->count = 2;
    Run(R"(
        print(big:Extra(), big:Add(1, 2), big.count, big.gameObject.name)
        big.count = 5
        print(getmetatable(big) ~= getmetatable(g), big.Add == g.Add)
    )");
    EXPECT_EQ(printed, (std::vector<std::string>{"7\t3\t2\tBig", "true\ttrue"}));
    EXPECT_EQ(big->count, 5);
    // The lookup runs from a class to its bases and not the other way, so on a plain Gadget Extra
    // reads as nil and Lua's own call error appears instead of a binding text.
    EXPECT_EQ(Fails("g:Extra()"), "case.lua:1: attempt to call method 'Extra' (a nil value)");
}

TEST_F(LuaClassesTest, ErrorTexts) {
    auto dead = &world.Spawn("Dead").AddComponent<Gadget>();
    lua->SetGlobal("dead", Value(*dead));
    // Destroyed at once, while the global still holds the handle. The rows using dead show that
    // reads, writes and method calls through it all raise an error, even when the method was
    // fetched from a living object.
    DestroyImmediate(*dead);
    struct Case {
        const char* code;
        const char* error;
    };
    // Each chunk must end in an error for Fails to have a text. Rows that check something
    // permitted therefore finish with error('kept', 0), where level 0 leaves out the position. For
    // example, Remove(2^53) is a valid id that matches no listener and returns false, while 1e300
    // is refused as an argument. The value 2^40 is 1099511627776, too large for an int32 field.
    const Case cases[] = {
        {"g:Add(1)", "case.lua:1: invalid arguments to method: LuaTest.Gadget.Add"},
        {"g:Add(1, 'b')", "case.lua:1: invalid arguments to method: LuaTest.Gadget.Add"},
        {"g:Add(1.5, 2)", "case.lua:1: invalid arguments to method: LuaTest.Gadget.Add"},
        {"g.Add(1, 2)", "case.lua:1: invalid arguments to method: LuaTest.Gadget.Add"},
        {"g:Pick(nil)", "case.lua:1: invalid arguments to method: LuaTest.Gadget.Pick"},
        {"big.Extra(g)", "case.lua:1: invalid arguments to method: LuaTest.BigGadget.Extra"},
        {"LuaTest.Gadget.Twice('x')", "case.lua:1: invalid arguments to method: LuaTest.Gadget.Twice"},
        {"LuaTest.Sticker.New(1, 2)", "case.lua:1: invalid arguments to ctor method: LuaTest.Sticker.New"},
        {"LuaTest.Sticker.New('a', 1e12)", "case.lua:1: invalid arguments to ctor method: LuaTest.Sticker.New"},
        {"LuaTest.Gadget.Mode.IntToEnum(7)", "case.lua:1: invalid arguments to method: LuaTest.Gadget.Mode.IntToEnum"},
        // Numbers no integer holds are refused before any conversion.
        {"LuaTest.Gadget.Mode.IntToEnum(0/0)", "case.lua:1: invalid arguments to method: LuaTest.Gadget.Mode.IntToEnum"},
        {"LuaTest.Gadget.Mode.IntToEnum(1e300)", "case.lua:1: invalid arguments to method: LuaTest.Gadget.Mode.IntToEnum"},
        {"LuaTest.Gadget.Mode.IntToEnum(1.5)", "case.lua:1: invalid arguments to method: LuaTest.Gadget.Mode.IntToEnum"},
        {"g.onHit:Remove(0/0)", "case.lua:1: invalid arguments to method: LuaTest.Gadget.onHit.Remove"},
        {"g.onHit:Remove(-1/0)", "case.lua:1: invalid arguments to method: LuaTest.Gadget.onHit.Remove"},
        {"g.onHit:Remove(-1)", "case.lua:1: invalid arguments to method: LuaTest.Gadget.onHit.Remove"},
        {"g.onHit:Remove(1e300)", "case.lua:1: invalid arguments to method: LuaTest.Gadget.onHit.Remove"},
        {"assert(g.onHit:Remove(2^53) == false) error('kept', 0)", "kept"},
        {"local x = dead.count", "case.lua:1: attempt to index count on a nil value"},
        {"dead.count = 1", "case.lua:1: attempt to index count on a nil value"},
        {"dead:Add(1, 2)", "case.lua:1: attempt to index Add on a nil value"},
        {"local add = g.Add\nadd(dead, 1, 2)", "case.lua:2: attempt to index Add on a nil value"},
        {"g:Fail()", "case.lua:1: LuaTest.Gadget.Fail: threw: no luck"},
        {"g.count = 'x'", "case.lua:1: invalid value for LuaTest.Gadget.count: expected int32, got text"},
        {"g.count = 2^40", "case.lua:1: invalid value for LuaTest.Gadget.count: value 1099511627776 is out of range for int32"},
        {"g.instanceID = 1", "case.lua:1: Object.instanceID is read-only"},
        {"g.onPoke = print", "case.lua:1: LuaTest.Gadget.onPoke is read-only"},
        {"g.onCompute = 1", "case.lua:1: invalid value for LuaTest.Gadget.onCompute: expected a function or nil"},
        {"g.Add = 1", "case.lua:1: cannot assign to the method Add of LuaTest.Gadget"},
        {"g.nothing = 1", "case.lua:1: no field or property nothing of LuaTest.Gadget"},
        {"LuaTest.Gadget.Mode.On = 5", "case.lua:1: LuaTest.Gadget.Mode is read-only"},
        // Its metatable, which holds the values, cannot be taken away or reached.
        {"setmetatable(LuaTest.Gadget.Mode, nil)", "case.lua:1: cannot change a protected metatable"},
        {"setmetatable(LuaTest.Gadget.Mode, {}) LuaTest.Gadget.Mode.On = 5", "case.lua:1: cannot change a protected metatable"},
        {"getmetatable(LuaTest.Gadget.Mode).__index.On = 5", "case.lua:1: attempt to index a boolean value"},
        {"assert(LuaTest.Gadget.Mode.On == 1 and LuaTest.Gadget.Mode.IntToEnum(2) == 2) error('kept', 0)", "kept"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(Fails(c.code), c.error);
    }
    // Nothing was changed by the refused assignments.
    EXPECT_EQ(gadget->count, 0);
}

TEST_F(LuaClassesTest, OneHandlePerObjectAndEquality) {
    // rawequal bypasses any __eq metamethod, so true here means Self returned the very same handle
    // and not merely an equal one.
    Run(R"(
        print(rawequal(g:Self(), g), g:Self() == g, g ~= big, tostring(g))
    )");
    EXPECT_EQ(printed, (std::vector<std::string>{"true\ttrue\ttrue\tLuaTest.Gadget on \"Box\""}));
}

class LateBase : public Asset {
public:
    int depth = 1;
    int Deeper(int by) const { return depth + by; }
    static void Reflect(Reflector<LateBase>& r) {
        r.Field("depth", &LateBase::depth, Access::All).Method("Deeper", &LateBase::Deeper);
    }
};

// Not the first base: the object's address as a LateBase differs from its
// address as a LateDerived, so reaching base members takes the base link.
struct Padding {
    // The virtual destructor and the data keep this base in front. Without virtual functions here,
    // a compiler could place a polymorphic LateBase first, and both addresses would be equal.
    virtual ~Padding() = default;
    double pad[3] = {};
};
class LateDerived : public Padding, public LateBase {
public:
    int Own() const { return 5; }
    // Names the base by its C++ type, which works even while that type is not registered yet.
    static void Reflect(Reflector<LateDerived>& r) { r.Base<LateBase>().Method("Own", &LateDerived::Own); }
};

TEST_F(LuaClassesTest, ABaseRegisteredAfterItsSubclassIsOnTheChainAtItsOwnAddress) {
    // The subclass comes first on purpose: its base link is null until LateBase is registered, and
    // that second registration fills it in. The reference is read again afterwards, so the entry
    // must stay where it is.
    const TypeInfo& derived = TypeRegistry::Register<LateDerived>("LuaTest.LateDerived");
    EXPECT_EQ(derived.Base(), nullptr);
    const TypeInfo& base = TypeRegistry::Register<LateBase>("LuaTest.LateBase");
    EXPECT_EQ(derived.Base(), &base);
    auto object = std::make_shared<LateDerived>();
    object->depth = 4;
    auto fresh = std::make_unique<LuaState>();
    fresh->ExposeAll();
    fresh->SetPrintSink([this](const std::string& line) { printed.push_back(line); });
    fresh->SetGlobal("late", Value(object));
    // Depth goes from 4 to 5, so Deeper(2) gives 5 + 2 = 7. A missing address adjustment would
    // read and write inside Padding instead, and the native check on depth below would fail.
    ASSERT_TRUE(fresh->DoString("late.depth = late.depth + 1 print(late:Own(), late:Deeper(2), late.depth)", "late.lua"))
        << fresh->LastError();
    EXPECT_EQ(printed, (std::vector<std::string>{"5\t7\t5"}));
    EXPECT_EQ(object->depth, 5);
}

TEST_F(LuaClassesTest, AnObjectOfAnUnexposedClassGetsItsClassOnFirstUse) {
    // ExposeAll is left out on purpose. Handing over the gadget is enough to bring in its class,
    // after which the class table is also reachable by name.
    auto fresh = std::make_unique<LuaState>();
    fresh->SetPrintSink([this](const std::string& line) { printed.push_back(line); });
    fresh->SetGlobal("g", Value(*gadget));
    ASSERT_TRUE(fresh->DoString("print(g:Add(1, 2), LuaTest.Gadget.Twice(2))", "fresh.lua")) << fresh->LastError();
    EXPECT_EQ(printed, (std::vector<std::string>{"3\t4"}));
}

}  // namespace
}  // namespace luatest
