/*
 * Checks that C++ classes described through a Reflector can be listed, read, written, constructed
 * and called at run time without the caller knowing their types. Sample classes list their members
 * in static Reflect functions, and the fixture registers them under "Test." names before each
 * test. The tests then look up a TypeInfo and go through its fields, methods and constructors in
 * two ways: with Value objects, or with a caller-owned stack that counts typed and untyped
 * traffic. Error texts are compared in full, so rewording a message in the engine breaks these
 * tests.
 */
#include "engine/core/Reflector.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/log/LogSinks.h"
#include "engine/loop/Engine.h"
#include "engine/scene/SceneManager.h"

namespace {

using namespace engine;

enum class Shade : int { Light = 0, Dark = 7 };  // not registered: plain integers

// A plain record, held by value.
struct Point {
    // The zero defaults matter: a record value that leaves out a key gives a Point that keeps
    // them, so {"y": 5} becomes x = 0, y = 5. A key that is not registered, such as "z", is an
    // error instead.
    float x = 0;
    float y = 0;
    Point() = default;
    Point(float x_, float y_) : x(x_), y(y_) {}
    static void Reflect(Reflector<Point>& r) {
        r.Field("x", &Point::x, Access::All).Field("y", &Point::y, Access::All).Constructor<>().Constructor<float, float>();
    }
};

// An asset type, so it is handled through shared_ptr rather than copied like Point. Only the
// two-argument constructor is registered; the default one exists for C++ code and cannot be
// reached through the reflected constructors.
class Sticker : public Asset {
public:
    int size = 0;
    Sticker() = default;
    Sticker(std::string name, int size_) : Asset(std::move(name)), size(size_) {}
    static void Reflect(Reflector<Sticker>& r) {
        r.Field("size", &Sticker::size, Access::All).Constructor<std::string, int>();
    }
};

// The main specimen: its fields cover the value kinds the reflection code tells apart, and its
// methods cover overloads, a reference parameter, a thrown exception and a static call. Members
// have fixed starting values because some tests read them before writing, such as count reading 0.
class Reflected : public Behaviour {
public:
    // The values are implicit, so Off = 0, On = 1 and Auto = 2. Tests depend on these numbers: a
    // field set by the name "Auto" reads back as the integer 2, and inserting a value in the
    // middle would shift them.
    enum class Mode { Off, On, Auto };
    // Registered only through Nested in the outer Reflect, not in SetUp. Its full name,
    // Test.Reflected.Inner, is built from the name the outer class was registered under.
    struct Inner {
        int depth = 0;
        static void Reflect(Reflector<Inner>& r) { r.Field("depth", &Inner::depth, Access::All); }
    };

    bool flag = false;
    std::int32_t count = 0;
    std::int64_t big = 0;
    float speed = 0;
    double precise = 0;
    std::string text;
    // Its enumeration is unregistered, so there are no value names to accept or print. The field
    // is described as "enum (integer)" and is set with a plain number: 7 gives Shade::Dark.
    Shade shade = Shade::Light;
    Mode mode = Mode::Off;
    Vector3 offset;
    Color tint;
    Ref<SceneObject> target;
    Ref<Reflected> peer;
    std::vector<std::int32_t> numbers;
    std::vector<Point> points;
    std::map<std::string, int> scores;
    std::vector<std::uint8_t> blob;
    std::shared_ptr<Sticker> sticker;
    Slot<bool(int)> onCheck;
    Event<std::string, int> onChanged;
    // Not registered itself. It is where SetSecret leaves its argument, which lets a test see that
    // a write to the write-only property "secret" arrived.
    std::string secretSeen;

    // One variable shared by all objects and by all tests in the process. A test that changes it
    // has to put 3 back, or later tests start from a different value.
    static inline int s_instances = 3;

    // The two Add functions form one overload set. Their order of registration in Reflect is
    // visible: overloads[0] is the integer one, and error messages list the signatures in that
    // order.
    int Add(int a, int b) const { return a + b; }
    std::string Add(const std::string& a, const std::string& b) const { return a + b; }
    // Takes its argument by reference, which C++ cannot leave null. A nil argument is therefore
    // refused before the call, although an object field such as target can be empty.
    std::string Where(Transform& transform) const { return transform.GetSceneObject().Name(); }
    // Throws so that a test can check that the exception does not escape from the call but comes
    // back as the error text "Fail: threw: no luck".
    void Fail() { throw std::runtime_error("no luck"); }
    static int Twice(int v) { return 2 * v; }
    void SetSecret(std::string secret) { secretSeen = std::move(secret); }

