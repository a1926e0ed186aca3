// The values a new painter starts with, read through the reflection the
// templates and scripts use (so a field missing there fails too).

#include <gtest/gtest.h>

#include <string>

#include "engine/core/Reflector.h"
#include "painting/Paint3D.h"
#include "painting/Painter.h"
#include "painting/PaintingReflection.h"
#include "painting/RenderTexturePainter.h"
#include "painting/RenderTexturePainterEx.h"
#include "tests/support/World.h"

namespace painting_test {
namespace {

using engine::Color;
using engine::Value;

// One expected field: the name the registry knows it by and the value a fresh component must
// return. Value wraps numbers, booleans, strings and colours alike, so one list can mix 512 with
// "Default".
struct Default {
    const char* field;
    Value value;
};

// Finds the type by name, then reads each listed field from the object through its TypeInfo. The
// object must really be of the named type, since nothing here compares the two. A fatal assertion
// only returns from this helper: a missing field skips the rest of its list, while the calling
// test goes on to its next one.
void ExpectDefaults(const engine::Object& object, const char* type, std::initializer_list<Default> defaults) {
    const engine::TypeInfo* info = engine::TypeRegistry::Find(type);
    ASSERT_NE(info, nullptr) << type;
    for (const Default& d : defaults) {
        SCOPED_TRACE(std::string(type) + "." + d.field);
        const engine::FieldInfo* field = info->FindField(d.field);
        ASSERT_NE(field, nullptr);
        EXPECT_EQ(info->GetField(object, *field), d.value) << info->GetField(object, *field).ToString();
    }
}

// Every painter starts its strokes with these.
const std::initializer_list<Default> kStrokeDefaults = {
    {"brushScale", Value(1.0f)},
    {"drawLerpDamp", Value(0.02f)},
    {"m_isEraser", Value(false)},
    {"colorChangeRate", Value(1.0f)},
    {"isAutoInit", Value(false)},
    {"isAutoDestroy", Value(true)},
    {"isShowSource", Value(false)},
};

TEST(PainterDefaults, NewComponentsStartWithTheirDocumentedValues) {
    // ExpectDefaults looks types up by name, so they are registered before its first call.
    RegisterPaintingTypes();
    engine::test::World world;
    auto& object = world.Spawn("Painters");
    const std::initializer_list<Default> canvasPainter = {
        {"m_SortingLayerName", Value("Default")},
        {"m_SortingOrder", Value(0)},
        {"useSourceTexSize", Value(true)},
        {"m_canvasWidth", Value(512)},
        {"m_canvasHeight", Value(512)},
        {"m_canvasColor", Value(Color(1, 1, 1, 0))},
        {"paintType", Value(0)},
        {"useVectorGraphic", Value(true)},
        {"m_cullMode", Value(2)},
        {"m_penColor", Value(Color(1, 0, 0, 1))},
        {"isInited", Value(false)},
    };
    // No frame is run between adding a component and reading it, so these are the values from
    // before its first frame.
    ExpectDefaults(object.AddComponent<RenderTexturePainterEx>(), "RenderTexturePainterEx", canvasPainter);
    ExpectDefaults(object.AddComponent<RenderTexturePainter>(), "RenderTexturePainter", canvasPainter);
    ExpectDefaults(*object.GetComponent<RenderTexturePainterEx>(), "RenderTexturePainterEx", kStrokeDefaults);
    ExpectDefaults(*object.GetComponent<RenderTexturePainter>(), "RenderTexturePainter", kStrokeDefaults);
    auto& ex = *object.GetComponent<RenderTexturePainterEx>();
    // Read from members and getters directly, so these four do not depend on field registration.
    EXPECT_FLOAT_EQ(ex.lerpDrawMinDistance, 0.5f);
    EXPECT_EQ(ex.colorfulOffset, engine::HSVColor(0, 0, 0, 1));
    EXPECT_EQ(ex.ColorfulIndex(), 1);
    EXPECT_EQ(ex.HitArea().width, 1.0f);

    // Painter and Paint3D need their own list: 256 rather than 512 pixels a side, and a white pen
    // rather than a red one.
    const std::initializer_list<Default> materialPainter = {
        {"paintType", Value(0)},
        {"useVectorGraphic", Value(true)},
        {"m_renderTexMipmap", Value(false)},
        {"m_renderTexWidth", Value(256)},
        {"m_renderTexHeight", Value(256)},
        {"m_penColor", Value(Color(1, 1, 1, 1))},
    };
    ExpectDefaults(object.AddComponent<Painter>(), "Painter", materialPainter);
    // Checked for Painter alone; the list shared with Paint3D leaves these two out.
    ExpectDefaults(*object.GetComponent<Painter>(), "Painter",
                   {{"m_isUGUI", Value(false)}, {"m_canvasColor", Value(Color(1, 1, 1, 0))}});
    ExpectDefaults(object.AddComponent<Paint3D>(), "Paint3D", materialPainter);
    ExpectDefaults(*object.GetComponent<Painter>(), "Painter", kStrokeDefaults);
    ExpectDefaults(*object.GetComponent<Paint3D>(), "Paint3D", kStrokeDefaults);
    EXPECT_EQ(object.GetComponent<Painter>()->ColorfulIndex(), 1);
}

}  // namespace
}  // namespace painting_test
