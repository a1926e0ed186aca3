#include "engine/core/Reflector.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/log/LogSinks.h"
#include "engine/loop/Engine.h"
#include "engine/scene/SceneManager.h"

namespace {

using namespace engine;

enum class Shade : int { Light = 0, Dark = 7 };

class Reflected : public Behaviour {
public:
    bool flag = false;
    std::int32_t count = 0;
    std::int64_t big = 0;
    float speed = 0;
    double precise = 0;
    std::string text;
    Shade shade = Shade::Light;
    Vector3 offset;
    Color tint;
    Ref<SceneObject> target;
    Ref<Reflected> peer;
    std::vector<std::int32_t> numbers;

    static void Reflect(Reflector<Reflected>& r) {
        r.Field("flag", &Reflected::flag, Access::All)
            .Field("count", &Reflected::count, Access::All)
            .Field("big", &Reflected::big, Access::Template)
            .Field("speed", &Reflected::speed, Access::Template | Access::ScriptRead)
            .Field("precise", &Reflected::precise, Access::ScriptRead)
            .Field("text", &Reflected::text, Access::Script)
            .Field("shade", &Reflected::shade, Access::All)
            .Field("offset", &Reflected::offset, Access::All)
            .Field("tint", &Reflected::tint, Access::All)
            .Field("target", &Reflected::target, Access::All)
            .Field("peer", &Reflected::peer, Access::All)
            .Field("numbers", &Reflected::numbers, Access::All)
            .Property("enabled", &Behaviour::Enabled, &Behaviour::SetEnabled, Access::Script)
            .Property("typeName", &Component::TypeName, Access::All);
    }
};

class DerivedReflected : public Reflected {
public:
    std::string extra;
    static void Reflect(Reflector<DerivedReflected>& r) {
        r.Inherit<Reflected>().Field("extra", &DerivedReflected::extra, Access::Template);
    }
};

class Unrelated : public Behaviour {};

class ReflectorTest : public ::testing::Test {
protected:
    void SetUp() override {
        TypeRegistry::Register<Reflected>("Test.Reflected");
        TypeRegistry::Register<DerivedReflected>("Test.DerivedReflected");
        TypeRegistry::Register<Unrelated>("Test.Unrelated");
    }
    Engine engine{std::make_unique<VirtualClock>()};
};

TEST_F(ReflectorTest, FieldTableDescribesEachField) {
    const TypeInfo* info = TypeRegistry::Find("Test.Reflected");
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info, TypeRegistry::Find<Reflected>());
    EXPECT_EQ(info->Name(), "Test.Reflected");
    EXPECT_TRUE(info->IsBehaviour());

    struct Expected {
        const char* name;
        FieldKind kind;
        std::string described;
        Access access;
    };
    const std::vector<Expected> expected{
        {"flag", FieldKind::Bool, "bool", Access::All},
        {"count", FieldKind::Int32, "int32", Access::All},
        {"big", FieldKind::Int64, "int64", Access::Template},
        {"speed", FieldKind::Float, "float", Access::Template | Access::ScriptRead},
        {"precise", FieldKind::Double, "double", Access::ScriptRead},
        {"text", FieldKind::String, "text", Access::Script},
        {"shade", FieldKind::Enum, "enum (integer)", Access::All},
        {"offset", FieldKind::Vector3, "Vector3", Access::All},
        {"tint", FieldKind::Color, "Color", Access::All},
        {"target", FieldKind::ObjectRef, "Ref<SceneObject>", Access::All},
        {"peer", FieldKind::ComponentRef, "Ref<Test.Reflected>", Access::All},
        {"numbers", FieldKind::List, "list<int32>", Access::All},
        {"enabled", FieldKind::Bool, "bool", Access::Script},
        // Read-only: only the read access survives.
        {"typeName", FieldKind::String, "text", Access::ScriptRead},
    };
    ASSERT_EQ(info->Fields().size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const FieldInfo& field = info->Fields()[i];
        SCOPED_TRACE(field.name);
        EXPECT_EQ(field.name, expected[i].name);
        EXPECT_EQ(field.type.kind, expected[i].kind);
        EXPECT_EQ(field.type.Describe(), expected[i].described);
        EXPECT_EQ(field.access, expected[i].access);
    }
    EXPECT_TRUE(HasAccess(info->FindField("speed")->access, Access::ScriptRead));
    EXPECT_FALSE(HasAccess(info->FindField("speed")->access, Access::ScriptWrite));
    EXPECT_FALSE(HasAccess(info->FindField("precise")->access, Access::Template));
    EXPECT_EQ(info->FindField("missing"), nullptr);
}