    // The order of the Field, Property and StaticField calls is part of the test:
    // FieldTableDescribesEachField compares the table by position, so adding or moving one means
    // editing its expected list too. The access given here is a request that can be narrowed for
    // the kind of member. The "doubled" setter uses integer division, so an odd value is rounded:
    // writing 41 stores count = 20 and reads back 40.
    static void Reflect(Reflector<Reflected>& r) {
        r.Base<Behaviour>()
            .Field("flag", &Reflected::flag, Access::All)
            .Field("count", &Reflected::count, Access::All)
            .Field("big", &Reflected::big, Access::Template)
            .Field("speed", &Reflected::speed, Access::Template | Access::ScriptRead)
            .Field("precise", &Reflected::precise, Access::ScriptRead)
            .Field("text", &Reflected::text, Access::Script)
            .Field("shade", &Reflected::shade, Access::All)
            .Field("mode", &Reflected::mode, Access::All)
            .Field("offset", &Reflected::offset, Access::All)
            .Field("tint", &Reflected::tint, Access::All)
            .Field("target", &Reflected::target, Access::All)
            .Field("peer", &Reflected::peer, Access::All)
            .Field("numbers", &Reflected::numbers, Access::All)
            .Field("points", &Reflected::points, Access::All)
            .Field("scores", &Reflected::scores, Access::All)
            .Field("blob", &Reflected::blob, Access::All)
            .Field("sticker", &Reflected::sticker, Access::All)
            .Field("onCheck", &Reflected::onCheck, Access::Script)
            .Field("onChanged", &Reflected::onChanged, Access::All)
            .Property("typeName", &Component::TypeName, Access::All)
            .Property("secret", &Reflected::SetSecret, Access::All)
            // Adapters: functions that take the object first.
            .Property(
                "doubled", [](const Reflected& self) { return self.count * 2; },
                [](Reflected& self, int v) { self.count = v / 2; }, Access::Script)
            .Method("Scaled", [](const Reflected& self, int factor) { return self.count * factor; })
            .Method("Add", Overload<int(int, int) const>(&Reflected::Add))
            .Method("Add", Overload<std::string(const std::string&, const std::string&) const>(&Reflected::Add))
            .Method("Where", &Reflected::Where)
            .Method("Fail", &Reflected::Fail)
            .StaticField("instances", &Reflected::s_instances, Access::Script)
            .StaticMethod("Twice", &Reflected::Twice)
            .Enum<Mode>("Mode", {{"Off", Mode::Off}, {"On", Mode::On}, {"Auto", Mode::Auto}})
            .Nested<Inner>("Inner");
    }
};

class DerivedReflected : public Reflected {
public:
    std::string extra;
    // Names Reflected as its base and adds only its own field. Inherited members are not copied
    // into this table, so Fields() has one entry here and the rest are found by walking up the
    // chain.
    static void Reflect(Reflector<DerivedReflected>& r) {
        r.Base<Reflected>().Field("extra", &DerivedReflected::extra, Access::Template);
    }
};

// Declares nothing itself: its base is the class whose Reflect it inherits.
class MoreDerived : public DerivedReflected {};

// Never registered.
class Unlisted : public DerivedReflected {};

// Shares the base Behaviour with Reflected but does not derive from it, which makes it the
// wrong-type object in the tests. It has no Reflect of its own.
class Unrelated : public Behaviour {};

class ReflectorTest : public ::testing::Test {
protected:
    // Runs before each test, so from the second test in a process on, the same types are
    // registered again under the same names. That works because repeating a registration returns
    // the existing entry and logs no error, as the last test checks. The fixture's engine member
    // is already constructed at this point.
    void SetUp() override {
        TypeRegistry::Register<Point>("Test.Point");
        TypeRegistry::Register<Sticker>("Test.Sticker");
        TypeRegistry::Register<Reflected>("Test.Reflected");
        TypeRegistry::Register<DerivedReflected>("Test.DerivedReflected");
        TypeRegistry::Register<MoreDerived>("Test.MoreDerived");
        TypeRegistry::Register<Unrelated>("Test.Unrelated");
    }
    // Dereferences the lookup without a check, so it may only be called once SetUp has registered
    // Reflected.
    static const TypeInfo& Info() { return *TypeRegistry::Find<Reflected>(); }
    Engine engine{std::make_unique<VirtualClock>()};
};

// A caller with its own stack of typed slots, as a script binding has: it
// counts how arguments are read and results pushed.
class FakeStack final : public CallArgs, public CallResults {
public:
    // Arguments and results live in separate vectors, so one FakeStack can be passed as both the
    // source and the target of a call without a push disturbing a later read.
    std::vector<Value> slots;
    std::vector<Value> results;
    // Mutable because the read functions that count are const. Successful typed reads are counted
    // here and reads of a whole Value in valueReads, so a test can tell which route an argument
    // took.
    mutable int typedReads = 0;
    mutable int valueReads = 0;
    int typedPushes = 0;

    std::size_t Count() const override { return slots.size(); }
    // Reports a kind without touching the counters, and gives Nil for an index past the end. Code
    // that only inspects kinds, for instance to choose an overload, therefore leaves the counts
    // unchanged.
    ValueKind KindAt(std::size_t i) const override { return i < slots.size() ? slots[i].Kind() : ValueKind::Nil; }
    // The comma expression makes the result true once the kind matches, whatever was read.
    // Returning the assignment itself would report a stored false as a failed read. When the kind
    // does not match, out is left untouched; the integer and text reads work the same way.
    bool ReadBool(std::size_t i, bool& out) const override { return Typed(i, ValueKind::Bool) && (out = slots[i].AsBool(), true); }
    bool ReadInteger(std::size_t i, std::int64_t& out) const override {
        return Typed(i, ValueKind::Integer) && (out = slots[i].AsInteger(), true);
    }
    // Tests IsNumeric instead of one exact kind, so it cannot use Typed and has to count for
    // itself. The increment comes after the checks, so a refused read is not counted.
    bool ReadNumber(std::size_t i, double& out) const override {
        return i < slots.size() && slots[i].IsNumeric() && (++typedReads, out = slots[i].AsNumber(), true);
    }
    // Hands out a view that does not own its characters, so the text in the slot has to stay
    // unchanged for as long as the caller uses it.
    bool ReadText(std::size_t i, std::string_view& out) const override {
        return Typed(i, ValueKind::Text) && (out = slots[i].AsText(), true);
    }
    // Nil is accepted along with objects and counted as a successful read. Whether an empty
    // reference is allowed is left to the code that asked for the argument.
    bool ReadObject(std::size_t i, Object*& out) const override {
        if (i >= slots.size() || !(slots[i].IsNil() || slots[i].Is(ValueKind::Object))) return false;
        ++typedReads;
        out = slots[i].AsObject();
        return true;
    }
    // Counts before checking the index, so even a failed attempt shows up. A valueReads of 0
    // therefore proves that the untyped route was not tried at all.
    bool ReadValue(std::size_t i, Value& out) const override {
        ++valueReads;
        if (i >= slots.size()) return false;
        out = slots[i];
        return true;
    }
    // Adds an empty result without raising typedPushes, as PushValue does too. The other push
    // functions go through Push and are counted.
    void PushNil() override { results.emplace_back(); }
    void PushBool(bool v) override { Push(v); }
    void PushInteger(std::int64_t v) override { Push(v); }
    void PushNumber(double v) override { Push(v); }
    void PushText(std::string_view v) override { Push(v); }
    void PushObject(Object* o) override { Push(o); }
    void PushAsset(std::shared_ptr<Asset> a) override { Push(std::move(a)); }
    void PushValue(const Value& v) override { results.push_back(v); }

private:
    // Shared check for the reads that need one exact kind. It counts only after both the index and
    // the kind have passed, so typedReads means successful reads and not attempts.
    bool Typed(std::size_t i, ValueKind kind) const {
        if (i >= slots.size() || slots[i].Kind() != kind) return false;
        ++typedReads;
        return true;
    }
    void Push(Value v) {
        ++typedPushes;
        results.push_back(std::move(v));
    }
};

// Compares the recorded table entry by entry with a hand-written one: order, kind, printed type
// and the access left after narrowing. Fields inherited from Behaviour, such as "enabled", do not
// belong in the list because they stay in the table of the class that declares them.
TEST_F(ReflectorTest, FieldTableDescribesEachField) {
    const TypeInfo* info = TypeRegistry::Find("Test.Reflected");
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info, TypeRegistry::Find<Reflected>());
    EXPECT_EQ(info->Name(), "Test.Reflected");
    EXPECT_TRUE(info->IsBehaviour());
    EXPECT_EQ(info->Category(), TypeCategory::Component);

    struct Expected {
        const char* name;
        TypeKind kind;
        std::string described;
        Access access;
    };
    const std::vector<Expected> expected{
        {"flag", TypeKind::Bool, "bool", Access::All},
        {"count", TypeKind::Int32, "int32", Access::All},
        {"big", TypeKind::Int64, "int64", Access::Template},
        {"speed", TypeKind::Float, "float", Access::Template | Access::ScriptRead},
        {"precise", TypeKind::Double, "double", Access::ScriptRead},
        {"text", TypeKind::Text, "text", Access::Script},
        {"shade", TypeKind::Enum, "enum (integer)", Access::All},
        {"mode", TypeKind::Enum, "Test.Reflected.Mode", Access::All},
        {"offset", TypeKind::Vector3, "Vector3", Access::All},
        {"tint", TypeKind::Color, "Color", Access::All},
        {"target", TypeKind::Object, "Ref<SceneObject>", Access::All},
        {"peer", TypeKind::Object, "Ref<Test.Reflected>", Access::All},
        {"numbers", TypeKind::List, "list<int32>", Access::All},
        {"points", TypeKind::List, "list<Test.Point>", Access::All},
        {"scores", TypeKind::Map, "map<text, int32>", Access::All},
        {"blob", TypeKind::Bytes, "bytes", Access::All},
        {"sticker", TypeKind::Asset, "Test.Sticker", Access::All},
        {"onCheck", TypeKind::Slot, "Slot<bool(int32)>", Access::Script},
        // Templates cannot fill a signal.
        {"onChanged", TypeKind::Event, "Event<text, int32>", Access::Script},
        // Read-only: only the read access survives; write-only: no read.
        {"typeName", TypeKind::Text, "text", Access::ScriptRead},
        {"secret", TypeKind::Text, "text", Access::Template | Access::ScriptWrite},
        {"doubled", TypeKind::Int32, "int32", Access::Script},
        {"instances", TypeKind::Int32, "int32", Access::Script},
    };
    // An ASSERT rather than an EXPECT because the loop below indexes Fields() by the expected
    // size; with a shorter table it would read past the end.
    ASSERT_EQ(info->Fields().size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const FieldInfo& field = info->Fields()[i];
        SCOPED_TRACE(field.name);
        EXPECT_EQ(field.name, expected[i].name);
        EXPECT_EQ(field.type.kind, expected[i].kind);
        EXPECT_EQ(field.type.Describe(), expected[i].described);
        EXPECT_EQ(field.access, expected[i].access);
        EXPECT_EQ(field.owner, info);
    }
    EXPECT_FALSE(info->FindField("typeName")->CanWrite());
    EXPECT_FALSE(info->FindField("secret")->CanRead());
    EXPECT_TRUE(info->FindField("instances")->isStatic);
    EXPECT_TRUE(info->FindField("typeName")->isProperty);
    EXPECT_EQ(info->FindField("missing"), nullptr);
}