TEST_F(ReflectorTest, TypeErasedGetAndSet) {
    const TypeInfo& info = *TypeRegistry::Find<Reflected>();
    SceneObject& object = CreateSceneObject("Holder");
    SceneObject& other = CreateSceneObject("Other");
    Component& component = info.AddTo(object);
    auto& reflected = dynamic_cast<Reflected&>(component);
    auto& unrelated = other.AddComponent<Unrelated>();
    auto& otherReflected = other.AddComponent<Reflected>();

    auto set = [&](const char* name, FieldValue value) {
        std::string error;
        const bool ok = info.SetField(component, *info.FindField(name), value, error);
        return ok ? std::string("ok") : error;
    };
    EXPECT_EQ(set("flag", true), "ok");
    EXPECT_EQ(set("count", std::int64_t{-12}), "ok");
    EXPECT_EQ(set("big", std::int64_t{1} << 40), "ok");
    EXPECT_EQ(set("speed", 2.5), "ok");
    EXPECT_EQ(set("precise", std::int64_t{3}), "ok");  // integers widen to numbers
    EXPECT_EQ(set("text", std::string("hi")), "ok");
    EXPECT_EQ(set("shade", std::int64_t{7}), "ok");
    EXPECT_EQ(set("offset", Vector3(1, 2, 3)), "ok");
    EXPECT_EQ(set("tint", Color(1, 0, 0, 0.5f)), "ok");
    EXPECT_EQ(set("target", static_cast<Object*>(&other)), "ok");
    EXPECT_EQ(set("peer", static_cast<Object*>(&otherReflected)), "ok");
    EXPECT_EQ(set("numbers", FieldValue::List{std::int64_t{1}, 2.0, std::int64_t{3}}), "ok");

    EXPECT_TRUE(reflected.flag);
    EXPECT_EQ(reflected.count, -12);
    EXPECT_EQ(reflected.big, std::int64_t{1} << 40);
    EXPECT_FLOAT_EQ(reflected.speed, 2.5f);
    EXPECT_DOUBLE_EQ(reflected.precise, 3.0);
    EXPECT_EQ(reflected.text, "hi");
    EXPECT_EQ(reflected.shade, Shade::Dark);
    EXPECT_FLOAT_EQ(reflected.offset.z, 3.0f);
    EXPECT_FLOAT_EQ(reflected.tint.a, 0.5f);
    EXPECT_EQ(reflected.target.Get(), &other);
    EXPECT_EQ(reflected.peer.Get(), &otherReflected);
    EXPECT_EQ(reflected.numbers, (std::vector<std::int32_t>{1, 2, 3}));

    EXPECT_EQ(set("enabled", false), "ok");
    EXPECT_FALSE(reflected.Enabled());
    EXPECT_EQ(*info.GetField(component, *info.FindField("enabled")).Get<bool>(), false);
    EXPECT_EQ(*info.GetField(component, *info.FindField("typeName")).Get<std::string>(), component.TypeName());
    EXPECT_NE(component.TypeName().find("Reflected"), std::string::npos);
    EXPECT_EQ(set("typeName", std::string("Renamed")), "read-only");

    // Reading back gives the same values.
    EXPECT_EQ(*info.GetField(component, *info.FindField("count")).Get<std::int64_t>(), -12);
    EXPECT_EQ(*info.GetField(component, *info.FindField("text")).Get<std::string>(), "hi");
    EXPECT_EQ(*info.GetField(component, *info.FindField("target")).Get<Object*>(), &other);
    EXPECT_EQ(info.GetField(component, *info.FindField("numbers")).Get<FieldValue::List>()->size(), 3u);

    // Values that do not fit are refused and leave the field alone.
    EXPECT_EQ(set("count", std::int64_t{1} << 40), "value 1099511627776 is out of range for int32");
    EXPECT_EQ(set("count", 1.5), "expected int32, got number");
    EXPECT_EQ(set("flag", std::int64_t{1}), "expected bool, got integer");
    EXPECT_EQ(set("text", 3.0), "expected text, got number");
    EXPECT_EQ(set("target", static_cast<Object*>(&unrelated)).rfind("expected Ref<SceneObject>, got ", 0), 0u);
    EXPECT_EQ(set("peer", static_cast<Object*>(&unrelated)).rfind("expected Ref<Test.Reflected>", 0), 0u);
    EXPECT_EQ(set("numbers", FieldValue::List{std::int64_t{1}, std::string("x")}), "item 1: expected int32, got text");
    EXPECT_EQ(reflected.count, -12);
    EXPECT_EQ(reflected.target.Get(), &other);
    EXPECT_EQ(reflected.numbers.size(), 3u);

    // A reference reads empty once its object is gone.
    DestroyImmediate(other);
    EXPECT_EQ(*info.GetField(component, *info.FindField("target")).Get<Object*>(), nullptr);
}

TEST_F(ReflectorTest, InheritedFieldsAndComponentCompatibility) {
    const TypeInfo& derived = *TypeRegistry::Find("Test.DerivedReflected");
    ASSERT_EQ(derived.Fields().size(), TypeRegistry::Find<Reflected>()->Fields().size() + 1);
    EXPECT_EQ(derived.Fields().back().name, "extra");

    SceneObject& object = CreateSceneObject("Derived");
    Component& component = derived.AddTo(object);
    std::string error;
    ASSERT_TRUE(derived.SetField(component, *derived.FindField("count"), std::int64_t{9}, error)) << error;
    ASSERT_TRUE(derived.SetField(component, *derived.FindField("extra"), std::string("e"), error)) << error;
    EXPECT_EQ(dynamic_cast<DerivedReflected&>(component).count, 9);
    EXPECT_EQ(dynamic_cast<DerivedReflected&>(component).extra, "e");

    // Ref<Reflected> holds the derived type, not an unrelated one.
    const FieldType& peerType = TypeRegistry::Find<Reflected>()->FindField("peer")->type;
    EXPECT_TRUE(peerType.acceptsComponent(*TypeRegistry::Find<Reflected>()));
    EXPECT_TRUE(peerType.acceptsComponent(derived));
    EXPECT_FALSE(peerType.acceptsComponent(*TypeRegistry::Find<Unrelated>()));
}

TEST_F(ReflectorTest, NameTakenByAnotherTypeIsRefused) {
    MemorySink log;
    const TypeInfo& again = TypeRegistry::Register<Reflected>("Test.Reflected");
    EXPECT_EQ(&again, TypeRegistry::Find("Test.Reflected"));
    EXPECT_EQ(log.Count(LogKind::Error), 0u);

    const TypeInfo& clash = TypeRegistry::Register<Unrelated>("Test.Reflected");
    EXPECT_EQ(clash.Type(), std::type_index(typeid(Reflected)));
    EXPECT_EQ(log.Count(LogKind::Error), 1u);
}

}  // namespace