// Writes each settable field through Value, checks the C++ member directly, reads values back, and
// then checks that bad input changes nothing. The order matters: the refusal part relies on the
// values stored earlier, and the destroyed object comes last because target points to it.
TEST_F(ReflectorTest, GetAndSetThroughValues) {
    const TypeInfo& info = Info();
    SceneObject& object = CreateSceneObject("Holder");
    SceneObject& other = CreateSceneObject("Other");
    Component& component = info.AddTo(object);
    auto& reflected = dynamic_cast<Reflected&>(component);
    auto& unrelated = other.AddComponent<Unrelated>();
    auto& otherReflected = other.AddComponent<Reflected>();

    // Folds success and failure into one string, so a failing check prints the engine's message.
    // It dereferences FindField, so the name has to be registered.
    auto set = [&](const char* name, Value value) {
        std::string error;
        const bool ok = info.SetField(component, *info.FindField(name), value, error);
        return ok ? std::string("ok") : error;
    };
    auto get = [&](const char* name) { return info.GetField(component, *info.FindField(name)); };
    EXPECT_EQ(set("flag", true), "ok");
    EXPECT_EQ(set("count", std::int64_t{-12}), "ok");
    // 2^40 does not fit in 32 bits, so this would fail if the field were handled as an int32. The
    // same number is refused for count further down.
    EXPECT_EQ(set("big", std::int64_t{1} << 40), "ok");
    EXPECT_EQ(set("speed", 2.5), "ok");
    EXPECT_EQ(set("precise", 3), "ok");  // integers widen to numbers
    EXPECT_EQ(set("text", "hi"), "ok");
    EXPECT_EQ(set("shade", 7), "ok");
    EXPECT_EQ(set("mode", "Auto"), "ok");  // a registered enumeration takes value names
    EXPECT_EQ(set("offset", Vector3(1, 2, 3)), "ok");
    EXPECT_EQ(set("tint", Color(1, 0, 0, 0.5f)), "ok");
    EXPECT_EQ(set("target", other), "ok");
    EXPECT_EQ(set("peer", otherReflected), "ok");
    // The 2.0 is accepted for an int32 item because it is a whole number. A real fraction is
    // refused, as the 1.5 given to count shows below.
    EXPECT_EQ(set("numbers", Value::List{1, 2.0, 3}), "ok");
    EXPECT_EQ(set("points", Value::List{Value::Record{{"x", 1}, {"y", 2}}, Value::Record{{"y", 5}}}), "ok");
    EXPECT_EQ(set("scores", Value::Record{{"anna", 3}, {"ben", 4}}), "ok");
    EXPECT_EQ(set("blob", Value::Bytes{0, 255, 7}), "ok");
    EXPECT_EQ(set("secret", "psst"), "ok");
    EXPECT_EQ(set("instances", 9), "ok");

    EXPECT_TRUE(reflected.flag);
    EXPECT_EQ(reflected.count, -12);
    EXPECT_EQ(reflected.big, std::int64_t{1} << 40);
    EXPECT_FLOAT_EQ(reflected.speed, 2.5f);
    EXPECT_DOUBLE_EQ(reflected.precise, 3.0);
    EXPECT_EQ(reflected.text, "hi");
    EXPECT_EQ(reflected.shade, Shade::Dark);
    EXPECT_EQ(reflected.mode, Reflected::Mode::Auto);
    EXPECT_FLOAT_EQ(reflected.offset.z, 3.0f);
    EXPECT_FLOAT_EQ(reflected.tint.a, 0.5f);
    EXPECT_EQ(reflected.target.Get(), &other);
    EXPECT_EQ(reflected.peer.Get(), &otherReflected);
    EXPECT_EQ(reflected.numbers, (std::vector<std::int32_t>{1, 2, 3}));
    ASSERT_EQ(reflected.points.size(), 2u);
    EXPECT_FLOAT_EQ(reflected.points[0].y, 2.0f);
    EXPECT_FLOAT_EQ(reflected.points[1].x, 0.0f);  // a missing key keeps the default
    EXPECT_EQ(reflected.scores, (std::map<std::string, int>{{"anna", 3}, {"ben", 4}}));
    EXPECT_EQ(reflected.blob, (std::vector<std::uint8_t>{0, 255, 7}));
    EXPECT_EQ(reflected.secretSeen, "psst");
    EXPECT_EQ(Reflected::s_instances, 9);
    // Undoes the write made through "instances", since the variable is static and outlives this
    // test's objects.
    Reflected::s_instances = 3;

    // Reading back gives the same values.
    EXPECT_EQ(get("count"), Value(-12));
    EXPECT_EQ(get("text"), Value("hi"));
    // Set by name but read as a number: the name "Auto" is accepted on input, and the value
    // returned is the integer 2.
    EXPECT_EQ(get("mode"), Value(2));
    EXPECT_EQ(get("target").AsObject(), &other);
    EXPECT_EQ(get("numbers").AsList().size(), 3u);
    EXPECT_EQ(get("points").AsList()[0], Value(Value::Record{{"x", 1.0}, {"y", 2.0}}));
    EXPECT_EQ(get("scores").AsRecord()["ben"], Value(4));
    EXPECT_EQ(get("blob").AsBytes().size(), 3u);
    EXPECT_EQ(get("typeName").AsText(), component.TypeName());
    EXPECT_TRUE(get("secret").IsNil());  // write-only

    // Values that do not fit are refused and leave the field alone.
    const std::vector<std::pair<std::pair<const char*, Value>, std::string>> refused{
        {{"count", std::int64_t{1} << 40}, "value 1099511627776 is out of range for int32"},
        {{"count", 1.5}, "expected int32, got number"},
        {{"flag", 1}, "expected bool, got integer"},
        {{"text", 3.0}, "expected text, got number"},
        {{"speed", 1e39}, "value 1e+39 is out of range for float"},
        {{"mode", "Sideways"}, "\"Sideways\" is not a value of Test.Reflected.Mode"},
        {{"target", unrelated}, "expected Ref<SceneObject>, got Test.Unrelated on \"Other\""},
        {{"peer", unrelated}, "expected Ref<Test.Reflected>, got Test.Unrelated on \"Other\""},
        {{"numbers", Value::List{1, "x"}}, "item 1: expected int32, got text"},
        {{"points", Value::List{Value::Record{{"z", 1}}}}, "item 0: unknown field \"z\" in Test.Point"},
        {{"scores", Value::Record{{"anna", "x"}}}, "key \"anna\": expected int32, got text"},
        {{"blob", Value::List{1, 256}}, "item 1: expected a byte (0 to 255), got 256"},
        {{"typeName", "Renamed"}, "read-only"},
        {{"onChanged", Value()}, "Event<text, int32> fields take listeners, not values"},
    };
    // Covers range, kind, name, class and access errors. 1e39 is a valid double but lies above the
    // largest float, about 3.4e38. Errors inside containers gain a prefix saying where they
    // occurred, counted from 0: in {1, "x"} the text is item 1.
    for (const auto& [input, message] : refused) {
        SCOPED_TRACE(input.first);
        EXPECT_EQ(set(input.first, input.second), message);
    }
    // These still hold the values from the first half. The count of 3 numbers is the telling one:
    // the refused list {1, "x"} had a good first item, so a conversion that wrote straight into
    // the field would have left it partly changed.
    EXPECT_EQ(reflected.count, -12);
    EXPECT_EQ(reflected.target.Get(), &other);
    EXPECT_EQ(reflected.numbers.size(), 3u);
    EXPECT_FLOAT_EQ(reflected.speed, 2.5f);

    // A reference reads empty once its object is gone.
    DestroyImmediate(other);
    EXPECT_EQ(get("target").AsObject(), nullptr);
}

// Follows the links between registered classes: which base each one gets, where a member is found,
// and how an object is matched to a type. MoreDerived adds no members, so whatever is found
// through it comes from further up.
TEST_F(ReflectorTest, BaseChainAndSubtypes) {
    const TypeInfo& reflected = Info();
    const TypeInfo& derived = *TypeRegistry::Find("Test.DerivedReflected");
    const TypeInfo& more = *TypeRegistry::Find("Test.MoreDerived");
    const TypeInfo& unrelated = *TypeRegistry::Find("Test.Unrelated");

    std::vector<std::string> chain;
    // Base() returns null at the end of the chain, which stops the loop. The chain continues past
    // the test classes into the engine's own registered types.
    for (const TypeInfo* t = &more; t; t = t->Base()) chain.push_back(t->Name());
    EXPECT_EQ(chain, (std::vector<std::string>{"Test.MoreDerived", "Test.DerivedReflected", "Test.Reflected",
                                               "Behaviour", "Component", "Object"}));
    // Members stay with the class that declares them and are found through the chain.
    ASSERT_EQ(derived.Fields().size(), 1u);
    EXPECT_EQ(more.FindField("count")->owner, &reflected);
    EXPECT_EQ(more.FindField("enabled")->owner, TypeRegistry::Find<Behaviour>());
    EXPECT_EQ(more.FindMethod("Add")->owner, &reflected);

    EXPECT_TRUE(more.IsA(reflected));
    EXPECT_TRUE(more.IsA(*TypeRegistry::Find<Component>()));
    EXPECT_FALSE(reflected.IsA(derived));
    EXPECT_FALSE(unrelated.IsA(reflected));
    EXPECT_EQ(unrelated.Base(), TypeRegistry::Find<Behaviour>());  // no Reflect: the nearest engine class

    // Fields of every level are set on a derived object through its chain.
    SceneObject& object = CreateSceneObject("Derived");
    Component& component = more.AddTo(object);
    std::string error;
    ASSERT_TRUE(more.SetField(component, *more.FindField("count"), 9, error)) << error;
    ASSERT_TRUE(more.SetField(component, *more.FindField("extra"), "e", error)) << error;
    ASSERT_TRUE(more.SetField(component, *more.FindField("enabled"), false, error)) << error;
    auto& typed = dynamic_cast<MoreDerived&>(component);
    EXPECT_EQ(typed.count, 9);
    EXPECT_EQ(typed.extra, "e");
    EXPECT_FALSE(typed.Enabled());
    // The static pointer walk agrees with the dynamic cast.
    EXPECT_EQ(more.ToBase(more.Cast(component), reflected), reflected.Cast(component));
    EXPECT_EQ(more.ToBase(more.Cast(component), unrelated), nullptr);

    // An object of a class nobody registered is known by its nearest registered class.
    SceneObject& holder = CreateSceneObject("Unlisted");
    auto& unlisted = holder.AddComponent<Unlisted>();
    // Unlisted derives from DerivedReflected, so that is its nearest registered class, even though
    // MoreDerived is registered as well and has the same parent.
    EXPECT_EQ(TypeRegistry::Of(unlisted), &derived);
    EXPECT_EQ(TypeRegistry::Of(typed), &more);
    EXPECT_EQ(TypeRegistry::Of(holder), TypeRegistry::Find<SceneObject>());

    // An object of another class is refused.
    SceneObject& stranger = CreateSceneObject("Stranger");
    Component& other = stranger.AddComponent<Unrelated>();
    // The field belongs to Reflected but the object does not, so the object is checked before
    // anything is written. Without that check the write would land in memory of another class.
    EXPECT_FALSE(reflected.SetField(other, *reflected.FindField("count"), 1, error));
    EXPECT_EQ(error, "Test.Unrelated on \"Stranger\" is not a Test.Reflected");
}

// What a script binding does at start-up and per call: walk the chain to
// build its tables, then call members through their compiled thunks.
TEST_F(ReflectorTest, EnumeratesAndCallsAsABindingWould) {
    const TypeInfo& info = Info();

    // Overload sets, statics, enumerations and nested types.
    const MethodInfo* add = info.FindMethod("Add");
    ASSERT_NE(add, nullptr);
    ASSERT_EQ(add->overloads.size(), 2u);
    EXPECT_EQ(add->overloads[0].Signature(), "(int32, int32) -> int32");
    EXPECT_EQ(add->overloads[1].Signature(), "(text, text) -> text");
    EXPECT_TRUE(add->overloads[0].isConst);
    EXPECT_FALSE(add->isStatic);
    EXPECT_EQ(info.FindMethod("Where")->overloads[0].Signature(), "(Ref<Transform>) -> text");
    ASSERT_NE(info.FindMethod("Twice"), nullptr);
    EXPECT_TRUE(info.FindMethod("Twice")->isStatic);

    ASSERT_EQ(info.NestedTypes().size(), 2u);
    const TypeInfo* mode = TypeRegistry::Find("Test.Reflected.Mode");
    const TypeInfo* inner = TypeRegistry::Find("Test.Reflected.Inner");
    ASSERT_TRUE(mode && inner);
    EXPECT_EQ(info.NestedTypes()[0], mode);
    EXPECT_EQ(mode->DeclaringType(), &info);
    EXPECT_TRUE(mode->IsEnum());
    std::vector<std::string> names;
    // Joins name and number, so one comparison covers the order, the names and the values.
    for (const EnumValue& value : mode->EnumValues()) names.push_back(value.name + "=" + std::to_string(value.value));
    EXPECT_EQ(names, (std::vector<std::string>{"Off=0", "On=1", "Auto=2"}));
    EXPECT_EQ(mode->FindEnumValue(2)->name, "Auto");
    EXPECT_TRUE(inner->IsRecord());
    EXPECT_EQ(inner->FindField("depth")->type.kind, TypeKind::Int32);

    // Calls over the caller's own stack: scalar arguments and results go
    // through the typed reads and pushes, never through a value.
    SceneObject& object = CreateSceneObject("Caller");
    auto& component = object.AddComponent<Reflected>();
    // Invoke and the accessors take an untyped pointer and cannot check it, so it has to come from
    // Cast on the same TypeInfo and stay within the object's lifetime.
    void* self = info.Cast(component);
    ASSERT_NE(self, nullptr);
    std::string error;

    FakeStack stack;
    stack.slots = {Value(2), Value(3)};
    ASSERT_TRUE(add->Invoke(self, stack, stack, error)) << error;
    EXPECT_EQ(stack.results, (std::vector<Value>{Value(5)}));
    // Two arguments give exactly two typed reads. Picking the integer overload must therefore not
    // read arguments ahead of time, or the count would be higher.
    EXPECT_EQ(stack.typedReads, 2);
    EXPECT_EQ(stack.valueReads, 0);
    EXPECT_EQ(stack.typedPushes, 1);

    FakeStack texts;
    texts.slots = {Value("ab"), Value("cd")};
    ASSERT_TRUE(add->Invoke(self, texts, texts, error)) << error;
    EXPECT_EQ(texts.results, (std::vector<Value>{Value("abcd")}));
    EXPECT_EQ(texts.valueReads, 0);

    FakeStack where;
    where.slots = {Value(object.GetTransform())};
    ASSERT_TRUE(info.FindMethod("Where")->Invoke(self, where, where, error)) << error;
    EXPECT_EQ(where.results, (std::vector<Value>{Value("Caller")}));

    FakeStack twice;
    twice.slots = {Value(21)};
    // A static method has no object, so null is passed in place of self.
    ASSERT_TRUE(info.FindMethod("Twice")->Invoke(nullptr, twice, twice, error)) << error;
    EXPECT_EQ(twice.results, (std::vector<Value>{Value(42)}));

    // Fields through their accessors, as a binding's __index / __newindex.
    FakeStack field;
    // Get runs before Set, so the pushed result is the starting count of 0 while the member ends
    // up as 17. The 0 passed to Set is the index of the stack slot that holds the new value.
    info.FindField("count")->accessor->Get(self, field);
    field.slots = {Value(17)};
    ASSERT_TRUE(info.FindField("count")->accessor->Set(self, field, 0, error)) << error;
    EXPECT_EQ(component.count, 17);
    EXPECT_EQ(field.results, (std::vector<Value>{Value(0)}));
    EXPECT_EQ(field.valueReads, 0);

    // Adapters are called with the object first, like members.
    FakeStack adapted;
    adapted.slots = {Value(3)};
    ASSERT_TRUE(info.FindMethod("Scaled")->Invoke(self, adapted, adapted, error)) << error;
    EXPECT_EQ(adapted.results, (std::vector<Value>{Value(51)}));
    EXPECT_EQ(info.FindMethod("Scaled")->overloads[0].Signature(), "(int32) -> int32");
    // Writes through the adapter: 40 is halved to count = 20, and reading doubles it to 40 again.
    // The result of 51 above came from the count of 17 set earlier, times 3.
    ASSERT_TRUE(info.FindField("doubled")->Set(self, Value(40), error)) << error;
    EXPECT_EQ(component.count, 20);
    EXPECT_EQ(info.FindField("doubled")->Get(self), Value(40));
}

// Runs calls through Value arguments and checks the result or the exact error. The messages come
// in two forms: a fraction or a nil is reported against one argument, while a wrong number of
// arguments, mixed kinds or an object of another class lists the accepted signatures.
TEST_F(ReflectorTest, OverloadChoiceAndRefusedCalls) {
    const TypeInfo& info = Info();
    SceneObject& object = CreateSceneObject("Caller");
    auto& component = object.AddComponent<Reflected>();
    void* self = info.Cast(component);
    const MethodInfo& add = *info.FindMethod("Add");

    struct Case {
        const char* name;
        const MethodInfo* method;
        std::vector<Value> args;
        std::string result;  // "= value" or the error
    };
    const std::vector<Case> cases{
        {"whole number for int", &add, {Value(2.0), Value(3)}, "= 5"},
        {"text overload", &add, {Value("a"), Value("b")}, "= ab"},
        {"fraction for int", &add, {Value(2.5), Value(1)}, "Add: argument 1: expected int32, got number"},
        {"wrong arity", &add, {Value(1)}, "Add takes (int32, int32) or (text, text), not (integer)"},
        {"mixed kinds", &add, {Value(1), Value("b")}, "Add takes (int32, int32) or (text, text), not (integer, text)"},
        {"nil for a reference", info.FindMethod("Where"), {Value()}, "Where: argument 1: expected Ref<Transform>, got nil"},
        {"object of another class", info.FindMethod("Where"), {Value(object)},
         "Where takes (Ref<Transform>), not (object)"},
        {"exception", info.FindMethod("Fail"), {}, "Fail: threw: no luck"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Value result;
        std::string error;
        const bool ok = c.method->Call(self, c.args, result, error);
        // The "= " prefix keeps a returned text from being mistaken for an error message, so one
        // expected string can stand for either outcome.
        EXPECT_EQ(ok ? "= " + result.ToString() : error, c.result);
    }
}

TEST_F(ReflectorTest, ConstructorsMakeSharedAssetsAndRecords) {
    std::string error;
    Value made;
    const MethodInfo* stickers = TypeRegistry::Find<Sticker>()->Constructors();
    ASSERT_NE(stickers, nullptr);
    // Constructors are kept as an overload set like any method and are called with a null object,
    // since there is none yet.
    ASSERT_TRUE(stickers->Call(nullptr, std::vector<Value>{Value("star"), Value(4)}, made, error)) << error;
    auto* sticker = made.AsObject<Sticker>();
    ASSERT_NE(sticker, nullptr);
    EXPECT_EQ(sticker->Name(), "star");
    EXPECT_EQ(sticker->size, 4);
    // The value is the asset's only holder and keeps it alive.
    const std::weak_ptr<Asset> watch = sticker->Shared();
    // The temporary shared_ptr returned by Shared() is gone by now, so the count of 1 is the
    // holder inside made. Clearing made destroys the asset, and the raw sticker pointer must not
    // be used after that.
    EXPECT_EQ(watch.use_count(), 1);
    made = Value();
    EXPECT_TRUE(watch.expired());

    const MethodInfo* points = TypeRegistry::Find<Point>()->Constructors();
    // Both constructors of Point are in one set. A Point comes back as a record of its fields and
    // not as an object, so (1.5, 2) gives x = 1.5, y = 2.0, and no arguments give the zero
    // defaults.
    ASSERT_EQ(points->overloads.size(), 2u);
    ASSERT_TRUE(points->Call(nullptr, std::vector<Value>{Value(1.5), Value(2)}, made, error)) << error;
    EXPECT_EQ(made, Value(Value::Record{{"x", 1.5}, {"y", 2.0}}));
    ASSERT_TRUE(points->Call(nullptr, {}, made, error)) << error;
    EXPECT_EQ(made, Value(Value::Record{{"x", 0.0}, {"y", 0.0}}));

    // An asset field holds its asset strongly; a value naming one too.
    SceneObject& object = CreateSceneObject("Holder");
    auto& component = object.AddComponent<Reflected>();
    auto held = std::make_shared<Sticker>("moon", 2);
    const std::weak_ptr<Sticker> heldWatch = held;
    ASSERT_TRUE(Info().SetField(component, *Info().FindField("sticker"), Value(held), error)) << error;
    // Drops the test's own holder. The temporary Value ended with the statement above, so the
    // asset survives only if the field took shared ownership.
    held.reset();
    ASSERT_FALSE(heldWatch.expired());
    EXPECT_EQ(component.sticker->Name(), "moon");
    EXPECT_FALSE(Info().SetField(component, *Info().FindField("sticker"), Value(object), error));
    EXPECT_EQ(error, "expected Test.Sticker, got SceneObject \"Holder\"");
}

// Connects listeners from both sides to the same signals. The listeners capture heard by
// reference, so it has to outlive any raise that reaches them.
TEST_F(ReflectorTest, SlotsAndEventsTakeDynamicListeners) {
    const TypeInfo& info = Info();
    SceneObject& object = CreateSceneObject("Signals");
    auto& component = object.AddComponent<Reflected>();
    void* self = info.Cast(component);
    const FieldAccessor& onChanged = *info.FindField("onChanged")->accessor;
    const FieldAccessor& onCheck = *info.FindField("onCheck")->accessor;

    // A script's listener on an event raised natively gets the arguments as values.
    std::vector<std::string> heard;
    // The id is the only handle for removing this listener later. The listener returns an empty
    // Value because an event takes no answer, unlike the slot below.
    const ListenerId id = onChanged.Listen(self, [&](ValueArgs args) {
        heard.push_back(args[0].AsText() + ":" + std::to_string(args[1].AsInteger()));
        return Value();
    });
    ASSERT_NE(id, 0u);
    // Added after the dynamic listener, so it is heard second. The expected lists depend on this
    // order.
    component.onChanged.Add([&](const std::string& name, int n) { heard.push_back("native " + name + std::to_string(n)); });
    component.onChanged.Raise("size", 3);
    EXPECT_EQ(heard, (std::vector<std::string>{"size:3", "native size3"}));

    // Raised from the dynamic side, native listeners get C++ arguments.
    heard.clear();
    FakeStack stack;
    stack.slots = {Value("mode"), Value(1)};
    std::string error;
    ASSERT_TRUE(onChanged.Raise(self, stack, stack, error)) << error;
    EXPECT_EQ(heard, (std::vector<std::string>{"mode:1", "native mode1"}));
    EXPECT_TRUE(onChanged.Unlisten(self, id));
    // The second removal with the same id returns false instead of failing, and the native
    // listener is not affected, as the next raise shows.
    EXPECT_FALSE(onChanged.Unlisten(self, id));
    heard.clear();
    component.onChanged.Raise("again", 0);
    EXPECT_EQ(heard, (std::vector<std::string>{"native again0"}));

    // A slot's dynamic listener answers for the native caller.
    onCheck.Listen(self, [](ValueArgs args) { return Value(args[0].AsInteger() > 2); });
    EXPECT_TRUE(component.onCheck(3));
    EXPECT_FALSE(component.onCheck(1));
    // The slot's only listener is removed by id 1. Afterwards the slot converts to false, the same
    // as one that was never filled.
    EXPECT_TRUE(onCheck.Unlisten(self, 1));
    EXPECT_FALSE(static_cast<bool>(component.onCheck));
}

// Registering the same class again under its name returns the existing entry silently, which the
// fixture relies on. Registering another class under that name logs one error and returns the
// entry of the class that already holds it, so the result can describe a different type than the
// one asked for.
TEST_F(ReflectorTest, NameTakenByAnotherTypeIsRefused) {
    // Has to exist before the registrations below, since it can count only what is logged during
    // its lifetime.
    MemorySink log;
    const TypeInfo& again = TypeRegistry::Register<Reflected>("Test.Reflected");
    EXPECT_EQ(&again, TypeRegistry::Find("Test.Reflected"));
    EXPECT_EQ(log.Count(LogKind::Error), 0u);

    const TypeInfo& clash = TypeRegistry::Register<Unrelated>("Test.Reflected");
    EXPECT_EQ(clash.Type(), std::type_index(typeid(Reflected)));
    EXPECT_EQ(log.Count(LogKind::Error), 1u);
}

}  // namespace
